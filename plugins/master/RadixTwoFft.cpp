#include "RadixTwoFft.h"

#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace loudness
{
namespace
{
// The bit-reversed partner of every index, counted once: counting it per transform costs a
// loop of unpredictable length per index.
std::vector<int> bitReversal(int size)
{
    std::vector<int> partners(static_cast<size_t>(std::max(size, 1)));
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        partners[static_cast<size_t>(i)] = j;
    }
    return partners;
}
} // namespace

RadixTwoFft::RadixTwoFft(int size)
    : points(size), twiddles(static_cast<size_t>(size > 1 ? size - 1 : 0)), reversed(bitReversal(size)),
      reversedHalf(bitReversal(size / 2))
{

    // Complex products are written out: std::complex's operator* has to handle infinities
    // (a library call on its slow path), which nothing here can produce.
    const double pi = 3.14159265358979323846;
    for (int half = 1; half < size; half <<= 1)
    {
        const double angle = -2.0 * pi / (2 * half);
        const double stepRe = std::cos(angle), stepIm = std::sin(angle);
        double re = 1.0, im = 0.0;
        for (int k = 0; k < half; ++k)
        {
            twiddles[static_cast<size_t>(half - 1 + k)] = { re, im };
            const double nextRe = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = nextRe;
        }
    }
}

void RadixTwoFft::forward(std::complex<double>* data) const noexcept
{
    transform(data, points, reversed);
}

void RadixTwoFft::forwardReal(const double* input, std::complex<double>* output) const noexcept
{
    // z[n] = x[2n] + i x[2n + 1]; Z its transform of half the size. A complex value may be
    // written as two doubles, real part first.
    const int half = points / 2;
    std::memmove(static_cast<void*>(output), input, sizeof(double) * static_cast<size_t>(points));
    transform(output, half, reversedHalf);

    // X[k] = E[k] + W^k O[k], W = e^(-2 pi i / size), with E[k] = (Z[k] + conj Z[half - k]) / 2
    // and O[k] = (Z[k] - conj Z[half - k]) / 2i. Bins k and half - k come from the same two
    // values, so they are made together. W^k is the last stage's twiddle of the full size.
    const std::complex<double>* w = twiddles.data() + (half - 1);
    const std::complex<double> z0 = output[0];
    output[0] = { z0.real() + z0.imag(), 0.0 };
    output[half] = { z0.real() - z0.imag(), 0.0 };
    for (int k = 1; k <= half / 2; ++k)
    {
        const int m = half - k;
        const std::complex<double> a = output[k], b = output[m];
        // Even and odd parts of bin k.
        const double eRe = 0.5 * (a.real() + b.real()), eIm = 0.5 * (a.imag() - b.imag());
        const double oRe = 0.5 * (a.imag() + b.imag()), oIm = -0.5 * (a.real() - b.real());
        const double wRe = w[k].real(), wIm = w[k].imag();
        const double tRe = wRe * oRe - wIm * oIm, tIm = wRe * oIm + wIm * oRe;
        // Bin half - k: its even part is conj E[k], its odd part conj O[k] and its twiddle
        // W^(half - k) = -conj W^k, so it is conj(E[k] - W^k O[k]). (At k = half / 2 the two
        // bins are one; the second write is the direct formula.)
        output[m] = { eRe - tRe, tIm - eIm };
        output[k] = { eRe + tRe, eIm + tIm };
    }
}

void RadixTwoFft::transform(std::complex<double>* data, int size, const std::vector<int>& partners) const noexcept
{
    for (int i = 1; i < size; ++i)
    {
        const int j = partners[static_cast<size_t>(i)];
        if (i < j)
            std::swap(data[i], data[j]);
    }
    // The butterfly stages run as a vector kernel. A complex value may be read as two doubles,
    // real part first.
    fx::simd::kernels().fftStages(reinterpret_cast<double*>(data), size, reinterpret_cast<const double*>(twiddles.data()));
}
} // namespace loudness
