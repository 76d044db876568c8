#pragma once

// The effects' hot loops that profit from wide vector units, built twice: once for the x86-64
// baseline (SSE2, two doubles per register) and once for AVX2 with FMA (four per register).
// The set is chosen once per process from what the processor supports; setting the environment
// variable QUORVEL_SIMD=baseline before the first use forces the baseline, so the tests can run
// both paths on one machine.
//
// The two sets compute the same formulas; they differ only by rounding (the AVX2 set fuses
// multiplies and adds, and sums in another order where that keeps more units busy). The
// exponential and logarithm here are within 1 ulp of the C library over the ranges stated below
// (checked by the tests), so an effect's output moves by a few ulps, never audibly.

struct Biquad;

namespace fx::simd
{
enum class InstructionSet
{
    baseline,
    avx2
};

struct KernelTable
{
    InstructionSet instructionSet;
    const char* name;

    // y[i] = exp(scale x[i]), for scale x up to 709; below -708 (where the result would be
    // subnormal) the result is 0.
    void (*exponential)(const double* x, double* y, int n, double scale) noexcept;

    // y[i] = 20 log10(x[i]) for positive normal x (callers floor their levels first).
    void (*decibels)(const double* x, double* y, int n) noexcept;

    // The rounded clipping curve y = x / (1 + |x|^p)^(1/p), with y = x where |x| < 1e-12;
    // p = exponent, 1 / p = inverseExponent; |x| below 1e300.
    void (*roundedClip)(const double* x, double* y, int n, double exponent, double inverseExponent) noexcept;

    // The soft-knee gain reduction (dB) of a detector level: with l = 20 log10(level + 1e-30)
    // and u = (l - threshold) / knee, knee slope softplus(u), where softplus(u) = log(1 + e^u)
    // up to u = 30 and u beyond (the two differ by less than 1e-13 there). level >= 0.
    void (*softKneeReduction)(const double* level, double* reduction, int n, double threshold, double knee,
                              double slope) noexcept;

    // The 4x true peaks of a run of both channels: peaks[i] is the largest magnitude of the four
    // interpolated phases whose newest input is line[i + 23]; each line holds the 23 inputs
    // before the run, then the n inputs of the run. The taps are those of truePeakTaps().
    void (*truePeaks)(const double* lineLeft, const double* lineRight, int n, double* peaksLeft,
                      double* peaksRight) noexcept;

    // Both channels through a cascade of up to four second-order sections, in place: each
    // sample through sections[0], then sections[1], ..., with each section's left and right
    // states, as Biquad's own steps would up to rounding (the first state's sum is grouped as
    // (b1 x + z2) - a1 y); the states move on.
    void (*biquadCascade)(Biquad* const* sections, int count, double* left, double* right, int n) noexcept;

    // The stages of an in-place complex transform of `size` values (a power of two) held as
    // separate real and imaginary parts, by decimation in frequency: natural order in,
    // bit-reversed order out, unscaled. When size has an odd number of factors 2, first a
    // radix-2 stage of half-length h = size / 2 (a, b -> a + b, (a - b) w^k, w = e^(-2 pi i /
    // 2h)), whose twiddles are h real parts, then h imaginary parts; then stages that each do
    // two radix-2 stages at once, quarter-lengths q = ..., 16, 4, 1, each with the twiddles
    // w^k, w^2k, w^3k (w = e^(-2 pi i / 4q), k < q) as q real parts and q imaginary parts each.
    void (*fftStages)(double* re, double* im, int size, const double* twiddles) noexcept;

    // The split that turns the transform Z of m complex values z[n] = x[2n] + i x[2n + 1] into
    // that of the 2m real values x: X[k] = E[k] + W^k O[k] with E[k] = (Z[k] + conj Z[m - k]) / 2,
    // O[k] = (Z[k] - conj Z[m - k]) / 2i and W^k = wRe[k] + i wIm[k] = e^(-2 pi i k / 2m), for
    // k = 1 .. m - 1, bins k and m - k made together. Z as fftStages leaves it (real and
    // imaginary parts apart, bin k at reversed[k]); X written as interleaved real and imaginary
    // parts. Bins 0 and m (which need no twiddle) are the caller's.
    void (*fftRealSplit)(const double* re, const double* im, const int* reversed, int m, const double* wRe,
                         const double* wIm, double* output) noexcept;

    // The loudness meter's K-weighting over a run: left and right through a shelf and a
    // high-pass (their left and right states), the mid signal through a second pair of the
    // same design (its left states). Adds yL^2 + yR^2 of every sample to stereoPower and
    // 2 yM^2 to midPower; the filters' states move on.
    void (*kWeighting)(Biquad& shelf, Biquad& highPass, Biquad& midShelf, Biquad& midHighPass, const double* left,
                       const double* right, const double* mid, int n, double& stereoPower, double& midPower) noexcept;
};

// The table of the instruction set in use (chosen on the first call; thread-safe).
const KernelTable& kernels() noexcept;

// Makes `set` the one in use from now on, if this processor runs it (returns whether it
// does). For tests and benchmarks that compare the two sets in one process; effects read the
// table at every block, so a switch between blocks is safe but changes results by rounding.
bool selectInstructionSet(InstructionSet set) noexcept;

// The table of a given set, or nullptr when this processor cannot run it. For tests that
// compare the two sets directly.
const KernelTable* kernelsFor(InstructionSet set) noexcept;
} // namespace fx::simd
