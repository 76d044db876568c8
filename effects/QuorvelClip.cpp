#include "QuorvelClip.h"

#include "BiquadDesign.h"
#include "EffectMath.h"
#include "EffectText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace fx::QuorvelClip
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Allpass coefficients of the two half-band paths. Together the paths form an elliptic-style
// half-band low-pass from twelve sections: steep enough that images and aliases of the
// clipper's harmonics land far below the programme, at the cost of a few samples of delay.
constexpr double tableA[HalfbandStage::numSections] = { 0.036681502163648017, 0.27463175937945444,
                                                        0.5610986978791953,   0.769741833863227,
                                                        0.892260818003879,    0.9620945483780842 };
constexpr double tableB[HalfbandStage::numSections] = { 0.13654762463195794, 0.4231386174365671,
                                                        0.6775400499741618,  0.8398896248496389,
                                                        0.9315419599631839,  0.9878163707328959 };

// Left and right as one value for arithmetic. GCC and Clang keep it in one 128-bit register
// and use packed instructions; other compilers get the same operations lane by lane.
struct Lanes
{
#if defined(__GNUC__)
    typedef double Vector __attribute__((vector_size(16)));
    Vector v;

    static Lanes of(double left, double right) noexcept { return { Vector { left, right } }; }
    static Lanes all(double x) noexcept { return of(x, x); }
    double operator[](int c) const noexcept { return v[c]; }
    friend Lanes operator+(Lanes a, Lanes b) noexcept { return { a.v + b.v }; }
    friend Lanes operator-(Lanes a, Lanes b) noexcept { return { a.v - b.v }; }
    friend Lanes operator*(Lanes a, Lanes b) noexcept { return { a.v * b.v }; }
    friend Lanes operator/(Lanes a, Lanes b) noexcept { return { a.v / b.v }; }
    // Lane-wise (a >= 0 ? x : y) and (a < b ? x : y).
    friend Lanes ifNonNegative(Lanes a, Lanes x, Lanes y) noexcept { return { a.v >= 0.0 ? x.v : y.v }; }
    friend Lanes ifLess(Lanes a, Lanes b, Lanes x, Lanes y) noexcept { return { a.v < b.v ? x.v : y.v }; }
#else
    double v[2];

    static Lanes of(double left, double right) noexcept { return { { left, right } }; }
    static Lanes all(double x) noexcept { return of(x, x); }
    double operator[](int c) const noexcept { return v[c]; }
    friend Lanes operator+(Lanes a, Lanes b) noexcept { return of(a.v[0] + b.v[0], a.v[1] + b.v[1]); }
    friend Lanes operator-(Lanes a, Lanes b) noexcept { return of(a.v[0] - b.v[0], a.v[1] - b.v[1]); }
    friend Lanes operator*(Lanes a, Lanes b) noexcept { return of(a.v[0] * b.v[0], a.v[1] * b.v[1]); }
    friend Lanes operator/(Lanes a, Lanes b) noexcept { return of(a.v[0] / b.v[0], a.v[1] / b.v[1]); }
    friend Lanes ifNonNegative(Lanes a, Lanes x, Lanes y) noexcept
    {
        return of(a.v[0] >= 0.0 ? x.v[0] : y.v[0], a.v[1] >= 0.0 ? x.v[1] : y.v[1]);
    }
    friend Lanes ifLess(Lanes a, Lanes b, Lanes x, Lanes y) noexcept
    {
        return of(a.v[0] < b.v[0] ? x.v[0] : y.v[0], a.v[1] < b.v[1] ? x.v[1] : y.v[1]);
    }
#endif
    friend Lanes min(Lanes a, Lanes b) noexcept { return ifLess(a, b, a, b); }
    friend Lanes max(Lanes a, Lanes b) noexcept { return ifLess(a, b, b, a); }
    friend Lanes abs(Lanes a) noexcept { return ifNonNegative(a, a, all(0.0) - a); }
};

template <typename Value>
Value broadcast(double x) noexcept;
template <>
double broadcast<double>(double x) noexcept
{
    return x;
}
template <>
Lanes broadcast<Lanes>(double x) noexcept
{
    return Lanes::all(x);
}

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

    for (int s = 0; s < n; ++s)
    {
        stage.branch0[s] = AllpassState { store(x0[s]), store(x0[s + 1]) };
        stage.branch1[s] = AllpassState { store(x1[s]), store(x1[s + 1]) };
    }
}

// Both channels of a section, held in registers over a run of samples and written back at
// its end; the same arithmetic as Biquad's own step. Reading and writing the Biquad's members
// on every step would put a store and a load into each recursion, because the compiler must
// assume the sample stores alias them.
struct SectionLanes
{
    explicit SectionLanes(const Biquad& b) noexcept
        : b0(Lanes::all(b.b0)), b1(Lanes::all(b.b1)), b2(Lanes::all(b.b2)), a1(Lanes::all(b.a1)),
          a2(Lanes::all(b.a2)), z1(Lanes::of(b.z1Left, b.z1Right)), z2(Lanes::of(b.z2Left, b.z2Right))
    {
    }

    Lanes run(Lanes x) noexcept
    {
        const Lanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void storeState(Biquad& b) const noexcept
    {
        b.z1Left = z1[0];
        b.z1Right = z1[1];
        b.z2Left = z2[0];
        b.z2Right = z2[1];
    }

    Lanes b0, b1, b2, a1, a2, z1, z2;
};

// The knee's constants, derived once per sub-block rather than per oversampled sample.
struct KneeShape
{
    explicit KneeShape(double k) noexcept
        : lower(1.0 - k), upper(1.0 + k), width(2.0 * k), inverseFourK(1.0 / (4.0 * k)),
          inverseTwelveK(1.0 / (12.0 * k))
    {
    }
    double lower, upper, width, inverseFourK, inverseTwelveK;
};

// The curve for a >= 0, written without branches so both channels can share instructions:
// below the knee t is 0 and the value is a; above it t is pinned at 2k, which puts a - k >= 1
// under the min.
template <typename Value>
Value kneeCurve(Value a, const KneeShape& shape) noexcept
{
    using std::max, std::min;
    const Value t =
        min(max(a - broadcast<Value>(shape.lower), broadcast<Value>(0.0)), broadcast<Value>(shape.width));
    return min(broadcast<Value>(1.0), a - t * t * broadcast<Value>(shape.inverseFourK));
}

// Its antiderivative for a >= 0: the quadratic and the knee's cubic correction up to 1 + k,
// then a straight line of slope 1.
template <typename Value>
Value kneeCurveIntegral(Value a, const KneeShape& shape) noexcept
{
    using std::max, std::min;
    const Value m = min(a, broadcast<Value>(shape.upper));
    const Value t = max(m - broadcast<Value>(shape.lower), broadcast<Value>(0.0));
    return broadcast<Value>(0.5) * m * m - t * t * t * broadcast<Value>(shape.inverseTwelveK) + (a - m);
}

// In its linear range the first-order antiderivative clipper averages neighbouring inputs, a
// half-sample average that costs 0.47 dB at 20 kHz at four times 48 kHz. One first-order lift
// before and one after the clipper (unity at DC, a pole at -(3 - 2 sqrt 2)) give that back, so
// whatever is not clipped passes flat.
constexpr double shaperGain = 1.17157287525381;
constexpr double shaperFeedback = 0.1715728752538099;

// Below this spacing of two clipper inputs the divided difference of the antiderivative loses
// its precision, so the curve is evaluated at the midpoint instead.
constexpr double midpointThreshold = 1e-6;

constexpr float defaults[QuorvelClip::numParameters] = { 0.5f, 1.0f, 0.35f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f };
constexpr const char* names[QuorvelClip::numParameters] = { "Input", "Ceiling", "Knee",   "Tilt", "Bias",
                                                            "Mix",   "Output",  "AutoGn", "Delta" };

bool isParameter(int index) noexcept
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelClip::numParameters);
}

// The exact inverse of a section normalised to a0 = 1: numerator and denominator swap roles.
// The cookbook shelves are minimum-phase, so the inverse is stable.
void invert(const Biquad& forward, Biquad& inverse) noexcept
{
    const double g = 1.0 / forward.b0;
    inverse.setCoefficients(g, forward.a1 * g, forward.a2 * g, forward.b1 * g, forward.b2 * g);
}

double gainFromNormalised(double v) noexcept { return dbToGain(48.0 * (v - 0.5)); }
} // namespace

void HalfbandStage::upsample(const StereoLanes* input, StereoLanes* output, int numInputs) noexcept
{
    auto x = [input](int j) { return load(input[j]); };
    runPaths(*this, numInputs, x, x, [output](int j, Lanes even, Lanes odd) {
        output[2 * j] = store(even);
        output[2 * j + 1] = store(odd);
    });
}

void HalfbandStage::downsample(const StereoLanes* input, StereoLanes* output, int numOutputs) noexcept
{
    if (numOutputs <= 0)
        return;
    // Path 1 sees each pair's odd sample one pair late: the held sample, then input 1, 3, ...
    const Lanes held = load(heldSample);
    runPaths(
        *this, numOutputs, [input](int j) { return load(input[2 * j]); },
        [input, held](int j) { return j == 0 ? held : load(input[2 * j - 1]); },
        [output](int j, Lanes y0, Lanes y1) { output[j] = store(Lanes::all(0.5) * (y0 + y1)); });
    heldSample = input[2 * numOutputs - 1];
}

void HalfbandStage::clear() noexcept
{
    for (int i = 0; i < numSections; ++i)
        branch0[i] = branch1[i] = AllpassState {};
    heldSample = StereoLanes {};
}

void Oversampler4x::clear() noexcept
{
    up1x.clear();
    up2x.clear();
    down4x.clear();
    down2x.clear();
}

QuorvelClip::QuorvelClip()
{
    std::copy(std::begin(defaults), std::end(defaults), parameters);
    resetState();
}

bool QuorvelClip::copyEffectName(char* dest)
{
    copyEffectText(dest, "QuorvelClip");
    return true;
}

float QuorvelClip::getParameterValue(int index) { return isParameter(index) ? parameters[index] : 0.0f; }

void QuorvelClip::setParameterValue(int index, float value)
{
    if (isParameter(index))
        parameters[index] = clampNormalised(value);
}

void QuorvelClip::copyParameterUnit(int index, char* dest)
{
    const bool decibels = index == input || index == ceiling || index == output;
    copyEffectText(dest, decibels ? "dB" : "");
}

void QuorvelClip::copyParameterName(int index, char* dest)
{
    if (isParameter(index))
        copyEffectText(dest, names[index]);
}

void QuorvelClip::formatParameterValue(int index, char* dest)
{
    if (! isParameter(index))
        return;
    const double v = parameters[index];
    switch (index)
    {
    case input:
    case output:
        printEffectText(dest, "%.1f", (v - 0.5) * 48.0);
        break;
    case ceiling:
        printEffectText(dest, "%.1f", 24.0 * v - 24.0);
        break;
    case knee:
    case tilt:
    case mix:
        printEffectText(dest, "%.0f%%", 100.0 * v);
        break;
    case bias:
        printEffectText(dest, "%+.0f%%", (v - 0.5) * 200.0);
        break;
    default:
        copyEffectText(dest, v >= 0.5 ? "On" : "Off");
        break;
    }
}

bool QuorvelClip::parseParameterText(int index, const char* text, float& value)
{
    if (! canParseParameterText(index))
        return false;
    float x = 0.0f;
    if (! tryParseFloat(text, x))
        return false;
    switch (index)
    {
    case input:
    case output:
        value = x / 48.0f + 0.5f;
        break;
    case ceiling:
        value = (x + 24.0f) / 24.0f;
        break;
    case bias:
        value = x / 200.0f + 0.5f;
        break;
    default:
        value = x / 100.0f;
        break;
    }
    return true;
}

bool QuorvelClip::canParseParameterText(int index)
{
    return isParameter(index) && index != autoGain && index != delta;
}

void QuorvelClip::resetState() noexcept
{
    oversampler.clear();
    emphasisHigh.clear();
    emphasisLow.clear();
    deemphasisLow.clear();
    deemphasisHigh.clear();
    for (int c = 0; c < 2; ++c)
    {
        dcInputPrevious[c] = 0.0;
        dcOutputPrevious[c] = 0.0;
        std::fill(std::begin(dryRing[c]), std::end(dryRing[c]), 0.0);
    }
    inputPower = 0.0;
    outputPower = 0.0;
    autoGainFactor = 1.0;
    previousClipInput = preClipSmootherState = postClipSmootherState = StereoLanes {};
    dryWritePosition = 0;
    designedOversampledRate = 0.0;
    designedTilt = -1.0;
    smoothingPrimed = false;
    shaveDb.store(0.0, std::memory_order_relaxed);
}

double QuorvelClip::softKneeClip(double x, double k) noexcept
{
    return std::copysign(kneeCurve(std::fabs(x), KneeShape(k)), x);
}

double QuorvelClip::clipAntiderivative(double x, double k) noexcept
{
    return kneeCurveIntegral(std::fabs(x), KneeShape(k));
}

void QuorvelClip::updateTiltFilters(double oversampledRate, double tiltAmount) noexcept
{
    if (oversampledRate == designedOversampledRate && std::fabs(tiltAmount - designedTilt) < 1e-9)
        return;
    designedOversampledRate = oversampledRate;
    designedTilt = tiltAmount;

    // Gentle shelves (q 0.45) tilt the spectrum into the clipper so highs clip earlier and lows
    // later; the inverses behind the clipper restore the balance of whatever was not clipped.
    cookbook::highShelf(emphasisHigh, 1400.0, 0.45, 4.5 * tiltAmount, oversampledRate);
    cookbook::lowShelf(emphasisLow, 280.0, 0.45, -4.5 * tiltAmount, oversampledRate);
    invert(emphasisHigh, deemphasisHigh);
    invert(emphasisLow, deemphasisLow);
}

void QuorvelClip::processOversampled(const StereoLanes* in, StereoLanes* out, int numFrames) noexcept
{
    const KneeShape shape(kneeWidth);
    const Lanes C = Lanes::all(ceilingGain);
    const Lanes inverseC = Lanes::all(1.0 / ceilingGain);
    const Lanes sP = Lanes::all(positiveScale), sN = Lanes::all(negativeScale);
    const Lanes inverseSP = Lanes::all(1.0 / positiveScale), inverseSN = Lanes::all(1.0 / negativeScale);
    const Lanes gain = Lanes::all(shaperGain), feedback = Lanes::all(shaperFeedback);
    const Lanes half = Lanes::all(0.5), one = Lanes::all(1.0), threshold = Lanes::all(midpointThreshold);

    Lanes preState = load(preClipSmootherState);
    Lanes postState = load(postClipSmootherState);
    Lanes previous = load(previousClipInput);
    Lanes peak = load(blockPeak);

    // The asymmetric curve is the unit curve scaled by sP above zero and by sN below; its
    // antiderivative scales by the square, which keeps it continuous and smooth through 0.
    // With no asymmetry both scales are exactly 1 and the scaling is left out, which changes
    // no bit of the result.
    auto antiderivative = [&](Lanes v, auto asymmetric) {
        if constexpr (decltype(asymmetric)::value)
        {
            const Lanes s = ifNonNegative(v, sP, sN);
            return s * s * kneeCurveIntegral(abs(v) * ifNonNegative(v, inverseSP, inverseSN), shape);
        }
        else
            return kneeCurveIntegral(abs(v), shape);
    };

    SectionLanes lowShelf(emphasisLow), highShelf(emphasisHigh);
    SectionLanes inverseLowShelf(deemphasisLow), inverseHighShelf(deemphasisHigh);

    // One pass of the clipper over `count` oversampled samples in place. The antiderivative at
    // the previous input is the one computed a step earlier, carried rather than evaluated twice.
    Lanes previousIntegral = antiderivative(previous, std::true_type {});
    auto clipSamples = [&](StereoLanes* samples, int count, auto asymmetric) {
        // Three passes over the samples, each holding only its own recursions in registers:
        // the emphasis and the pre-clip lift, the clipper and the post-clip lift, the inverse
        // emphasis. Every sample meets the same operations in the same order as in one pass.
        for (int i = 0; i < count; ++i)
        {
            const Lanes v = lowShelf.run(highShelf.run(load(samples[i])));
            const Lanes y = gain * v - feedback * preState;
            preState = y;
            const Lanes u = y * inverseC;
            peak = max(peak, abs(u));
            samples[i] = store(u);
        }
        for (int i = 0; i < count; ++i)
        {
            const Lanes u = load(samples[i]);
            // Nearly equal inputs would divide rounding noise by almost nothing: there the curve
            // at the midpoint is the limit of the divided difference.
            const Lanes d = u - previous;
            const Lanes m = half * (u + previous);
            Lanes atMidpoint;
            if constexpr (decltype(asymmetric)::value)
            {
                const Lanes sm = ifNonNegative(m, sP, sN);
                const Lanes curveAtM = kneeCurve(abs(m) * ifNonNegative(m, inverseSP, inverseSN), shape);
                atMidpoint = sm * ifNonNegative(m, curveAtM, Lanes::all(0.0) - curveAtM);
            }
            else
            {
                const Lanes curveAtM = kneeCurve(abs(m), shape);
                atMidpoint = ifNonNegative(m, curveAtM, Lanes::all(0.0) - curveAtM);
            }
            const Lanes spread = abs(d);
            const Lanes safeSpread = ifLess(spread, threshold, one, d);
            const Lanes integral = antiderivative(u, asymmetric);
            const Lanes divided = (integral - previousIntegral) / safeSpread;
            const Lanes f = ifLess(spread, threshold, atMidpoint, divided);
            previous = u;
            previousIntegral = integral;

            const Lanes z = gain * (f * C) - feedback * postState;
            postState = z;
            samples[i] = store(z);
        }
        for (int i = 0; i < count; ++i)
            samples[i] = store(inverseHighShelf.run(inverseLowShelf.run(load(samples[i]))));
    };
    const bool asymmetric = positiveScale != 1.0 || negativeScale != 1.0;

    Oversampler4x& os = oversampler;
    StereoLanes twice[2 * maxSubBlock];
    StereoLanes fourTimes[4 * maxSubBlock];
    // Longer runs than the scratch holds go through in pieces; the stages carry their state.
    for (int offset = 0; offset < numFrames; offset += maxSubBlock)
    {
        const int count = std::min(maxSubBlock, numFrames - offset);
        os.up1x.upsample(in + offset, twice, count);
        os.up2x.upsample(twice, fourTimes, 2 * count);
        if (asymmetric)
            clipSamples(fourTimes, 4 * count, std::true_type {});
        else
            clipSamples(fourTimes, 4 * count, std::false_type {});
        os.down4x.downsample(fourTimes, twice, 2 * count);
        os.down2x.downsample(twice, out + offset, count);
    }

    lowShelf.storeState(emphasisLow);
    highShelf.storeState(emphasisHigh);
    inverseLowShelf.storeState(deemphasisLow);
    inverseHighShelf.storeState(deemphasisHigh);
    preClipSmootherState = store(preState);
    postClipSmootherState = store(postState);
    previousClipInput = store(previous);
    blockPeak = store(peak);
}

template <typename Sample>
void QuorvelClip::processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    const double rate = usableSampleRate(sampleRate);

    if (! smoothingPrimed)
    {
        for (int i = 0; i < numParameters; ++i)
            smoothedValues[i] = parameters[i];
        smoothingPrimed = true;
    }

    const double powerCoefficient = std::exp(-1.0 / rate);
    const double autoGainCoefficient = std::exp(-1.0 / (0.25 * rate));
    // A first-order DC blocker with its corner near 5 Hz at every rate.
    const double dcPole = 1.0 - 10.0 * pi / rate;
    blockPeak = StereoLanes { { 1.0, 1.0 } };

    for (int start = 0; start < numSamples;)
    {
        const int n = std::min(maxSubBlock, numSamples - start);

        const double b = smoothingCoefficient(n, rate);
        for (int i = 0; i <= output; ++i)
        {
            const double t = parameters[i];
            double& s = smoothedValues[i];
            s = (s - t) * b + t;
            if (std::fabs(s - t) < 1e-6)
                s = t;
        }
        smoothedValues[autoGain] = parameters[autoGain];
        smoothedValues[delta] = parameters[delta];

        const double gIn = gainFromNormalised(smoothedValues[input]);
        const double gOut = gainFromNormalised(smoothedValues[output]);
        const double C = dbToGain(24.0 * smoothedValues[ceiling] - 24.0);
        const double wet = smoothedValues[mix];
        const double h = 2.0 * (smoothedValues[bias] - 0.5);
        ceilingGain = C;
        kneeWidth = std::max(std::min(smoothedValues[knee], 1.0), 0.001);
        positiveScale = 1.0 - 0.3 * std::max(h, 0.0);
        negativeScale = 1.0 - 0.3 * std::max(-h, 0.0);
        const bool autoGainOn = parameters[autoGain] >= 0.5f;
        const bool deltaOn = parameters[delta] >= 0.5f;

        updateTiltFilters(4.0 * rate, smoothedValues[tilt]);

        // Every input of the sub-block is read before any output is written, so processing in
        // place stays exact.
        StereoLanes frames[maxSubBlock];
        for (int i = 0; i < n; ++i)
        {
            frames[i].lane[0] = finiteOrZero(static_cast<double>(inputs[0][start + i])) * gIn;
            frames[i].lane[1] = finiteOrZero(static_cast<double>(inputs[1][start + i])) * gIn;
        }
        StereoLanes processed[maxSubBlock];
        processOversampled(frames, processed, n);

        for (int j = 0; j < n; ++j)
        {
            const int i = start + j;
            const double L = frames[j].lane[0];
            const double R = frames[j].lane[1];

            dryRing[0][dryWritePosition] = L;
            dryRing[1][dryWritePosition] = R;
            const int readPosition = wrapIndex(dryWritePosition - latencySamples, dryRingSize);
            const double dL = dryRing[0][readPosition];
            const double dR = dryRing[1][readPosition];
            dryWritePosition = wrapIndex(dryWritePosition + 1, dryRingSize);

            inputPower = (L * L + R * R) * (1.0 - powerCoefficient) / 2.0 + powerCoefficient * inputPower;

            double PL = processed[j].lane[0];
            double PR = processed[j].lane[1];

            if (h != 0.0)
            {
                const double yL = PL - dcInputPrevious[0] + dcPole * dcOutputPrevious[0];
                const double yR = PR - dcInputPrevious[1] + dcPole * dcOutputPrevious[1];
                dcInputPrevious[0] = PL;
                dcInputPrevious[1] = PR;
                dcOutputPrevious[0] = PL = yL;
                dcOutputPrevious[1] = PR = yR;
            }
            else
            {
                dcInputPrevious[0] = dcInputPrevious[1] = 0.0;
                dcOutputPrevious[0] = dcOutputPrevious[1] = 0.0;
            }

            outputPower = (PL * PL + PR * PR) * (1.0 - powerCoefficient) / 2.0 + powerCoefficient * outputPower;

            double target = 1.0;
            if (autoGainOn)
                target = std::clamp(std::sqrt((inputPower + 1e-12) / (outputPower + 1e-12)), 0.25, 4.0);
            autoGainFactor = (autoGainFactor - target) * autoGainCoefficient + target;

            const double wL = autoGainFactor * PL;
            const double wR = autoGainFactor * PR;

            double outL, outR;
            if (deltaOn)
            {
                outL = (dL - wL) * gOut;
                outR = (dR - wR) * gOut;
            }
            else
            {
                outL = std::clamp(((1.0 - wet) * dL + wet * wL) * gOut, -C, C);
                outR = std::clamp(((1.0 - wet) * dR + wet * wR) * gOut, -C, C);
            }
            outputs[0][i] = static_cast<Sample>(outL);
            outputs[1][i] = static_cast<Sample>(outR);
        }
        start += n;
    }

    shaveDb.store(20.0 * std::log10(std::max(blockPeak.lane[0], blockPeak.lane[1])), std::memory_order_relaxed);
}

void QuorvelClip::processFloatBlock(float** inputs, float** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

void QuorvelClip::processDoubleBlock(double** inputs, double** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}
} // namespace fx::QuorvelClip
