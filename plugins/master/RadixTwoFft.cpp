#include "RadixTwoFft.h"

#include <cmath>
#include <utility>

namespace loudness
{
void forwardFft(std::complex<double>* data, int size) noexcept
{
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    // Complex products are written out: std::complex's operator* has to handle infinities
    // (a library call on its slow path), which nothing here can produce.
    const double pi = 3.14159265358979323846;
    for (int length = 2; length <= size; length <<= 1)
    {
        const double angle = -2.0 * pi / length;
        const double stepRe = std::cos(angle), stepIm = std::sin(angle);
        const int half = length / 2;
        for (int start = 0; start < size; start += length)
        {
            double twRe = 1.0, twIm = 0.0;
            for (int k = 0; k < half; ++k)
            {
                std::complex<double>& a = data[start + k];
                std::complex<double>& b = data[start + k + half];
                const double oddRe = b.real() * twRe - b.imag() * twIm;
                const double oddIm = b.real() * twIm + b.imag() * twRe;
                const double evenRe = a.real(), evenIm = a.imag();
                a = { evenRe + oddRe, evenIm + oddIm };
                b = { evenRe - oddRe, evenIm - oddIm };
                const double nextRe = twRe * stepRe - twIm * stepIm;
                twIm = twRe * stepIm + twIm * stepRe;
                twRe = nextRe;
            }
        }
    }
}
} // namespace loudness
