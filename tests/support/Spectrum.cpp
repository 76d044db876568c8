/*
 * Computes single-sided real FFT spectra with FFTW: a magnitude spectrum scaled to read sine
 * amplitudes, and the complex response of an impulse response zero-padded to a chosen size. Both
 * pass through realForward, which creates, executes and destroys a plan on each call, so the calls
 * share no state.
 */
#include "Spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace testkit
{
namespace
{
std::vector<std::complex<double>> realForward(std::vector<double> input)
{
    const int n = static_cast<int>(input.size());
    // A real transform of n points yields n/2 + 1 bins; std::complex<double> has the same layout
    // as fftw_complex, which the cast relies on.
    std::vector<std::complex<double>> output(static_cast<size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, input.data(), reinterpret_cast<fftw_complex*>(output.data()),
                                          FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return output;
}
} // namespace

std::vector<double> magnitudeSpectrum(const std::vector<double>& x, bool hannWindow)
{
    std::vector<double> input = x;
    const size_t n = input.size();
    double windowSum = static_cast<double>(n);
    if (hannWindow)
    {
        windowSum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // This is the periodic Hann window, dividing by n rather than n - 1; its sum is
            // exactly n/2.
            const double w = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(n));
            input[i] *= w;
            windowSum += w;
        }
    }

    const auto bins = realForward(std::move(input));
    std::vector<double> magnitudes(bins.size());
    for (size_t k = 0; k < bins.size(); ++k)
        magnitudes[k] = std::abs(bins[k]) * ((k == 0 || 2 * k == n) ? 1.0 : 2.0) / windowSum;
    return magnitudes;
}

std::vector<std::complex<double>> frequencyResponse(const std::vector<double>& impulseResponse, int fftSize)
{
    std::vector<double> padded(static_cast<size_t>(fftSize), 0.0);
    // A response longer than fftSize is truncated; a shorter one is padded with zeros.
    std::copy_n(impulseResponse.begin(), std::min(impulseResponse.size(), padded.size()), padded.begin());
    return realForward(std::move(padded));
}
} // namespace testkit
