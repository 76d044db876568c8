#include "QuorvelClip.h"

#include "BiquadDesign.h"
#include "EffectMath.h"
#include "EffectText.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

double runBranch(HalfbandStage::AllpassState* sections, const double* coefficients, double x) noexcept
{
    for (int i = 0; i < HalfbandStage::numSections; ++i)
    {
        auto& s = sections[i];
        const double y = coefficients[i] * (x - s.yPrevious) + s.xPrevious;
        s.xPrevious = x;
        s.yPrevious = y;
        x = y;
    }
    return x;
}

// First-order shaping around the clipper at the oversampled rate: unity at DC, a pole at
// -(3 - 2 sqrt 2).
constexpr double shaperGain = 1.17157287525381;
constexpr double shaperFeedback = 0.1715728752538099;

// Below this spacing of two clipper inputs the divided difference of the antiderivative loses
// its precision, so the curve is evaluated at the midpoint instead.
constexpr double midpointThreshold = 1e-6;

constexpr float defaults[QuorvelClip::numParameters] = { 0.5f, 1.0f, 0.35f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f };
constexpr const char* names[QuorvelClip::numParameters] = { "Input", "Ceiling", "Knee",   "Tilt", "Bias",
                                                            "Mix",   "Output",  "AutoGn", "Delta" };

bool isParameter(int index) noexcept { return static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelClip::numParameters); }

// Hosts can hand over anything; the clipper's filters are designed for rates of 8 kHz and up.
double usableRate(float sampleRate) noexcept
{
    const double rate = sampleRate;
    return std::isfinite(rate) && rate >= 8000.0 ? rate : 48000.0;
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

std::pair<double, double> HalfbandStage::upsample(double x) noexcept
{
    const double even = runBranch(branch0, tableA, x);
    const double odd = runBranch(branch1, tableB, x);
    return { even, odd };
}

double HalfbandStage::downsample(double a, double b) noexcept
{
    const double y0 = runBranch(branch0, tableA, a);
    const double y1 = runBranch(branch1, tableB, heldSample);
    heldSample = b;
    return 0.5 * (y0 + y1);
}

void HalfbandStage::clear() noexcept
{
    for (int i = 0; i < numSections; ++i)
        branch0[i] = branch1[i] = AllpassState {};
    heldSample = 0.0;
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
    std::copy(std::begin(defaults), std::end(defaults), targets);
    resetState();
}

bool QuorvelClip::copyEffectName(char* dest)
{
    copyEffectText(dest, "QuorvelClip");
    return true;
}

float QuorvelClip::getParameterValue(int index) { return isParameter(index) ? targets[index] : 0.0f; }

void QuorvelClip::setParameterValue(int index, float value)
{
    if (isParameter(index))
        targets[index] = clampNormalised(value);
}

void QuorvelClip::copyParameterUnit(int index, char* dest)
{
    const bool decibels = index == inputIndex || index == ceilingIndex || index == outputIndex;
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
    const double v = targets[index];
    switch (index)
    {
    case inputIndex:
    case outputIndex:
        printEffectText(dest, "%.1f", (v - 0.5) * 48.0);
        break;
    case ceilingIndex:
        printEffectText(dest, "%.1f", 24.0 * v - 24.0);
        break;
    case kneeIndex:
    case tiltIndex:
    case mixIndex:
        printEffectText(dest, "%.0f%%", 100.0 * v);
        break;
    case biasIndex:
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
    case inputIndex:
    case outputIndex:
        value = x / 48.0f + 0.5f;
        break;
    case ceilingIndex:
        value = (x + 24.0f) / 24.0f;
        break;
    case biasIndex:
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
    return isParameter(index) && index != autoGainIndex && index != deltaIndex;
}

void QuorvelClip::resetState() noexcept
{
    for (auto& o : oversamplers)
        o.clear();
    emphasisHigh.clear();
    emphasisLow.clear();
    deemphasisLow.clear();
    deemphasisHigh.clear();
    for (int c = 0; c < 2; ++c)
    {
        previousClipInput[c] = 0.0;
        preClipSmootherState[c] = 0.0;
        postClipSmootherState[c] = 0.0;
        dcInputPrevious[c] = 0.0;
        dcOutputPrevious[c] = 0.0;
        std::fill(std::begin(dryRing[c]), std::end(dryRing[c]), 0.0);
    }
    inputPower = 0.0;
    outputPower = 0.0;
    autoGain = 1.0;
    dryWritePosition = 0;
    designedOversampledRate = 0.0;
    designedTilt = -1.0;
    smoothingPrimed = false;
    shaveDb.store(0.0, std::memory_order_relaxed);
}

double QuorvelClip::softKneeClip(double x, double k) noexcept
{
    const double a = std::fabs(x);
    double value = 1.0;
    if (a <= 1.0 - k)
        value = a;
    else if (a < 1.0 + k)
        value = a - (a - (1.0 - k)) * (a - (1.0 - k)) / (4.0 * k);
    return std::copysign(std::min(1.0, value), x);
}

double QuorvelClip::clipAntiderivative(double x, double k) noexcept
{
    const double a = std::fabs(x);
    if (a <= 1.0 - k)
        return 0.5 * a * a;
    if (a < 1.0 + k)
    {
        const double d = a - (1.0 - k);
        return 0.5 * a * a - d * d * d / (12.0 * k);
    }
    return 0.5 * (1.0 + k) * (1.0 + k) - (2.0 / 3.0) * k * k - (1.0 + k) + a;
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

double QuorvelClip::processOversampled(double x, int channel) noexcept
{
    Oversampler4x& os = oversamplers[channel];
    const bool left = channel == 0;
    const double C = ceilingGain;
    const double k = kneeWidth;
    const double sP = positiveScale;
    const double sN = negativeScale;

    // The asymmetric curve is the unit curve scaled by sP above zero and by sN below; its
    // antiderivative scales by the square, which keeps it continuous and smooth through 0.
    auto scaled = [&](double v) { return v >= 0.0 ? sP : sN; };
    auto antiderivative = [&](double v) {
        const double s = scaled(v);
        return s * s * clipAntiderivative(v / s, k);
    };

    double& previous = previousClipInput[channel];
    double& preState = preClipSmootherState[channel];
    double& postState = postClipSmootherState[channel];

    auto clipOne = [&](double s) {
        double v = left ? emphasisHigh.processLeft(s) : emphasisHigh.processRight(s);
        v = left ? emphasisLow.processLeft(v) : emphasisLow.processRight(v);

        const double y = shaperGain * v - shaperFeedback * preState;
        preState = y;

        const double u = y * (1.0 / C);
        blockPeak = std::max(blockPeak, std::fabs(u));

        double f;
        if (std::fabs(u - previous) < midpointThreshold)
        {
            const double m = 0.5 * (u + previous);
            const double sm = scaled(m);
            f = sm * softKneeClip(m / sm, k);
        }
        else
        {
            f = (antiderivative(u) - antiderivative(previous)) / (u - previous);
        }
        previous = u;

        const double z = shaperGain * (f * C) - shaperFeedback * postState;
        postState = z;

        double r = left ? deemphasisLow.processLeft(z) : deemphasisLow.processRight(z);
        return left ? deemphasisHigh.processLeft(r) : deemphasisHigh.processRight(r);
    };

    const auto [e, o] = os.up1x.upsample(x);
    const auto [s0, s1] = os.up2x.upsample(e);
    const auto [s2, s3] = os.up2x.upsample(o);

    const double r0 = clipOne(s0);
    const double r1 = clipOne(s1);
    const double r2 = clipOne(s2);
    const double r3 = clipOne(s3);

    const double q0 = os.down4x.downsample(r0, r1);
    const double q1 = os.down4x.downsample(r2, r3);
    return os.down2x.downsample(q0, q1);
}

template <typename Sample>
void QuorvelClip::processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    const double rate = usableRate(sampleRate);

    if (! smoothingPrimed)
    {
        for (int i = 0; i < numParameters; ++i)
            smoothedValues[i] = targets[i];
        smoothingPrimed = true;
    }

    const double powerCoefficient = std::exp(-1.0 / rate);
    const double autoGainCoefficient = std::exp(-1.0 / (0.25 * rate));
    // A first-order DC blocker with its corner near 5 Hz at every rate.
    const double dcPole = 1.0 - 10.0 * pi / rate;
    blockPeak = 1.0;

    for (int start = 0; start < numSamples;)
    {
        const int n = std::min(32, numSamples - start);

        const double b = smoothingCoefficient(n, rate);
        for (int i = 0; i <= outputIndex; ++i)
        {
            const double t = targets[i];
            double& s = smoothedValues[i];
            s = (s - t) * b + t;
            if (std::fabs(s - t) < 1e-6)
                s = t;
        }
        smoothedValues[autoGainIndex] = targets[autoGainIndex];
        smoothedValues[deltaIndex] = targets[deltaIndex];

        const double gIn = gainFromNormalised(smoothedValues[inputIndex]);
        const double gOut = gainFromNormalised(smoothedValues[outputIndex]);
        const double C = dbToGain(24.0 * smoothedValues[ceilingIndex] - 24.0);
        const double wet = smoothedValues[mixIndex];
        const double h = 2.0 * (smoothedValues[biasIndex] - 0.5);
        ceilingGain = C;
        kneeWidth = std::max(std::min(smoothedValues[kneeIndex], 1.0), 0.001);
        positiveScale = 1.0 - 0.3 * std::max(h, 0.0);
        negativeScale = 1.0 - 0.3 * std::max(-h, 0.0);
        const bool autoGainOn = targets[autoGainIndex] >= 0.5f;
        const bool deltaOn = targets[deltaIndex] >= 0.5f;

        updateTiltFilters(4.0 * rate, smoothedValues[tiltIndex]);

        for (int i = start; i < start + n; ++i)
        {
            const double L = finiteOrZero(static_cast<double>(inputs[0][i])) * gIn;
            const double R = finiteOrZero(static_cast<double>(inputs[1][i])) * gIn;

            dryRing[0][dryWritePosition] = L;
            dryRing[1][dryWritePosition] = R;
            const int readPosition = wrapIndex(dryWritePosition - latencySamples, dryRingSize);
            const double dL = dryRing[0][readPosition];
            const double dR = dryRing[1][readPosition];
            dryWritePosition = wrapIndex(dryWritePosition + 1, dryRingSize);

            inputPower = (L * L + R * R) * (1.0 - powerCoefficient) / 2.0 + powerCoefficient * inputPower;

            double PL = processOversampled(L, 0);
            double PR = processOversampled(R, 1);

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
            autoGain = (autoGain - target) * autoGainCoefficient + target;

            const double wL = autoGain * PL;
            const double wR = autoGain * PR;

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

    shaveDb.store(20.0 * std::log10(blockPeak), std::memory_order_relaxed);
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
