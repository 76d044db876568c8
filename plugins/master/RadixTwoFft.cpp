#include "RadixTwoFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace loudness
{
#if defined(__GNUC__)
namespace
{
typedef double Pair __attribute__((vector_size(16)));
static_assert(sizeof(Pair) == sizeof(std::complex<double>), "a complex value fills one register");
} // namespace
#endif

RadixTwoFft::RadixTwoFft(int size)
    : points(size), twiddles(static_cast<size_t>(size > 1 ? size - 1 : 0)), reversed(static_cast<size_t>(std::max(size, 1)))
{
    // The bit-reversed partner of every index, counted once here: counting it per transform
    // costs a loop of unpredictable length per index.
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        reversed[static_cast<size_t>(i)] = j;
    }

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

namespace
{
// One butterfly: a and b become a + w b and a - w b.
inline void butterfly(std::complex<double>& a, std::complex<double>& b, double twRe, double twIm) noexcept
{
#if defined(__GNUC__)
    // One complex value per register. The real part is bRe twRe + (-(bIm twIm)), the
    // imaginary part bIm twRe + bRe twIm: the same products and sums as written out below,
    // so the same bits. A complex value may be read as two doubles, real part first.
    double* evenParts = reinterpret_cast<double*>(&a);
    double* oddParts = reinterpret_cast<double*>(&b);
    Pair even, odd;
    std::memcpy(&even, evenParts, sizeof(Pair));
    std::memcpy(&odd, oddParts, sizeof(Pair));
    const Pair swapped = { odd[1], odd[0] };
    odd = odd * Pair { twRe, twRe } + swapped * Pair { -twIm, twIm };
    const Pair sum = even + odd, difference = even - odd;
    std::memcpy(evenParts, &sum, sizeof(Pair));
    std::memcpy(oddParts, &difference, sizeof(Pair));
#else
    const double oddRe = b.real() * twRe - b.imag() * twIm;
    const double oddIm = b.real() * twIm + b.imag() * twRe;
    const double evenRe = a.real(), evenIm = a.imag();
    a = { evenRe + oddRe, evenIm + oddIm };
    b = { evenRe - oddRe, evenIm - oddIm };
#endif
}
} // namespace

void RadixTwoFft::forward(std::complex<double>* data) const noexcept
{
    const int size = points;
    for (int i = 1; i < size; ++i)
    {
        const int j = reversed[static_cast<size_t>(i)];
        if (i < j)
            std::swap(data[i], data[j]);
    }

    for (int half = 1; half < size; half <<= 1)
    {
        const std::complex<double>* stage = twiddles.data() + (half - 1);
        // The butterflies of a stage touch disjoint pairs, so their order does not matter. In
        // the first stages the groups are shorter than a loop's overhead: there each twiddle
        // sweeps its butterflies across all groups.
        if (half <= 4)
        {
            for (int k = 0; k < half; ++k)
            {
                const double twRe = stage[k].real(), twIm = stage[k].imag();
                for (int start = 0; start < size; start += 2 * half)
                    butterfly(data[start + k], data[start + half + k], twRe, twIm);
            }
            continue;
        }
        for (int start = 0; start < size; start += 2 * half)
        {
            std::complex<double>* a = data + start;
            std::complex<double>* b = a + half;
            for (int k = 0; k < half; ++k)
                butterfly(a[k], b[k], stage[k].real(), stage[k].imag());
        }
    }
}
} // namespace loudness
