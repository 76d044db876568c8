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

#include "Biquad.h"
#include "TruePeakFilter.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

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
// Right shifts go through the unsigned type: the AVX2 set has no 64-bit arithmetic shift.
typedef std::uint64_t U __attribute__((vector_size(8 * width)));

#define QUORVEL_ALWAYS_INLINE inline __attribute__((always_inline))

// Two values of a vector type as one: every operation on it is written as one operation per
// half, back to back. Nested, it holds several registers whose independent chains of a long
// evaluation (the clipping curve's four exponentials and logarithms) run interleaved instead of
// one after the other. (The compiler's own vectors of several registers' width would do the same
// on paper, but it splits their comparisons and selections into single elements.)
template <typename T>
struct Two
{
    T lo, hi;

    template <typename T2>
    QUORVEL_ALWAYS_INLINE explicit operator Two<T2>() const noexcept
    {
        return { (T2) lo, (T2) hi };
    }
};
// Eight registers, a whole sub-block of the effects with AVX2: enough independent chains to
// keep the units busy, measured faster than two or four.
typedef Two<Two<Two<V>>> EightRegisters;

template <typename X>
constexpr bool isScalar = std::is_arithmetic_v<X>;

#define QUORVEL_TWO_OPERATOR(op)                                                                             \
    template <typename T>                                                                                    \
    QUORVEL_ALWAYS_INLINE auto operator op(Two<T> a, Two<T> b) noexcept                                      \
    {                                                                                                        \
        return Two<decltype(a.lo op b.lo)> { a.lo op b.lo, a.hi op b.hi };                                   \
    }                                                                                                        \
    template <typename T, typename X, typename = std::enable_if_t<isScalar<X>>>                              \
    QUORVEL_ALWAYS_INLINE auto operator op(Two<T> a, X b) noexcept                                           \
    {                                                                                                        \
        return Two<decltype(a.lo op b)> { a.lo op b, a.hi op b };                                            \
    }                                                                                                        \
    template <typename T, typename X, typename = std::enable_if_t<isScalar<X>>>                              \
    QUORVEL_ALWAYS_INLINE auto operator op(X a, Two<T> b) noexcept                                           \
    {                                                                                                        \
        return Two<decltype(a op b.lo)> { a op b.lo, a op b.hi };                                            \
    }
QUORVEL_TWO_OPERATOR(+)
QUORVEL_TWO_OPERATOR(-)
QUORVEL_TWO_OPERATOR(*)
QUORVEL_TWO_OPERATOR(/)
QUORVEL_TWO_OPERATOR(&)
QUORVEL_TWO_OPERATOR(|)
QUORVEL_TWO_OPERATOR(^)
QUORVEL_TWO_OPERATOR(<<)
QUORVEL_TWO_OPERATOR(>>)
QUORVEL_TWO_OPERATOR(<)
QUORVEL_TWO_OPERATOR(>)
QUORVEL_TWO_OPERATOR(<=)
#undef QUORVEL_TWO_OPERATOR

template <typename T>
QUORVEL_ALWAYS_INLINE Two<T> operator~(Two<T> a) noexcept
{
    return { ~a.lo, ~a.hi };
}

// The integer types of the same shape as a double vector type.
template <typename D>
struct BitsOf;
template <>
struct BitsOf<V>
{
    typedef I Signed;
    typedef U Unsigned;
};
template <typename T>
struct BitsOf<Two<T>>
{
    typedef Two<typename BitsOf<T>::Signed> Signed;
    typedef Two<typename BitsOf<T>::Unsigned> Unsigned;
};
template <typename D>
using SignedOf = typename BitsOf<D>::Signed;
template <typename D>
using UnsignedOf = typename BitsOf<D>::Unsigned;

template <typename D = V>
QUORVEL_ALWAYS_INLINE D load(const double* p) noexcept
{
    if constexpr (! std::is_same_v<D, V>)
    {
        typedef decltype(D::lo) H;
        return { load<H>(p), load<H>(p + sizeof(H) / 8) };
    }
    else
    {
        D v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }
}

QUORVEL_ALWAYS_INLINE void store(double* p, V v) noexcept { std::memcpy(p, &v, sizeof(v)); }
template <typename T>
QUORVEL_ALWAYS_INLINE void store(double* p, Two<T> v) noexcept
{
    store(p, v.lo);
    store(p + sizeof(T) / 8, v.hi);
}

template <typename T>
constexpr bool isTwo = false;
template <typename T>
constexpr bool isTwo<Two<T>> = true;

// Every lane of a vector type, or of each of a Two's registers, set to x.
template <typename T, typename X>
QUORVEL_ALWAYS_INLINE T fill(X x) noexcept
{
    if constexpr (isTwo<T>)
        return { fill<decltype(T::lo)>(x), fill<decltype(T::lo)>(x) };
    else
    {
        T v;
        for (int i = 0; i < width; ++i)
            v[i] = x;
        return v;
    }
}
template <typename D = V>
QUORVEL_ALWAYS_INLINE D splat(double x) noexcept { return fill<D>(x); }
template <typename S = I>
QUORVEL_ALWAYS_INLINE S splatInt(std::int64_t x) noexcept { return fill<S>(x); }

// A cast between vector types of one size keeps the bits.
QUORVEL_ALWAYS_INLINE V bitsToDouble(I v) noexcept { return (V) v; }
template <typename T>
QUORVEL_ALWAYS_INLINE auto bitsToDouble(Two<T> v) noexcept { return Two<decltype(bitsToDouble(v.lo))> { bitsToDouble(v.lo), bitsToDouble(v.hi) }; }
template <typename D>
QUORVEL_ALWAYS_INLINE SignedOf<D> doubleToBits(D v) noexcept { return (SignedOf<D>) v; }

QUORVEL_ALWAYS_INLINE V select(I mask, V a, V b) noexcept { return mask ? a : b; }
template <typename M, typename T>
QUORVEL_ALWAYS_INLINE Two<T> select(Two<M> mask, Two<T> a, Two<T> b) noexcept
{
    return { select(mask.lo, a.lo, b.lo), select(mask.hi, a.hi, b.hi) };
}
template <typename D>
QUORVEL_ALWAYS_INLINE D maxOf(D a, D b) noexcept { return select(a > b, a, b); }
template <typename D>
QUORVEL_ALWAYS_INLINE D minOf(D a, D b) noexcept { return select(a < b, a, b); }
template <typename D>
QUORVEL_ALWAYS_INLINE D absOf(D a) noexcept
{
    return bitsToDouble(doubleToBits(a) & splatInt<SignedOf<D>>(0x7fffffffffffffffLL));
}

constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr double inverseLn2 = 1.44269504088896338700e+00;
// 1.5 x 2^52: adding it rounds a double of magnitude below 2^51 to an integer, which then sits
// in the low bits of the sum.
constexpr double shifter = 6755399441055744.0;
constexpr std::int64_t shifterBits = 0x4338000000000000LL;

// e^x for x in [-708, 709] (clamped there; below, where results would be subnormal, the result
// is 0). After the reduction x = k ln 2 + r, |r| <= ln 2 / 2, e^r is its Taylor polynomial to
// the 13th power (truncation below 1e-17), with no division, then scaled by 2^k exactly.
template <typename D>
QUORVEL_ALWAYS_INLINE D expV(D x) noexcept
{
    typedef SignedOf<D> S;
    const D low = splat<D>(-708.0);
    const S underflow = x < low;
    x = maxOf(minOf(x, splat<D>(709.0)), low);
    D kd = x * inverseLn2 + shifter;
    const S k = doubleToBits(kd) - shifterBits;
    kd = kd - shifter;
    const D r = (x - kd * ln2Hi) - kd * ln2Lo;
    D q = splat<D>(1.0 / 6227020800.0);       // 1/13!
    q = q * r + 1.0 / 479001600.0;            // 1/12!
    q = q * r + 1.0 / 39916800.0;
    q = q * r + 1.0 / 3628800.0;
    q = q * r + 1.0 / 362880.0;
    q = q * r + 1.0 / 40320.0;
    q = q * r + 1.0 / 5040.0;
    q = q * r + 1.0 / 720.0;
    q = q * r + 1.0 / 120.0;
    q = q * r + 1.0 / 24.0;
    q = q * r + 1.0 / 6.0;
    q = q * r + 0.5;
    const D y = 1.0 + (r + r * r * q);
    const D scale = bitsToDouble((k + 1023) << 52);
    return bitsToDouble(~underflow & doubleToBits(y * scale));
}

// ln x for positive normal x.
template <typename D>
QUORVEL_ALWAYS_INLINE D logV(D x) noexcept
{
    typedef SignedOf<D> S;
    typedef UnsignedOf<D> W;
    const S bits = doubleToBits(x);
    S k = (S) ((W) bits >> 52) - 1023;
    const S mantissa = bits & splatInt<S>(0x000fffffffffffffLL);
    // Moves mantissas above sqrt 2 into the next binade down, so f = m - 1 is small.
    const S up = (mantissa + splatInt<S>(0x00095f6400000000LL)) & splatInt<S>(0x0010000000000000LL);
    const D m = bitsToDouble(mantissa | (up ^ splatInt<S>(0x3ff0000000000000LL)));
    k = k + (S) ((W) up >> 52);
    const D kd = bitsToDouble(k + shifterBits) - shifter;
    const D f = m - 1.0;
    const D s = f / (2.0 + f);
    const D z = s * s;
    const D w = z * z;
    const D t1 = w * (3.999999999940941908e-01 + w * (2.222219843214978396e-01 + w * 1.531383769920937332e-01));
    const D t2 = z * (6.666666666666735130e-01
                      + w * (2.857142874366239149e-01 + w * (1.818357216161805012e-01 + w * 1.479819860511658591e-01)));
    const D r = t2 + t1;
    const D halfSquare = 0.5 * f * f;
    return kd * ln2Hi - ((halfSquare - (s * (halfSquare + r) + kd * ln2Lo)) - f);
}

// ln(1 + e) for e >= 0, to full relative precision also where 1 + e rounds to 1.
template <typename D>
QUORVEL_ALWAYS_INLINE D log1pV(D e) noexcept
{
    const D u = 1.0 + e;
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

// As forEach, eight registers at a time, the rest through a padded copy of eight registers as
// well: for evaluations long enough that one register's chain of dependent steps leaves most of
// the units idle. Every element goes through the same instructions (the compiler may fuse
// multiplies and adds differently in a one-register copy of f).
template <typename F>
inline void forEachInterleaved(const double* x, double* y, int n, double pad, F f) noexcept
{
    typedef EightRegisters W;
    constexpr int step = 8 * width;
    int i = 0;
    for (; i + step <= n; i += step)
        store(y + i, f(load<W>(x + i)));
    if (i < n)
    {
        double in[step], out[step];
        for (int j = 0; j < step; ++j)
            in[j] = i + j < n ? x[i + j] : pad;
        store(out, f(load<W>(in)));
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

template <typename D>
QUORVEL_ALWAYS_INLINE D roundedClipOf(D v, double p, double q) noexcept
{
    constexpr double tiny = 1e-12;
    const D magnitude = absOf(v);
    const D powered = expV(p * logV(maxOf(magnitude, splat<D>(tiny))));
    return select(magnitude < tiny, v, v * expV(q * log1pV(powered)));
}

void roundedClip(const double* x, double* y, int n, double exponent, double inverseExponent) noexcept
{
    const double p = exponent, q = -inverseExponent;
    forEachInterleaved(x, y, n, 0.0, [=](auto v) __attribute__((always_inline)) { return roundedClipOf(v, p, q); });
}

void softKneeReduction(const double* level, double* reduction, int n, double threshold, double knee, double slope) noexcept
{
    constexpr double decibelsPerNeper = 8.6858896380650365530;
    const double t = threshold, k = knee, scale = knee * slope, limit = 30.0;
    forEachInterleaved(level, reduction, n, 0.0, [=](auto v) __attribute__((always_inline)) {
        typedef decltype(v) D;
        const D u = (logV(v + 1e-30) * decibelsPerNeper - t) / k;
        // Beyond 30 the exponential is not evaluated at all (clamped, then discarded).
        const D soft = log1pV(expV(minOf(u, splat<D>(limit))));
        return scale * select(u <= limit, soft, u);
    });
}

// The interpolator folded: the taps of phase 3 are those of phase 0 in reverse order, and those
// of phase 2 those of phase 1 (made so bit for bit), so the window position m (oldest first)
// and its mirror 23 - m meet the same two taps in each such pair of phases. With the sum
// s = x[m] + x[23 - m] and the difference d = x[m] - x[23 - m], phase q (0 or 1) is A + B and
// its mirror phase A - B, where A sums the half-sums of the two taps times s and B their
// half-differences times d: half the products. The larger magnitude of A + B and A - B is
// |A| + |B|, to the last bit (one of the two adds magnitudes of one sign).
constexpr int foldedTaps = truePeakTapsPerPhase / 2;

struct FoldedTapVectors
{
    V sum[2][foldedTaps];        // [q][m]: (tap 23 - m + tap m) / 2 of phase q
    V difference[2][foldedTaps]; // [q][m]: (tap 23 - m - tap m) / 2 of phase q
};

const FoldedTapVectors& foldedTapVectors() noexcept
{
    static const FoldedTapVectors vectors = [] {
        const TruePeakTaps& taps = truePeakTaps();
        FoldedTapVectors t;
        for (int q = 0; q < 2; ++q)
            for (int m = 0; m < foldedTaps; ++m)
            {
                const double older = taps[static_cast<size_t>(q)][static_cast<size_t>(truePeakTapsPerPhase - 1 - m)];
                const double newer = taps[static_cast<size_t>(q)][static_cast<size_t>(m)];
                t.sum[q][m] = splat(0.5 * (older + newer));
                t.difference[q][m] = splat(0.5 * (older - newer));
            }
        return t;
    }();
    return vectors;
}

// One channel, 2 x `width` neighbouring windows side by side (one per lane of two registers):
// each folded tap is loaded once for both registers, and the eight sums are eight independent
// chains.
void truePeaksOfOneChannel(const double* line, int n, double* peaks, const FoldedTapVectors& taps) noexcept
{
    constexpr int last = truePeakTapsPerPhase - 1;
    int i = 0;
    for (; i + 2 * width <= n; i += 2 * width)
    {
        V sum0[2] = {}, difference0[2] = {}, sum1[2] = {}, difference1[2] = {};
#pragma GCC unroll 12
        for (int m = 0; m < foldedTaps; ++m)
        {
            const V older0 = load(line + i + m), newer0 = load(line + i + last - m);
            const V older1 = load(line + i + width + m), newer1 = load(line + i + width + last - m);
            const V s0 = older0 + newer0, d0 = older0 - newer0, s1 = older1 + newer1, d1 = older1 - newer1;
            for (int q = 0; q < 2; ++q)
            {
                const V tapSum = taps.sum[q][m], tapDifference = taps.difference[q][m];
                sum0[q] += tapSum * s0;
                difference0[q] += tapDifference * d0;
                sum1[q] += tapSum * s1;
                difference1[q] += tapDifference * d1;
            }
        }
        store(peaks + i, maxOf(absOf(sum0[0]) + absOf(difference0[0]), absOf(sum0[1]) + absOf(difference0[1])));
        store(peaks + i + width,
              maxOf(absOf(sum1[0]) + absOf(difference1[0]), absOf(sum1[1]) + absOf(difference1[1])));
    }
    for (; i < n; ++i)
    {
        const double* window = line + i;
        double sum[2] = {}, difference[2] = {};
        for (int m = 0; m < foldedTaps; ++m)
        {
            const double s = window[m] + window[last - m], d = window[m] - window[last - m];
            for (int q = 0; q < 2; ++q)
            {
                sum[q] += taps.sum[q][m][0] * s;
                difference[q] += taps.difference[q][m][0] * d;
            }
        }
        double peak = 0.0;
        for (int q = 0; q < 2; ++q)
        {
            const double magnitude = (sum[q] < 0.0 ? -sum[q] : sum[q]) + (difference[q] < 0.0 ? -difference[q] : difference[q]);
            peak = magnitude > peak ? magnitude : peak;
        }
        peaks[i] = peak;
    }
}

void truePeaks(const double* lineLeft, const double* lineRight, int n, double* peaksLeft, double* peaksRight) noexcept
{
    const FoldedTapVectors& taps = foldedTapVectors();
    truePeaksOfOneChannel(lineLeft, n, peaksLeft, taps);
    truePeaksOfOneChannel(lineRight, n, peaksRight, taps);
}

// One transposed direct form II step on plain fields (the Biquad's own inline step is not used
// here, so no copy of it is built with this file's instruction set).
struct Section
{
    double b0, b1, b2, a1, a2;
};

void biquadCascade(Biquad* const* sections, int count, double* left, double* right, int n) noexcept
{
    // Left and right as the two lanes of one register; at most four sections held in registers.
    typedef double Pair __attribute__((vector_size(16)));
    constexpr int most = 4;
    count = count < most ? (count > 0 ? count : 0) : most;
    Pair b0[most], b1[most], b2[most], a1[most], a2[most], z1[most], z2[most];
    for (int k = 0; k < count; ++k)
    {
        const Biquad& q = *sections[k];
        b0[k] = Pair { q.b0, q.b0 };
        b1[k] = Pair { q.b1, q.b1 };
        b2[k] = Pair { q.b2, q.b2 };
        a1[k] = Pair { q.a1, q.a1 };
        a2[k] = Pair { q.a2, q.a2 };
        z1[k] = Pair { q.z1Left, q.z1Right };
        z2[k] = Pair { q.z2Left, q.z2Right };
    }
    for (int i = 0; i < n; ++i)
    {
        Pair x = { left[i], right[i] };
        for (int k = 0; k < count; ++k)
        {
            const Pair y = b0[k] * x + z1[k];
            // The output's term last: from one output to the next the recursion waits for one
            // multiply-add into z1 and one into y (with FMA; a multiply and two adds without),
            // where the other grouping of the same sum waits for one more add.
            z1[k] = (b1[k] * x + z2[k]) - a1[k] * y;
            z2[k] = b2[k] * x - a2[k] * y;
            x = y;
        }
        left[i] = x[0];
        right[i] = x[1];
    }
    for (int k = 0; k < count; ++k)
    {
        Biquad& q = *sections[k];
        q.z1Left = z1[k][0];
        q.z1Right = z1[k][1];
        q.z2Left = z2[k][0];
        q.z2Right = z2[k][1];
    }
}

// One complex product in split form: (re, im) times (wRe, wIm), written back to (re, im).
template <typename T>
inline void rotate(T& re, T& im, T wRe, T wIm) noexcept
{
    const T r = re * wRe - im * wIm;
    im = re * wIm + im * wRe;
    re = r;
}

// The radix-2 stage of half-length h: a, b -> a + b, (a - b) w^k, w = e^(-2 pi i / 2h).
template <typename T, typename Load, typename Store>
inline void radixTwoStep(double* re, double* im, int k, int h, const double* w, Load get, Store put) noexcept
{
    const T aRe = get(re + k), aIm = get(im + k), bRe = get(re + k + h), bIm = get(im + k + h);
    T dRe = aRe - bRe, dIm = aIm - bIm;
    rotate(dRe, dIm, get(w + k), get(w + h + k));
    put(re + k, aRe + bRe);
    put(im + k, aIm + bIm);
    put(re + k + h, dRe);
    put(im + k + h, dIm);
}

// Two radix-2 stages in one pass (half-lengths 2q, then q), with three complex products in
// place of four: for a = x[k], b = x[k + q], c = x[k + 2q], d = x[k + 3q] and w = e^(-2 pi i k
// / 4q), the outputs are (a + c) + (b + d), w^2 ((a + c) - (b + d)), w ((a - c) - i (b - d))
// and w^3 ((a - c) + i (b - d)), in those four places: the order the two radix-2 stages leave.
template <typename T, bool twiddled, typename Load, typename Store>
inline void radixFourStep(double* re, double* im, int k, int q, const double* w, Load get, Store put) noexcept
{
    const T aRe = get(re + k), aIm = get(im + k);
    const T bRe = get(re + k + q), bIm = get(im + k + q);
    const T cRe = get(re + k + 2 * q), cIm = get(im + k + 2 * q);
    const T dRe = get(re + k + 3 * q), dIm = get(im + k + 3 * q);
    const T t0Re = aRe + cRe, t0Im = aIm + cIm, t1Re = aRe - cRe, t1Im = aIm - cIm;
    const T t2Re = bRe + dRe, t2Im = bIm + dIm, t3Re = bRe - dRe, t3Im = bIm - dIm;
    T uRe = t0Re - t2Re, uIm = t0Im - t2Im;
    T vRe = t1Re + t3Im, vIm = t1Im - t3Re; // (a - c) - i (b - d)
    T zRe = t1Re - t3Im, zIm = t1Im + t3Re; // (a - c) + i (b - d)
    if constexpr (twiddled)
    {
        rotate(vRe, vIm, get(w + k), get(w + q + k));
        rotate(uRe, uIm, get(w + 2 * q + k), get(w + 3 * q + k));
        rotate(zRe, zIm, get(w + 4 * q + k), get(w + 5 * q + k));
    }
    put(re + k, t0Re + t2Re);
    put(im + k, t0Im + t2Im);
    put(re + k + q, uRe);
    put(im + k + q, uIm);
    put(re + k + 2 * q, vRe);
    put(im + k + 2 * q, vIm);
    put(re + k + 3 * q, zRe);
    put(im + k + 3 * q, zIm);
}

// The radix-4 stages from quarter-length q down, over `size` values from `start`.
template <typename Load, typename Store, typename LoadScalar, typename StoreScalar>
inline void radixFourStages(double* re, double* im, int size, int q, const double* twiddles, Load getVector,
                            Store putVector, LoadScalar getScalar, StoreScalar putScalar) noexcept
{
    for (; q > 1; q /= 4)
    {
        for (int start = 0; start < size; start += 4 * q)
        {
            int k = 0;
            if (q >= width)
                for (; k < q; k += width)
                    radixFourStep<V, true>(re + start, im + start, k, q, twiddles, getVector, putVector);
            for (; k < q; ++k)
                radixFourStep<double, true>(re + start, im + start, k, q, twiddles, getScalar, putScalar);
        }
        twiddles += 6 * q;
    }
    // The last, of quarter-length 1, has only the twiddle 1 (a product with it would change
    // nothing).
    if (q == 1)
        for (int start = 0; start < size; start += 4)
            radixFourStep<double, false>(re + start, im + start, 0, 1, twiddles, getScalar, putScalar);
}

void fftStages(double* re, double* im, int size, const double* twiddles) noexcept
{
    const auto getScalar = [](const double* p) { return *p; };
    const auto putScalar = [](double* p, double v) { *p = v; };
    const auto getVector = [](const double* p) { return load(p); };
    const auto putVector = [](double* p, V v) { store(p, v); };

    int q = size;
    // An odd number of halvings: one radix-2 stage first.
    if ((__builtin_ctz(static_cast<unsigned>(size)) & 1) != 0)
    {
        const int h = size / 2;
        int k = 0;
        if (h >= width)
            for (; k < h; k += width)
                radixTwoStep<V>(re, im, k, h, twiddles, getVector, putVector);
        for (; k < h; ++k)
            radixTwoStep<double>(re, im, k, h, twiddles, getScalar, putScalar);
        twiddles += 2 * h;
        q = h;
    }
    q /= 4;
    if (q == 0)
        return;
    // Stage by stage over the whole while the groups are larger than the first-level cache
    // holds; after a stage, each of its quarters is a transform of its own, so from there on
    // each group runs through all the remaining stages while it stays in the cache.
    constexpr int cached = 1024; // complex values: 16 kB of real and imaginary parts
    for (; q > 1 && 4 * q > cached; q /= 4)
    {
        for (int start = 0; start < size; start += 4 * q)
            for (int k = 0; k < q; k += width)
                radixFourStep<V, true>(re + start, im + start, k, q, twiddles, getVector, putVector);
        twiddles += 6 * q;
    }
    const int group = 4 * q;
    for (int start = 0; start < size; start += group)
        radixFourStages(re + start, im + start, group, q, twiddles, getVector, putVector, getScalar, putScalar);
}

void fftRealSplit(const double* re, const double* im, const int* reversed, int m, const double* wRe,
                  const double* wIm, double* output) noexcept
{
    // Bins k .. k + width - 1 and their partners m - k .. m - k - width + 1, the values gathered
    // from their bit-reversed places. Each bin as in the scalar loop below.
    int k = 1;
    if (m / 2 > width)
        for (; k + width <= m / 2; k += width)
        {
            V aRe, aIm, bRe, bIm;
            for (int j = 0; j < width; ++j)
            {
                const int a = reversed[k + j], b = reversed[m - k - j];
                aRe[j] = re[a];
                aIm[j] = im[a];
                bRe[j] = re[b];
                bIm[j] = im[b];
            }
            const V eRe = 0.5 * (aRe + bRe), eIm = 0.5 * (aIm - bIm);
            const V oRe = 0.5 * (aIm + bIm), oIm = -0.5 * (aRe - bRe);
            const V twRe = load(wRe + k), twIm = load(wIm + k);
            const V tRe = twRe * oRe - twIm * oIm, tIm = twRe * oIm + twIm * oRe;
            const V upRe = eRe + tRe, upIm = eIm + tIm;     // bins k + j
            const V downRe = eRe - tRe, downIm = tIm - eIm; // bins m - k - j
#if QUORVEL_KERNEL_WIDTH == 4
            store(output + 2 * k, __builtin_shuffle(upRe, upIm, I { 0, 4, 1, 5 }));
            store(output + 2 * k + 4, __builtin_shuffle(upRe, upIm, I { 2, 6, 3, 7 }));
            store(output + 2 * (m - k - 3), __builtin_shuffle(downRe, downIm, I { 3, 7, 2, 6 }));
            store(output + 2 * (m - k - 1), __builtin_shuffle(downRe, downIm, I { 1, 5, 0, 4 }));
#else
            store(output + 2 * k, __builtin_shuffle(upRe, upIm, I { 0, 2 }));
            store(output + 2 * k + 2, __builtin_shuffle(upRe, upIm, I { 1, 3 }));
            store(output + 2 * (m - k - 1), __builtin_shuffle(downRe, downIm, I { 1, 3 }));
            store(output + 2 * (m - k), __builtin_shuffle(downRe, downIm, I { 0, 2 }));
#endif
        }
    for (; k <= m / 2; ++k)
    {
        const int a = reversed[k], b = reversed[m - k];
        const double eRe = 0.5 * (re[a] + re[b]), eIm = 0.5 * (im[a] - im[b]);
        const double oRe = 0.5 * (im[a] + im[b]), oIm = -0.5 * (re[a] - re[b]);
        const double tRe = wRe[k] * oRe - wIm[k] * oIm, tIm = wRe[k] * oIm + wIm[k] * oRe;
        // (At k = m / 2 the two bins are one; the second write is the direct formula.)
        output[2 * (m - k)] = eRe - tRe;
        output[2 * (m - k) + 1] = tIm - eIm;
        output[2 * k] = eRe + tRe;
        output[2 * k + 1] = eIm + tIm;
    }
}

void kWeighting(Biquad& shelf, Biquad& highPass, Biquad& midShelf, Biquad& midHighPass, const double* left,
                const double* right, const double* mid, int n, double& stereoPower, double& midPower) noexcept
{
    const Section s { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
    const Section h { highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2 };
#if QUORVEL_KERNEL_WIDTH == 4
    // Left, right and mid as three lanes of one register through the same coefficients; the
    // squares are summed per lane and added to the totals at the end of the run.
    V sz1 = { shelf.z1Left, shelf.z1Right, midShelf.z1Left, 0.0 };
    V sz2 = { shelf.z2Left, shelf.z2Right, midShelf.z2Left, 0.0 };
    V hz1 = { highPass.z1Left, highPass.z1Right, midHighPass.z1Left, 0.0 };
    V hz2 = { highPass.z2Left, highPass.z2Right, midHighPass.z2Left, 0.0 };
    // The parts of each new state that do not wait for the section's output are added first,
    // so the path carried from one sample to the next is two multiply-adds per section.
    V sum = {};
    for (int i = 0; i < n; ++i)
    {
        const V x = { left[i], right[i], mid[i], 0.0 };
        const V u = s.b0 * x + sz1;
        sz1 = (s.b1 * x + sz2) - s.a1 * u;
        sz2 = s.b2 * x - s.a2 * u;
        const V y = h.b0 * u + hz1;
        hz1 = (h.b1 * u + hz2) - h.a1 * y;
        hz2 = h.b2 * u - h.a2 * y;
        sum += y * y;
    }
    stereoPower += sum[0] + sum[1];
    midPower += 2.0 * sum[2];
    shelf.z1Left = sz1[0], shelf.z1Right = sz1[1], midShelf.z1Left = sz1[2];
    shelf.z2Left = sz2[0], shelf.z2Right = sz2[1], midShelf.z2Left = sz2[2];
    highPass.z1Left = hz1[0], highPass.z1Right = hz1[1], midHighPass.z1Left = hz1[2];
    highPass.z2Left = hz2[0], highPass.z2Right = hz2[1], midHighPass.z2Left = hz2[2];
#else
    // One channel after the other within each sample, in the order the analyser always used.
    double z[3][4] = { { shelf.z1Left, shelf.z2Left, highPass.z1Left, highPass.z2Left },
                       { shelf.z1Right, shelf.z2Right, highPass.z1Right, highPass.z2Right },
                       { midShelf.z1Left, midShelf.z2Left, midHighPass.z1Left, midHighPass.z2Left } };
    auto run = [&s, &h](double x, double* state) {
        const double u = s.b0 * x + state[0];
        state[0] = (s.b1 * x + state[1]) - s.a1 * u;
        state[1] = s.b2 * x - s.a2 * u;
        const double y = h.b0 * u + state[2];
        state[2] = (h.b1 * u + state[3]) - h.a1 * y;
        state[3] = h.b2 * u - h.a2 * y;
        return y;
    };
    double stereo = stereoPower, middle = midPower;
    for (int i = 0; i < n; ++i)
    {
        const double yL = run(left[i], z[0]);
        const double yR = run(right[i], z[1]);
        const double yM = run(mid[i], z[2]);
        stereo += yL * yL + yR * yR;
        middle += 2.0 * yM * yM;
    }
    stereoPower = stereo;
    midPower = middle;
    shelf.z1Left = z[0][0], shelf.z2Left = z[0][1], highPass.z1Left = z[0][2], highPass.z2Left = z[0][3];
    shelf.z1Right = z[1][0], shelf.z2Right = z[1][1], highPass.z1Right = z[1][2], highPass.z2Right = z[1][3];
    midShelf.z1Left = z[2][0], midShelf.z2Left = z[2][1], midHighPass.z1Left = z[2][2], midHighPass.z2Left = z[2][3];
#endif
}
} // namespace

extern const KernelTable table;
const KernelTable table = {
#if QUORVEL_KERNEL_WIDTH == 4
    InstructionSet::avx2, "AVX2+FMA",
#else
    InstructionSet::baseline, "baseline",
#endif
    exponential, decibels, roundedClip, softKneeReduction, truePeaks, biquadCascade, fftStages, fftRealSplit,
    kWeighting,
};
} // namespace fx::simd::QUORVEL_KERNEL_SET
