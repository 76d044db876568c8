#include "RadixTwoFft.h"

#include "VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace loudness
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The bit-reversed partner of every index, counted once.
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

// e^(-2 pi i k / length) for k < count, real parts then imaginary parts.
void appendTwiddles(std::vector<double>& to, int count, int length)
{
    for (int k = 0; k < count; ++k)
        to.push_back(std::cos(2.0 * pi * k / length));
    for (int k = 0; k < count; ++k)
        to.push_back(-std::sin(2.0 * pi * k / length));
}
} // namespace

RadixTwoFft::Plan RadixTwoFft::makePlan(int size)
{
    Plan plan;
    plan.size = size;
    plan.reversed = bitReversal(size);
    int q = size;
    if (size > 1 && (__builtin_ctz(static_cast<unsigned>(size)) & 1) != 0)
    {
        appendTwiddles(plan.twiddles, size / 2, size);
        q = size / 2;
    }
    for (q /= 4; q >= 1; q /= 4)
    {
        // w^k, w^2k and w^3k with w = e^(-2 pi i / 4q), each straight from its angle.
        for (int multiple = 1; multiple <= 3; ++multiple)
        {
            for (int k = 0; k < q; ++k)
                plan.twiddles.push_back(std::cos(2.0 * pi * multiple * k / (4 * q)));
            for (int k = 0; k < q; ++k)
                plan.twiddles.push_back(-std::sin(2.0 * pi * multiple * k / (4 * q)));
        }
    }
    return plan;
}

RadixTwoFft::RadixTwoFft(int size)
    : points(size), full(makePlan(size)), half(makePlan(std::max(size / 2, 1))),
      re(static_cast<size_t>(std::max(size, 1))), im(static_cast<size_t>(std::max(size, 1)))
{
    std::vector<double> split;
    appendTwiddles(split, size / 4 + 1, size);
    splitRe.assign(split.begin(), split.begin() + (size / 4 + 1));
    splitIm.assign(split.begin() + (size / 4 + 1), split.end());
}

void RadixTwoFft::transform(const Plan& plan) noexcept
{
    fx::simd::kernels().fftStages(re.data(), im.data(), plan.size, plan.twiddles.data());
}

void RadixTwoFft::forward(std::complex<double>* data) noexcept
{
    for (int n = 0; n < points; ++n)
    {
        re[static_cast<size_t>(n)] = data[n].real();
        im[static_cast<size_t>(n)] = data[n].imag();
    }
    transform(full);
    for (int k = 0; k < points; ++k)
    {
        const size_t from = static_cast<size_t>(full.reversed[static_cast<size_t>(k)]);
        data[k] = { re[from], im[from] };
    }
}

void RadixTwoFft::forwardReal(const double* input, std::complex<double>* output) noexcept
{
    // z[n] = x[2n] + i x[2n + 1]; Z its transform of half the size. The input is read whole
    // before the output is written, so the two may share storage.
    const int m = points / 2;
    for (int n = 0; n < m; ++n)
    {
        re[static_cast<size_t>(n)] = input[2 * n];
        im[static_cast<size_t>(n)] = input[2 * n + 1];
    }
    transform(half);
    const int* reversed = half.reversed.data();

    // X[k] = E[k] + W^k O[k], W = e^(-2 pi i / size), with E[k] = (Z[k] + conj Z[m - k]) / 2
    // and O[k] = (Z[k] - conj Z[m - k]) / 2i; bins 0 and m need no twiddle.
    const double re0 = re[0], im0 = im[0];
    fx::simd::kernels().fftRealSplit(re.data(), im.data(), reversed, m, splitRe.data(), splitIm.data(),
                                     reinterpret_cast<double*>(output));
    output[0] = { re0 + im0, 0.0 };
    output[m] = { re0 - im0, 0.0 };
}
} // namespace loudness
