#include "RadixTwoFft.h"

#include "Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

// The real-input transform against FFTW and against the complex transform of the same values, at
// the analyser's size and at the smallest sizes, where the split's middle and end bins are
// neighbours.
TEST(RadixTwoFft, RealTransformEqualsTheComplexTransform)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : { 4, 8, 16, 1024, 8192 })
    {
        std::vector<double> x(static_cast<size_t>(n));
        for (double& v : x)
            v = u(generator);
        std::vector<std::complex<double>> full(x.begin(), x.end());
        loudness::RadixTwoFft fft(n);
        fft.forward(full.data());
        std::vector<std::complex<double>> real(static_cast<size_t>(n / 2 + 1));
        fft.forwardReal(x.data(), real.data());
        const auto reference = testkit::frequencyResponse(x, n);
        double worst = 0.0, worstComplex = 0.0;
        for (int k = 0; k <= n / 2; ++k)
        {
            worst = std::max(worst, std::abs(real[static_cast<size_t>(k)] - reference[static_cast<size_t>(k)]));
            worstComplex = std::max(worstComplex, std::abs(full[static_cast<size_t>(k)] - reference[static_cast<size_t>(k)]));
        }
        // Bins are sums of n unit-size values (magnitudes around sqrt(n / 3)), each rounded
        // through log2 n stages with twiddles straight from their angles. Measured at 8192 with
        // either instruction set: 8.3e-14 for the real transform, 7.6e-14 to 8.0e-14 for the
        // complex one.
        EXPECT_LT(worst, 2e-13) << "size " << n;
        EXPECT_LT(worst, 1.25 * worstComplex + 1e-15) << "size " << n;
        EXPECT_EQ(real[0].imag(), 0.0);
        EXPECT_EQ(real[static_cast<size_t>(n / 2)].imag(), 0.0);
    }
}

// In place: the input may be the output's own storage, as the analyser uses it.
TEST(RadixTwoFft, RealTransformInPlace)
{
    const int n = 64;
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = (i % 7) - 3.0;
    loudness::RadixTwoFft fft(n);
    std::vector<std::complex<double>> separate(static_cast<size_t>(n / 2 + 1));
    fft.forwardReal(x.data(), separate.data());
    std::vector<std::complex<double>> shared(static_cast<size_t>(n / 2 + 1));
    double* storage = reinterpret_cast<double*>(shared.data());
    std::copy(x.begin(), x.end(), storage);
    fft.forwardReal(storage, shared.data());
    EXPECT_EQ(shared, separate);
}
