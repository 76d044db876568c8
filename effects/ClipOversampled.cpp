// The clipper's four-times path (the half-band stages, the emphasis shelves and the
// anti-aliased curve), compiled once per instruction set like the vector kernels: the build
// defines QUORVEL_KERNEL_SET and QUORVEL_KERNEL_WIDTH. The baseline copy computes exactly what
// the effect always computed; the AVX2 copy runs both paths of a half-band stage in one
// four-lane register, the emphasis shelves in direct form I two sections to a register, and
// fuses multiplies with adds, which changes results by rounding only.

#include "QuorvelClip.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if ! defined(QUORVEL_KERNEL_SET) || ! defined(QUORVEL_KERNEL_WIDTH)
#error "ClipOversampled.cpp is compiled by the build with the kernel set and width defined"
#endif

namespace fx::QuorvelClip::QUORVEL_KERNEL_SET
{
namespace
{
// Allpass coefficients of the two half-band paths. Together the paths form an elliptic-style
// half-band low-pass from twelve sections: steep enough that images and aliases of the
// clipper's harmonics land far below the programme, at the cost of a few samples of delay.
constexpr double tableA[HalfbandStage::numSections] = { 0.036681502163648017, 0.27463175937945444,
                                                        0.5610986978791953,   0.769741833863227,
                                                        0.892260818003879,    0.9620945483780842 };
constexpr double tableB[HalfbandStage::numSections] = { 0.13654762463195794, 0.4231386174365671,
                                                        0.6775400499741618,  0.8398896248496389,
                                                        0.9315419599631839,  0.9878163707328959 };

// A few neighbouring doubles as one value for arithmetic: left and right of one sample
// (`Lanes`), or of two neighbouring samples (`Quad`, AVX2 only). GCC and Clang keep one in a
// register and use packed instructions; other compilers get the same operations lane by lane.
#if defined(__GNUC__)
// The vector type of a width (GCC takes no dependent size in the attribute).
template <int width>
struct VectorOf;
template <>
struct VectorOf<2>
{
    typedef double Type __attribute__((vector_size(16)));
    static Type all(double x) noexcept { return Type { x, x }; }
};
#if QUORVEL_KERNEL_WIDTH == 4
template <>
struct VectorOf<4>
{
    typedef double Type __attribute__((vector_size(32)));
    static Type all(double x) noexcept { return Type { x, x, x, x }; }
};
#endif
#endif

template <int width>
struct Pack
{
#if defined(__GNUC__)
    typedef typename VectorOf<width>::Type Vector;
    Vector v;

    static Pack all(double x) noexcept { return { VectorOf<width>::all(x) }; }
    double operator[](int c) const noexcept { return v[c]; }
    friend Pack operator+(Pack a, Pack b) noexcept { return { a.v + b.v }; }
    friend Pack operator-(Pack a, Pack b) noexcept { return { a.v - b.v }; }
    friend Pack operator*(Pack a, Pack b) noexcept { return { a.v * b.v }; }
    friend Pack operator/(Pack a, Pack b) noexcept { return { a.v / b.v }; }
    // Lane-wise (a >= 0 ? x : y) and (a < b ? x : y).
    friend Pack ifNonNegative(Pack a, Pack x, Pack y) noexcept { return { a.v >= 0.0 ? x.v : y.v }; }
    friend Pack ifLess(Pack a, Pack b, Pack x, Pack y) noexcept { return { a.v < b.v ? x.v : y.v }; }
#else
    double v[width];

    static Pack all(double x) noexcept
    {
        return each([x](int) { return x; });
    }
    double operator[](int c) const noexcept { return v[c]; }
    friend Pack operator+(Pack a, Pack b) noexcept { return each([&](int c) { return a.v[c] + b.v[c]; }); }
    friend Pack operator-(Pack a, Pack b) noexcept { return each([&](int c) { return a.v[c] - b.v[c]; }); }
    friend Pack operator*(Pack a, Pack b) noexcept { return each([&](int c) { return a.v[c] * b.v[c]; }); }
    friend Pack operator/(Pack a, Pack b) noexcept { return each([&](int c) { return a.v[c] / b.v[c]; }); }
    friend Pack ifNonNegative(Pack a, Pack x, Pack y) noexcept
    {
        return each([&](int c) { return a.v[c] >= 0.0 ? x.v[c] : y.v[c]; });
    }
    friend Pack ifLess(Pack a, Pack b, Pack x, Pack y) noexcept
    {
        return each([&](int c) { return a.v[c] < b.v[c] ? x.v[c] : y.v[c]; });
    }

    template <typename Lane>
    static Pack each(Lane lane) noexcept
    {
        Pack p;
        for (int c = 0; c < width; ++c)
            p.v[c] = lane(c);
        return p;
    }
#endif
#if defined(__GNUC__) && defined(__SSE2__)
    // The processor's minimum of (a, b) is a < b ? a : b and its maximum of (b, a) is
    // b > a ? b : a, to the bit, NaNs and signed zeros included: the selections below in one
    // instruction instead of a comparison and a blend.
    friend Pack min(Pack a, Pack b) noexcept
    {
        if constexpr (width == 2)
            return { _mm_min_pd(a.v, b.v) };
        else
            return { _mm256_min_pd(a.v, b.v) };
    }
    friend Pack max(Pack a, Pack b) noexcept
    {
        if constexpr (width == 2)
            return { _mm_max_pd(b.v, a.v) };
        else
            return { _mm256_max_pd(b.v, a.v) };
    }
    // |a| with the sign bit cleared, and a non-negative magnitude with the sign bit of `sign`:
    // one instruction each where the selections below take three. They differ from those
    // only in the sign of a zero (abs(-0) is +0 here) and of a NaN; the callers cannot tell:
    // the antiderivative of either zero is +0, a peak starts at 1, a spread is only compared,
    // and the curve's sign comes from withSignOf, which gives -0 for -0 as the selection did.
    friend Pack abs(Pack a) noexcept
    {
        if constexpr (width == 2)
            return { _mm_andnot_pd(all(-0.0).v, a.v) };
        else
            return { _mm256_andnot_pd(all(-0.0).v, a.v) };
    }
    friend Pack withSignOf(Pack magnitude, Pack sign) noexcept
    {
        if constexpr (width == 2)
            return { _mm_or_pd(magnitude.v, _mm_and_pd(sign.v, all(-0.0).v)) };
        else
            return { _mm256_or_pd(magnitude.v, _mm256_and_pd(sign.v, all(-0.0).v)) };
    }
    // Whether a < b in any lane.
    friend bool anyLess(Pack a, Pack b) noexcept
    {
        if constexpr (width == 2)
            return _mm_movemask_pd(_mm_cmplt_pd(a.v, b.v)) != 0;
        else
            return _mm256_movemask_pd(_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)) != 0;
    }
#else
    friend Pack min(Pack a, Pack b) noexcept { return ifLess(a, b, a, b); }
    friend Pack max(Pack a, Pack b) noexcept { return ifLess(a, b, b, a); }
    friend Pack abs(Pack a) noexcept { return ifNonNegative(a, a, all(0.0) - a); }
    friend Pack withSignOf(Pack magnitude, Pack sign) noexcept
    {
        return ifNonNegative(sign, magnitude, all(0.0) - magnitude);
    }
    friend bool anyLess(Pack a, Pack b) noexcept
    {
        bool any = false;
        for (int c = 0; c < width; ++c)
            any = any || a.v[c] < b.v[c];
        return any;
    }
#endif
};

using Lanes = Pack<2>;

Lanes lanesOf(double left, double right) noexcept
{
#if defined(__GNUC__)
    return { Lanes::Vector { left, right } };
#else
    return { { left, right } };
#endif
}

template <typename Value>
Value broadcast(double x) noexcept
{
    return Value::all(x);
}

#include "ClipCurve.inl"

// Whole 16-byte moves between storage and registers: a pair stored as two halves and read back
// as one would stall the store forwarding on every allpass section.
Lanes load(const StereoLanes& s) noexcept
{
    Lanes x;
    std::memcpy(&x, s.lane, sizeof(s.lane));
    return x;
}
StereoLanes store(Lanes x) noexcept
{
    StereoLanes s;
    std::memcpy(s.lane, &x, sizeof(s.lane));
    return s;
}

#if QUORVEL_KERNEL_WIDTH == 4
// Two neighbouring stereo samples (left and right of the first, then of the second) as one
// value, for the curve.
using Quad = Pack<4>;

Quad join(Lanes a, Lanes b) noexcept { return { _mm256_insertf128_pd(_mm256_castpd128_pd256(a.v), b.v, 1) }; }
Lanes lowerHalf(Quad x) noexcept { return { _mm256_castpd256_pd128(x.v) }; }
Lanes upperHalf(Quad x) noexcept { return { _mm256_extractf128_pd(x.v, 1) }; }

Quad loadQuad(const StereoLanes* p) noexcept
{
    Quad x;
    std::memcpy(&x, p, sizeof(x));
    return x;
}

void storeQuad(StereoLanes* p, Quad x) noexcept { std::memcpy(static_cast<void*>(p), &x, sizeof(x)); }

// a + b c and a - b c with one rounding. Spelt out rather than left to the compiler's
// contraction, which may fuse the other product of an expression and leave a recursion's
// carried value behind a multiply of its own.
Lanes plusProduct(Lanes a, Lanes b, Lanes c) noexcept { return { _mm_fmadd_pd(b.v, c.v, a.v) }; }
Lanes minusProduct(Lanes a, Lanes b, Lanes c) noexcept { return { _mm_fnmadd_pd(b.v, c.v, a.v) }; }
Quad plusProduct(Quad a, Quad b, Quad c) noexcept { return { _mm256_fmadd_pd(b.v, c.v, a.v) }; }
Quad minusProduct(Quad a, Quad b, Quad c) noexcept { return { _mm256_fnmadd_pd(b.v, c.v, a.v) }; }
#else
// The baseline has no fused instruction: the product is rounded, then subtracted, exactly as
// the expression written out.
Lanes minusProduct(Lanes a, Lanes b, Lanes c) noexcept { return a - b * c; }
#endif

using AllpassState = HalfbandStage::AllpassState;

const Lanes laneTableA[HalfbandStage::numSections] = {
    Lanes::all(tableA[0]), Lanes::all(tableA[1]), Lanes::all(tableA[2]),
    Lanes::all(tableA[3]), Lanes::all(tableA[4]), Lanes::all(tableA[5]),
};
const Lanes laneTableB[HalfbandStage::numSections] = {
    Lanes::all(tableB[0]), Lanes::all(tableB[1]), Lanes::all(tableB[2]),
    Lanes::all(tableB[3]), Lanes::all(tableB[4]), Lanes::all(tableB[5]),
};

// Runs both paths of a stage over `count` steps: path 0 on source0(j), path 1 on source1(j),
// and hands each step's two results to sink(j, y0, y1). The two paths are independent, so
// running them side by side lets their allpass recursions overlap.
template <typename Source0, typename Source1, typename Sink>
void runPaths(HalfbandStage& stage, int count, Source0 source0, Source1 source1, Sink sink) noexcept
{
    constexpr int n = HalfbandStage::numSections;
    // Within a path each section's input is the previous section's output, so a section's
    // previous output always equals the next section's previous input: seven values carry
    // the state of six sections.
    Lanes x0[n + 1], x1[n + 1];
    for (int s = 0; s < n; ++s)
    {
        x0[s] = load(stage.branch0[s].xPrevious);
        x1[s] = load(stage.branch1[s].xPrevious);
    }
    x0[n] = load(stage.branch0[n - 1].yPrevious);
    x1[n] = load(stage.branch1[n - 1].yPrevious);

#if QUORVEL_KERNEL_WIDTH == 4
    // Both paths in one four-lane register (path 0 left and right, then path 1): one
    // instruction per operation instead of two.
    Quad state[n + 1], coefficients[n];
    for (int s = 0; s <= n; ++s)
        state[s] = join(x0[s], x1[s]);
    for (int s = 0; s < n; ++s)
        coefficients[s] = join(Lanes::all(tableA[s]), Lanes::all(tableB[s]));
    for (int j = 0; j < count; ++j)
    {
        Quad x = join(source0(j), source1(j));
        for (int s = 0; s < n; ++s)
        {
            // c x + xPrevious - c yPrevious: the previous output enters last, through one
            // fused multiply-add, so each section's recursion carries four cycles a step.
            const Quad y = minusProduct(plusProduct(state[s], coefficients[s], x), coefficients[s], state[s + 1]);
            state[s] = x;
            x = y;
        }
        state[n] = x;
        sink(j, lowerHalf(x), upperHalf(x));
    }
    for (int s = 0; s <= n; ++s)
    {
        x0[s] = lowerHalf(state[s]);
        x1[s] = upperHalf(state[s]);
    }
#else
    for (int j = 0; j < count; ++j)
    {
        Lanes a = source0(j), b = source1(j);
        for (int s = 0; s < n; ++s)
        {
            // y = c (x - yPrevious) + xPrevious
            const Lanes ya = laneTableA[s] * (a - x0[s + 1]) + x0[s];
            const Lanes yb = laneTableB[s] * (b - x1[s + 1]) + x1[s];
            x0[s] = a;
            x1[s] = b;
            a = ya;
            b = yb;
        }
        x0[n] = a;
        x1[n] = b;
        sink(j, a, b);
    }

#endif

    for (int s = 0; s < n; ++s)
    {
        stage.branch0[s] = AllpassState { store(x0[s]), store(x0[s + 1]) };
        stage.branch1[s] = AllpassState { store(x1[s]), store(x1[s + 1]) };
    }
}

// Where a sample stands in a run that starts from the sections' transposed-form state: the
// first, the second, or any later one. Only the direct form below tells them apart.
struct FirstSample
{
};
struct SecondSample
{
};
struct LaterSample
{
};

// Runs step(i, phase) over the samples of a run in order; with `fromStates`, the first two
// with their own phases.
template <typename Step>
void forEachSample(int count, bool fromStates, Step step) noexcept
{
    int i = 0;
    if (fromStates && count >= 2)
    {
        step(0, FirstSample {});
        step(1, SecondSample {});
        i = 2;
    }
    for (; i < count; ++i)
        step(i, LaterSample {});
}

// Both channels of a section, held in registers over a run of samples and written back at
// its end; the same arithmetic as Biquad's own step. Reading and writing the Biquad's members
// on every step would put a store and a load into each recursion, because the compiler must
// assume the sample stores alias them.
struct SectionLanes
{
    SectionLanes(const Biquad& b, const OversampledPath::SectionHistory&) noexcept
        : b0(Lanes::all(b.b0)), b1(Lanes::all(b.b1)), b2(Lanes::all(b.b2)), a1(Lanes::all(b.a1)),
          a2(Lanes::all(b.a2)), z1(lanesOf(b.z1Left, b.z1Right)), z2(lanesOf(b.z2Left, b.z2Right))
    {
    }

    template <typename Phase>
    Lanes run(Lanes x, Phase) noexcept
    {
        const Lanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void storeState(Biquad& b, OversampledPath::SectionHistory&) const noexcept
    {
        b.z1Left = z1[0];
        b.z1Right = z1[1];
        b.z2Left = z2[0];
        b.z2Right = z2[1];
    }

    Lanes b0, b1, b2, a1, a2, z1, z2;
};

#if QUORVEL_KERNEL_WIDTH == 4
// A section in direct form I: its coefficients and its last two inputs and outputs, for both
// channels of one section (Lanes) or of two sections side by side (Quad). Each step is
//   y = b1 x1 + b2 x2 - a2 y2 + b0 x - a1 y1,
// summed in that order, so the newest output enters last through one fused multiply-add and
// the recursion carries four cycles a sample instead of the transposed form's add, multiply
// and two adds. The one formula serves both widths, so their lanes agree to the bit.
template <typename V>
struct DirectForm
{
    V b0, b1, b2, a1, a2;
    V x1, x2, y1, y2;

    V step(V x) noexcept
    {
        const V history = minusProduct(plusProduct(b1 * x1, b2, x2), a2, y2);
        const V y = minusProduct(plusProduct(history, b0, x), a1, y1);
        shift(x, y);
        return y;
    }

    void shift(V x, V y) noexcept
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
};

// Both channels of an emphasis section in direct form I: the same filter as the transposed
// form, rounded differently. It continues from the history the last call left, or, after a
// redesign or a baseline call, from the transposed form's state: z1 and z2 hold the inputs
// and outputs before the call weighted by the coefficients they met, so a redesign between
// sub-blocks acts as it always did. It leaves both behind.
struct SectionLanesDirect
{
    using History = OversampledPath::SectionHistory;

    SectionLanesDirect(const Biquad& b, const History& h) noexcept
        : form { Lanes::all(b.b0), Lanes::all(b.b1), Lanes::all(b.b2), Lanes::all(b.a1), Lanes::all(b.a2),
                 load(h.x1),       load(h.x2),       load(h.y1),       load(h.y2) },
          z1(lanesOf(b.z1Left, b.z1Right)), z2(lanesOf(b.z2Left, b.z2Right))
    {
    }

    // The first two samples from the transposed form's state (a run holds at least two).
    Lanes run(Lanes x, FirstSample) noexcept
    {
        const Lanes y = plusProduct(z1, form.b0, x);
        form.x1 = x;
        form.y1 = y;
        return y;
    }

    Lanes run(Lanes x, SecondSample) noexcept
    {
        const Lanes y = minusProduct(plusProduct(plusProduct(z2, form.b1, form.x1), form.b0, x), form.a1, form.y1);
        form.shift(x, y);
        return y;
    }

    Lanes run(Lanes x, LaterSample) noexcept { return form.step(x); }

    void storeState(Biquad& b, History& h) const noexcept
    {
        const DirectForm<Lanes>& f = form;
        h = History { store(f.x1), store(f.x2), store(f.y1), store(f.y2) };
        // The transposed form's state after the last sample: z2 = b2 x1 - a2 y1 and
        // z1 = b1 x1 - a1 y1 + (b2 x2 - a2 y2).
        const Lanes newZ2 = minusProduct(f.b2 * f.x1, f.a2, f.y1);
        const Lanes newZ1 = minusProduct(plusProduct(minusProduct(f.b2 * f.x2, f.a2, f.y2), f.b1, f.x1), f.a1, f.y1);
        b.z1Left = newZ1[0];
        b.z1Right = newZ1[1];
        b.z2Left = newZ2[0];
        b.z2Right = newZ2[1];
    }

    DirectForm<Lanes> form;
    Lanes z1, z2;
};
using EmphasisSection = SectionLanesDirect;

// Two direct-form sections in series, a then b, in one four-lane register: a's two lanes at
// sample n beside b's at sample n - lag. b's input is a's output of `lag` samples before, so
// within a step neither half waits for the other, and the half-empty registers of one section
// become full ones: one instruction per operation for both. The first samples of a run (a's
// first lag + 2, b's first 2, with the phases a start from the transposed-form state needs)
// and b's last `lag` go through the sections' own steps.
struct SectionPairDirect
{
    // b's input is ready three steps early: the insert into the upper half and a's two last
    // operations then stay off the path its recursion carries.
    static constexpr int lag = 3;

    // input(i) gives the pair's input sample i and output(i, y) takes its output sample i,
    // each called once per sample in order.
    template <typename Input, typename Output>
    static void run(SectionLanesDirect& a, SectionLanesDirect& b, int count, bool fromStates, Input input,
                    Output output) noexcept
    {
        if (count < lag + 2)
        {
            forEachSample(count, fromStates, [&](int i, auto phase) { output(i, b.run(a.run(input(i), phase), phase)); });
            return;
        }

        Lanes fromA[lag + 2];
        forEachSample(lag + 2, fromStates, [&](int i, auto phase) { fromA[i] = a.run(input(i), phase); });
        forEachSample(2, fromStates, [&](int i, auto phase) { output(i, b.run(fromA[i], phase)); });

        const DirectForm<Lanes>& fa = a.form;
        const DirectForm<Lanes>& fb = b.form;
        DirectForm<Quad> both { join(fa.b0, fb.b0), join(fa.b1, fb.b1), join(fa.b2, fb.b2),
                                join(fa.a1, fb.a1), join(fa.a2, fb.a2), join(fa.x1, fb.x1),
                                join(fa.x2, fb.x2), join(fa.y1, fb.y1), join(fa.y2, fb.y2) };
        // a's outputs waiting to enter b: samples n - 3, n - 2 and n - 1.
        Lanes waiting0 = fromA[2], waiting1 = fromA[3], waiting2 = fromA[4];
        for (int n = lag + 2; n < count; ++n)
        {
            const Quad y = both.step(join(input(n), waiting0));
            output(n - lag, upperHalf(y));
            waiting0 = waiting1;
            waiting1 = waiting2;
            waiting2 = lowerHalf(y);
        }

        a.form.x1 = lowerHalf(both.x1);
        a.form.x2 = lowerHalf(both.x2);
        a.form.y1 = lowerHalf(both.y1);
        a.form.y2 = lowerHalf(both.y2);
        b.form.x1 = upperHalf(both.x1);
        b.form.x2 = upperHalf(both.x2);
        b.form.y1 = upperHalf(both.y1);
        b.form.y2 = upperHalf(both.y2);
        output(count - 3, b.run(waiting0, LaterSample {}));
        output(count - 2, b.run(waiting1, LaterSample {}));
        output(count - 1, b.run(waiting2, LaterSample {}));
    }
};
constexpr bool directEmphasis = true;
#else
using EmphasisSection = SectionLanes;
constexpr bool directEmphasis = false;
#endif

// In its linear range the first-order antiderivative clipper averages neighbouring inputs, a
// half-sample average that costs 0.47 dB at 20 kHz at four times 48 kHz. One first-order lift
// before and one after the clipper (unity at DC, a pole at -(3 - 2 sqrt 2)) give that back, so
// whatever is not clipped passes flat.
constexpr double shaperGain = 1.17157287525381;
constexpr double shaperFeedback = 0.1715728752538099;

// Below this spacing of two clipper inputs the divided difference of the antiderivative loses
// its precision, so the curve is evaluated at the midpoint instead.
constexpr double midpointThreshold = 1e-6;

void upsample(HalfbandStage& stage, const StereoLanes* input, StereoLanes* output, int numInputs) noexcept
{
    auto x = [input](int j) { return load(input[j]); };
    runPaths(stage, numInputs, x, x, [output](int j, Lanes even, Lanes odd) {
        output[2 * j] = store(even);
        output[2 * j + 1] = store(odd);
    });
}

void downsample(HalfbandStage& stage, const StereoLanes* input, StereoLanes* output, int numOutputs) noexcept
{
    if (numOutputs <= 0)
        return;
    // Path 1 sees each pair's odd sample one pair late: the held sample, then input 1, 3, ...
    const Lanes held = load(stage.heldSample);
    runPaths(
        stage, numOutputs, [input](int j) { return load(input[2 * j]); },
        [input, held](int j) { return j == 0 ? held : load(input[2 * j - 1]); },
        [output](int j, Lanes y0, Lanes y1) { output[j] = store(Lanes::all(0.5) * (y0 + y1)); });
    stage.heldSample = input[2 * numOutputs - 1];
}
} // namespace

void processOversampled(OversampledPath& path, const StereoLanes* in, StereoLanes* out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    const double ceilingGain = path.ceilingGain, positiveScale = path.positiveScale, negativeScale = path.negativeScale;
    const double kneeWidth = path.kneeWidth;
    const KneeShape shape(kneeWidth);
    const Lanes inverseC = Lanes::all(1.0 / ceilingGain);
    const Lanes gain = Lanes::all(shaperGain), feedback = Lanes::all(shaperFeedback);

    Lanes preState = load(path.preClipSmootherState);
    Lanes postState = load(path.postClipSmootherState);
    Lanes previous = load(path.previousClipInput);
    Lanes peak = load(path.blockPeak);

    // The asymmetric curve is the unit curve scaled by sP above zero and by sN below; its
    // antiderivative scales by the square, which keeps it continuous and smooth through 0.
    // With no asymmetry both scales are exactly 1 and the scaling is left out, which changes
    // no bit of the result.
    auto antiderivative = [&](auto v, auto asymmetric) {
        using V = decltype(v);
        if constexpr (decltype(asymmetric)::value)
        {
            const V s = ifNonNegative(v, broadcast<V>(positiveScale), broadcast<V>(negativeScale));
            return s * s
                 * kneeCurveIntegral(abs(v) * ifNonNegative(v, broadcast<V>(1.0 / positiveScale),
                                                            broadcast<V>(1.0 / negativeScale)),
                                     shape);
        }
        else
            return kneeCurveIntegral(abs(v), shape);
    };

    // The clipper's output for input u after input `before`: the divided difference of the
    // antiderivative, or, where the two nearly coincide (rounding noise divided by almost
    // nothing), the curve at their midpoint, which is its limit. No recursion: neighbouring
    // samples can be computed side by side.
    auto curveStep = [&](auto u, auto before, auto integral, auto integralBefore, auto asymmetric) {
        using V = decltype(u);
        const V d = u - before;
        const V spread = abs(d);
        const V threshold = broadcast<V>(midpointThreshold);
        // Programme rarely brings two neighbours that close, so the curve at the midpoint is
        // evaluated only when some lane needs it; the selection below gives the same values.
        if (! anyLess(spread, threshold))
            return (integral - integralBefore) / d;
        const V m = broadcast<V>(0.5) * (u + before);
        V atMidpoint;
        if constexpr (decltype(asymmetric)::value)
        {
            const V sm = ifNonNegative(m, broadcast<V>(positiveScale), broadcast<V>(negativeScale));
            const V curveAtM = kneeCurve(
                abs(m) * ifNonNegative(m, broadcast<V>(1.0 / positiveScale), broadcast<V>(1.0 / negativeScale)), shape);
            atMidpoint = sm * withSignOf(curveAtM, m);
        }
        else
        {
            const V curveAtM = kneeCurve(abs(m), shape);
            atMidpoint = withSignOf(curveAtM, m);
        }
        const V safeSpread = ifLess(spread, threshold, broadcast<V>(1.0), d);
        const V divided = (integral - integralBefore) / safeSpread;
        return ifLess(spread, threshold, atMidpoint, divided);
    };

    OversampledPath::SectionHistory* history = path.emphasisHistory;
    EmphasisSection highShelf(path.emphasisHigh, history[0]), lowShelf(path.emphasisLow, history[1]);
    EmphasisSection inverseLowShelf(path.deemphasisLow, history[2]), inverseHighShelf(path.deemphasisHigh, history[3]);
    const bool fromSectionState = ! path.emphasisHistoryValid;

    // One pass of the clipper over `count` oversampled samples in place. The antiderivative at
    // the previous input is the one computed a step earlier, carried rather than evaluated twice.
    Lanes previousIntegral = antiderivative(previous, std::true_type {});
    auto clipSamples = [&](StereoLanes* samples, int count, bool fromStates, auto asymmetric) {
#if QUORVEL_KERNEL_WIDTH == 4
        // Three passes over the samples: the emphasis and the pre-clip lift, each a recursion
        // of one fused multiply-add; the curve, two neighbouring samples per register and no
        // recursion (the peak is taken here, out of the recursions' way); the post-clip lift
        // and the inverse emphasis. Every sample meets the same operations in the same order
        // as in one pass. The counts here are always even (four times a frame count).
        SectionPairDirect::run(
            highShelf, lowShelf, count, fromStates, [&](int i) { return load(samples[i]); },
            [&](int i, Lanes v) {
                const Lanes y = minusProduct(gain * v, feedback, preState);
                preState = y;
                samples[i] = store(y * inverseC);
            });
        const Quad liftInputGain = Quad::all(shaperGain), quadC = Quad::all(ceilingGain);
        StereoLanes driven[4 * QuorvelClip::maxSubBlock];
        // The peak over the pairs of samples; the larger of the two halves joins the running
        // peak at the end. Order does not change a maximum. Each pair's antiderivatives are
        // taken once; the sample before a pair and its antiderivative come from the pair
        // before (the divisions then overlap the other work instead of queueing in a pass).
        Quad pairPeak = join(peak, peak);
        for (int i = 0; i < count; i += 2)
        {
            const Quad u = loadQuad(&samples[i]);
            pairPeak = max(pairPeak, abs(u));
            const Quad integral = antiderivative(u, asymmetric);
            const Quad f = curveStep(u, join(previous, lowerHalf(u)), integral,
                                     join(previousIntegral, lowerHalf(integral)), asymmetric);
            storeQuad(&driven[i], liftInputGain * (f * quadC));
            previous = upperHalf(u);
            previousIntegral = upperHalf(integral);
        }
        peak = max(peak, max(lowerHalf(pairPeak), upperHalf(pairPeak)));
        SectionPairDirect::run(
            inverseLowShelf, inverseHighShelf, count, fromStates,
            [&](int i) {
                const Lanes z = minusProduct(load(driven[i]), feedback, postState);
                postState = z;
                return z;
            },
            [&](int i, Lanes y) { samples[i] = store(y); });
#else
        // Three passes over the samples, each holding only its own recursions in registers:
        // the emphasis and the pre-clip lift, the clipper and the post-clip lift, the inverse
        // emphasis. Every sample meets the same operations in the same order as in one pass.
        forEachSample(count, fromStates, [&](int i, auto phase) {
            const Lanes v = lowShelf.run(highShelf.run(load(samples[i]), phase), phase);
            const Lanes y = minusProduct(gain * v, feedback, preState);
            preState = y;
            const Lanes u = y * inverseC;
            peak = max(peak, abs(u));
            samples[i] = store(u);
        });
        const Lanes C = Lanes::all(ceilingGain);
        for (int i = 0; i < count; ++i)
        {
            const Lanes u = load(samples[i]);
            const Lanes integral = antiderivative(u, asymmetric);
            const Lanes f = curveStep(u, previous, integral, previousIntegral, asymmetric);
            previous = u;
            previousIntegral = integral;

            const Lanes z = minusProduct(gain * (f * C), feedback, postState);
            postState = z;
            samples[i] = store(z);
        }
        forEachSample(count, fromStates, [&](int i, auto phase) {
            samples[i] = store(inverseHighShelf.run(inverseLowShelf.run(load(samples[i]), phase), phase));
        });
#endif
    };
    const bool asymmetric = positiveScale != 1.0 || negativeScale != 1.0;

    Oversampler4x& os = path.oversampler;
    StereoLanes twice[2 * QuorvelClip::maxSubBlock];
    StereoLanes fourTimes[4 * QuorvelClip::maxSubBlock];
    // Longer runs than the scratch holds go through in pieces; the stages carry their state.
    for (int offset = 0; offset < numFrames; offset += QuorvelClip::maxSubBlock)
    {
        const int count = numFrames - offset < QuorvelClip::maxSubBlock ? numFrames - offset : QuorvelClip::maxSubBlock;
        upsample(os.up1x, in + offset, twice, count);
        upsample(os.up2x, twice, fourTimes, 2 * count);
        if (asymmetric)
            clipSamples(fourTimes, 4 * count, offset == 0 && fromSectionState, std::true_type {});
        else
            clipSamples(fourTimes, 4 * count, offset == 0 && fromSectionState, std::false_type {});
        downsample(os.down4x, fourTimes, twice, 2 * count);
        downsample(os.down2x, twice, out + offset, count);
    }

    highShelf.storeState(path.emphasisHigh, history[0]);
    lowShelf.storeState(path.emphasisLow, history[1]);
    inverseLowShelf.storeState(path.deemphasisLow, history[2]);
    inverseHighShelf.storeState(path.deemphasisHigh, history[3]);
    path.emphasisHistoryValid = directEmphasis;
    path.preClipSmootherState = store(preState);
    path.postClipSmootherState = store(postState);
    path.previousClipInput = store(previous);
    path.blockPeak = store(peak);
}
} // namespace fx::QuorvelClip::QUORVEL_KERNEL_SET
