// The vector kernels, compiled once per instruction set: the build defines
// QUORVEL_KERNEL_SET (the namespace of this copy) and QUORVEL_KERNEL_WIDTH (doubles per
// register) and passes the set's machine flags. Written with the compiler's generic vector
// types, so one text serves both widths.
//
// The exponential and the logarithm follow the classic reduction-and-polynomial scheme of the
// freely distributable C libraries (argument reduction by ln 2 in two parts, a rational
// correction for exp, the atanh series of s = f / (2 + f) for log), written without branches
// so every lane runs the same instructions.

#include "VectorKernels.h"

#include "TruePeakFilter.h"

#include <cstdint>
#include <cstring>

#if ! defined(QUORVEL_KERNEL_SET) || ! defined(QUORVEL_KERNEL_WIDTH)
#error "VectorKernels.cpp is compiled by the build with the kernel set and width defined"
#endif

namespace fx::simd::QUORVEL_KERNEL_SET
{
namespace
{
constexpr int width = QUORVEL_KERNEL_WIDTH;
typedef double V __attribute__((vector_size(8 * width)));
typedef std::int64_t I __attribute__((vector_size(8 * width)));

inline V load(const double* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void store(double* p, V v) noexcept { std::memcpy(p, &v, sizeof(v)); }

inline V splat(double x) noexcept
{
    V v;
    for (int i = 0; i < width; ++i)
        v[i] = x;
    return v;
}

inline I splatInt(std::int64_t x) noexcept
{
    I v;
    for (int i = 0; i < width; ++i)
        v[i] = x;
    return v;
}

// A cast between vector types of one size keeps the bits.
inline V bitsToDouble(I v) noexcept { return (V) v; }
inline I doubleToBits(V v) noexcept { return (I) v; }

inline V select(I mask, V a, V b) noexcept { return bitsToDouble((mask & doubleToBits(a)) | (~mask & doubleToBits(b))); }
inline V maxOf(V a, V b) noexcept { return select(a > b, a, b); }
inline V minOf(V a, V b) noexcept { return select(a < b, a, b); }
inline V absOf(V a) noexcept { return bitsToDouble(doubleToBits(a) & splatInt(0x7fffffffffffffffLL)); }

constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr double inverseLn2 = 1.44269504088896338700e+00;
// 1.5 x 2^52: adding it rounds a double of magnitude below 2^51 to an integer, which then sits
// in the low bits of the sum.
constexpr double shifter = 6755399441055744.0;
constexpr std::int64_t shifterBits = 0x4338000000000000LL;

// e^x for x in [-745, 709.7] (clamped there); the result scales by 2^k in two steps so that
// exponents down to the subnormal range need no special case.
inline V expV(V x) noexcept
{
    x = maxOf(minOf(x, splat(709.78)), splat(-745.2));
    V kd = x * inverseLn2 + shifter;
    const I k = doubleToBits(kd) - shifterBits;
    kd = kd - shifter;
    const V hi = x - kd * ln2Hi; // exact: ln2Hi has trailing zero bits
    const V lo = kd * ln2Lo;
    const V r = hi - lo;
    const V t = r * r;
    const V c = r - t * (1.66666666666666019037e-01
                         + t * (-2.77777777770155933842e-03
                                + t * (6.61375632143793436117e-05
                                       + t * (-1.65339022054652515390e-06 + t * 4.13813679705723846039e-08))));
    const V y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    const I k1 = k >> 1;
    const I k2 = k - k1;
    const V s1 = bitsToDouble((k1 + 1023) << 52);
    const V s2 = bitsToDouble((k2 + 1023) << 52);
    return y * s1 * s2;
}

// ln x for positive normal x.
inline V logV(V x) noexcept
{
    const I bits = doubleToBits(x);
    I k = (bits >> 52) - 1023;
    const I mantissa = bits & splatInt(0x000fffffffffffffLL);
    // Moves mantissas above sqrt 2 into the next binade down, so f = m - 1 is small.
    const I up = (mantissa + splatInt(0x00095f6400000000LL)) & splatInt(0x0010000000000000LL);
    const V m = bitsToDouble(mantissa | (up ^ splatInt(0x3ff0000000000000LL)));
    k = k + (up >> 52);
    const V kd = bitsToDouble(k + shifterBits) - shifter;
    const V f = m - 1.0;
    const V s = f / (2.0 + f);
    const V z = s * s;
    const V w = z * z;
    const V t1 = w * (3.999999999940941908e-01 + w * (2.222219843214978396e-01 + w * 1.531383769920937332e-01));
    const V t2 = z * (6.666666666666735130e-01
                      + w * (2.857142874366239149e-01 + w * (1.818357216161805012e-01 + w * 1.479819860511658591e-01)));
    const V r = t2 + t1;
    const V halfSquare = 0.5 * f * f;
    return kd * ln2Hi - ((halfSquare - (s * (halfSquare + r) + kd * ln2Lo)) - f);
}

// ln(1 + e) for e >= 0, to full relative precision also where 1 + e rounds to 1.
inline V log1pV(V e) noexcept
{
    const V u = 1.0 + e;
    return logV(u) - ((u - 1.0) - e) / u;
}

// Runs f over n values in whole registers; the last, partial register goes through a padded
// copy, so every element sees exactly the same instructions wherever it sits.
template <typename F>
inline void forEach(const double* x, double* y, int n, double pad, F f) noexcept
{
    int i = 0;
    for (; i + width <= n; i += width)
        store(y + i, f(load(x + i)));
    if (i < n)
    {
        double in[width], out[width];
        for (int j = 0; j < width; ++j)
            in[j] = i + j < n ? x[i + j] : pad;
        store(out, f(load(in)));
        for (int j = 0; i + j < n; ++j)
            y[i + j] = out[j];
    }
}

void exponential(const double* x, double* y, int n, double scale) noexcept
{
    const V s = splat(scale);
    forEach(x, y, n, 0.0, [s](V v) { return expV(v * s); });
}

void decibels(const double* x, double* y, int n) noexcept
{
    constexpr double decibelsPerNeper = 8.6858896380650365530; // 20 / ln 10
    forEach(x, y, n, 1.0, [](V v) { return logV(v) * decibelsPerNeper; });
}

void roundedClip(const double* x, double* y, int n, double exponent, double inverseExponent) noexcept
{
    const V p = splat(exponent), q = splat(-inverseExponent), tiny = splat(1e-12);
    forEach(x, y, n, 0.0, [=](V v) {
        const V magnitude = absOf(v);
        const V powered = expV(p * logV(maxOf(magnitude, tiny)));
        return select(magnitude < tiny, v, v * expV(q * log1pV(powered)));
    });
}

void softKneeReduction(const double* level, double* reduction, int n, double threshold, double knee, double slope) noexcept
{
    constexpr double decibelsPerNeper = 8.6858896380650365530;
    const V t = splat(threshold), k = splat(knee), scale = splat(knee * slope), limit = splat(30.0);
    forEach(level, reduction, n, 0.0, [=](V v) {
        const V u = (logV(v + 1e-30) * decibelsPerNeper - t) / k;
        // Beyond 30 the exponential is not evaluated at all (clamped, then discarded).
        const V soft = log1pV(expV(minOf(u, limit)));
        return scale * select(u <= limit, soft, u);
    });
}

void truePeaks(const double* line, int n, double* peaks) noexcept
{
    constexpr int length = truePeakTapsPerPhase;
    const TruePeakTaps& taps = truePeakTaps();
    // Tap j of phase k multiplies the input j samples back; the line runs oldest first, so
    // position m of a window meets tap length - 1 - m.
    V tap[length][truePeakPhases];
    for (int m = 0; m < length; ++m)
        for (int k = 0; k < truePeakPhases; ++k)
            tap[m][k] = splat(taps[static_cast<size_t>(k)][static_cast<size_t>(length - 1 - m)]);

    // `width` neighbouring windows side by side, one per lane, each summed over its taps from
    // the oldest on, even and odd positions in separate sums for shorter dependency chains.
    int i = 0;
    for (; i + width <= n; i += width)
    {
        V even[truePeakPhases] = {}, odd[truePeakPhases] = {};
        for (int m = 0; m < length; m += 2)
        {
            const V x0 = load(line + i + m);
            const V x1 = load(line + i + m + 1);
            for (int k = 0; k < truePeakPhases; ++k)
                even[k] += tap[m][k] * x0;
            for (int k = 0; k < truePeakPhases; ++k)
                odd[k] += tap[m + 1][k] * x1;
        }
        V peak = absOf(even[0] + odd[0]);
        for (int k = 1; k < truePeakPhases; ++k)
            peak = maxOf(peak, absOf(even[k] + odd[k]));
        store(peaks + i, peak);
    }
    for (; i < n; ++i)
    {
        double even[truePeakPhases] = {}, odd[truePeakPhases] = {};
        for (int m = 0; m < length; m += 2)
        {
            for (int k = 0; k < truePeakPhases; ++k)
                even[k] += tap[m][k][0] * line[i + m];
            for (int k = 0; k < truePeakPhases; ++k)
                odd[k] += tap[m + 1][k][0] * line[i + m + 1];
        }
        double peak = 0.0;
        for (int k = 0; k < truePeakPhases; ++k)
        {
            const double a = even[k] + odd[k];
            const double magnitude = a < 0.0 ? -a : a;
            peak = magnitude > peak ? magnitude : peak;
        }
        peaks[i] = peak;
    }
}
} // namespace

extern const KernelTable table;
const KernelTable table = {
#if QUORVEL_KERNEL_WIDTH == 4
    InstructionSet::avx2, "AVX2+FMA",
#else
    InstructionSet::baseline, "baseline",
#endif
    exponential, decibels, roundedClip, softKneeReduction, truePeaks,
};
} // namespace fx::simd::QUORVEL_KERNEL_SET
