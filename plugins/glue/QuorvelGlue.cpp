#include "QuorvelGlue.h"

#include "EffectMath.h"
#include "EffectText.h"
#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace fx
{
namespace QuorvelGlue
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// ln(10) / 20: a gain of -g dB is exp(-g * this).
constexpr double kNepersPerDecibel = 0.11512925464970228;
// Frames per pass of the block loop.
constexpr int kSubBlock = 32;
constexpr int numParameters = QuorvelGlue::numParameters;

const char* const kNames[numParameters] = { "Threshold", "Ratio",   "Attack",  "Release", "Makeup",
                                            "Range",     "Dry/Wet", "SideChn", "SC HPF",  "SoftClip" };
const char* const kUnits[numParameters] = { "dB", ":1", "ms", "s", "dB", "dB", "", "", "Hz", "" };

bool isParameter(int index) { return static_cast<unsigned>(index) < static_cast<unsigned>(numParameters); }

// The three ratios are bands of one continuous parameter; the stored value is compared in
// single precision, as the host delivers it.
float ratioOf(float v) { return v < 0.33f ? 2.0f : (v < 0.67f ? 4.0f : 10.0f); }
bool isAutoRelease(float v) { return v >= 0.9f; }
bool isOn(float v) { return v >= 0.5f; }

// One-pole coefficient for a time constant; a zero or negative time means no smoothing.
double timeCoefficient(double seconds, double rate)
{
    return seconds > 0.0 ? std::exp(-1.0 / (seconds * rate)) : 0.0;
}

// Soft-knee static curve with a 6 dB knee centred on the threshold: the quadratic blends the
// unity line into the ratio line with matching value and slope at both knee edges.
double targetReductionDb(double levelDb, double thresholdDb, double ratio)
{
    const double overshoot = levelDb - thresholdDb;
    if (2.0 * overshoot < -6.0)
        return 0.0;

    double outputDb = 0.0;
    if (std::fabs(2.0 * overshoot) <= 6.0)
    {
        const double intoKnee = overshoot + 3.0;
        outputDb = levelDb + (1.0 / ratio - 1.0) * intoKnee * intoKnee / 12.0;
    }
    else
    {
        outputDb = thresholdDb + overshoot / ratio;
    }
    return std::max(0.0, levelDb - outputDb);
}

// Values below 0.5 pass untouched; above, a tanh shoulder that meets the straight line at 0.5
// with slope 1 and saturates at full scale, so the transfer curve stays continuous and
// monotonic (tanh of the value itself would fold 0.5 back below 0.49).
double softClipSample(double y)
{
    const double magnitude = std::fabs(y);
    if (magnitude < 0.5)
        return y;
    return std::copysign(0.5 + 0.5 * std::tanh((magnitude - 0.5) / 0.5), y);
}
} // namespace

QuorvelGlue::QuorvelGlue()
    : parameters { 0.5f, 0.0f, 0.3f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 0.2f, 0.0f }
{
    ditherStateLeft = seedNoiseState();
    ditherStateRight = seedNoiseState();
}

bool QuorvelGlue::copyEffectName(char* dest)
{
    copyEffectText(dest, "QuorvelGlue");
    return true;
}

void QuorvelGlue::processFloatBlock(float** inputs, float** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

void QuorvelGlue::processDoubleBlock(double** inputs, double** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

float QuorvelGlue::getParameterValue(int index)
{
    return isParameter(index) ? parameters[index] : 0.0f;
}

void QuorvelGlue::setParameterValue(int index, float value)
{
    // Values are kept unclamped, so nothing else would stop a NaN or an infinity: one in the
    // threshold or the range would turn the envelope into NaN, and with no reset the instance
    // would stay silent or broken for good. Such a value is ignored; the last usable one stays.
    if (isParameter(index) && std::isfinite(value))
        parameters[index] = value;
}

void QuorvelGlue::copyParameterUnit(int index, char* dest)
{
    if (isParameter(index))
        copyEffectText(dest, kUnits[index]);
}

void QuorvelGlue::copyParameterName(int index, char* dest)
{
    if (isParameter(index))
        copyEffectText(dest, kNames[index]);
}

void QuorvelGlue::formatParameterValue(int index, char* dest)
{
    if (! isParameter(index))
        return;

    const float v = parameters[index];
    float shown = 0.0f;
    switch (index)
    {
        case threshold: shown = (v - 1.0f) * 40.0f; break;
        case ratio: shown = ratioOf(v); break;
        case attack: shown = std::pow(1000.0f, v) * 0.03f; break;
        case release:
            if (isAutoRelease(v))
            {
                copyEffectText(dest, "Auto");
                return;
            }
            shown = std::pow(12.0f, v / 0.9f) * 0.1f;
            break;
        case makeup: shown = v * 24.0f; break;
        case range: shown = v * 60.0f; break;
        case dryWet: shown = v; break;
        case sideChainHighPass: shown = std::pow(25.0f, v) * 20.0f; break;
        default: copyEffectText(dest, isOn(v) ? "On" : "Off"); return;
    }
    printEffectText(dest, "%8.4f", static_cast<double>(shown));
}

bool QuorvelGlue::parseParameterText(int index, const char* text, float& value)
{
    float n = 0.0f;
    if (! isParameter(index) || ! tryParseFloat(text, n))
        return false;

    switch (index)
    {
        case threshold: value = n / 40.0f + 1.0f; break;
        // A typed ratio selects the band of the nearest ratio (nearest on a log scale, as ratios
        // are), stored at the band's knob position, so "2" reads back as 2:1.
        case ratio: value = n < std::sqrt(8.0f) ? 0.0f : (n < std::sqrt(40.0f) ? 0.5f : 1.0f); break;
        case attack: value = n > 0.0f ? std::log(n / 0.03f) / std::log(1000.0f) : n; break;
        case release: value = n > 0.0f ? std::log(n / 0.1f) / std::log(12.0f) * 0.9f : n; break;
        case makeup: value = n / 24.0f; break;
        case range: value = n / 60.0f; break;
        case sideChainHighPass: value = n > 0.0f ? std::log(n / 20.0f) / std::log(25.0f) : n; break;
        default: value = n; break;
    }
    return true;
}

bool QuorvelGlue::canParseParameterText(int index)
{
    return isParameter(index);
}

template <typename Sample>
void QuorvelGlue::processSamples(Sample** inputs, Sample** outputs, int numSamples)
{
    if (numSamples <= 0)
        return;

    // Below 8 kHz (an unprepared rate of 0 included) the time constants would be meaningless.
    const double rate = usableSampleRate(sampleRate);

    const float* const v = parameters;
    const double thresholdDb = (static_cast<double>(v[threshold]) - 1.0) * 40.0;
    const double ratioValue = ratioOf(v[ratio]);
    const double attackSeconds = std::pow(1000.0, static_cast<double>(v[attack])) * 0.03e-3;
    const bool autoRelease = isAutoRelease(v[release]);
    const double releaseSeconds = std::pow(12.0, static_cast<double>(v[release]) / 0.9) * 0.1;
    const double makeupGain = dbToGain(static_cast<double>(v[makeup]) * 24.0);
    const double rangeDb = static_cast<double>(v[range]) * 60.0;
    const double wet = v[dryWet];
    const bool listenToSideChain = isOn(v[sideChain]);
    const bool clip = isOn(v[softClip]);
    const double cornerHz = std::pow(25.0, static_cast<double>(v[sideChainHighPass])) * 20.0;

    const double attackCoefficient = timeCoefficient(attackSeconds, rate);
    // Under automatic release the main envelope lets go quickly and the slow envelope, which
    // has followed the programme's longer-term reduction, decides how long the reduction holds.
    const double fastCoefficient = timeCoefficient(0.03, rate);
    const double releaseCoefficient = autoRelease ? fastCoefficient : timeCoefficient(releaseSeconds, rate);
    const double slowFallCoefficient = timeCoefficient(0.4, rate);
    const double slowRiseCoefficient = timeCoefficient(2.0, rate);
    const double highPassCoefficient = std::exp(-2.0 * kPi * cornerHz / rate);

    const double wetGain = makeupGain * wet;
    const double dryGain = 1.0 - wet;

    double envelopeDb = gainReductionDb.load(std::memory_order_relaxed);
    const simd::KernelTable& vector = simd::kernels();

    // Sub-blocks run in passes: the inputs and the detector filter, the detector's decibels
    // (a vector kernel), the envelopes (recursive, sample by sample), the gains (a vector
    // kernel), then the output. Every input of a sub-block is read before any output of it is
    // written, so in-place is exact.
    for (int start = 0; start < numSamples; start += kSubBlock)
    {
        const int n = std::min(kSubBlock, numSamples - start);
        double xL[kSubBlock], xR[kSubBlock], level[kSubBlock];
        std::uint32_t noiseL[kSubBlock], noiseR[kSubBlock];
        for (int j = 0; j < n; ++j)
        {
            const int i = start + j;
            // Unusable host samples (non-finite, or beyond the largest float: the detector would
            // take thousands of decibels from one and hold the bus down long after its release)
            // enter as silence, on the side chain too.
            const double a = noiseFloorGuard(usableSampleOrZero(static_cast<double>(inputs[0][i])), ditherStateLeft);
            const double b = noiseFloorGuard(usableSampleOrZero(static_cast<double>(inputs[1][i])), ditherStateRight);
            xL[j] = a;
            xR[j] = b;
            double dL = a;
            double dR = b;
            if (listenToSideChain)
            {
                dL = usableSampleOrZero(static_cast<double>(inputs[2][i]));
                dR = usableSampleOrZero(static_cast<double>(inputs[3][i]));
            }

            // First-order high-pass as the input minus a one-pole low-pass of it (the old
            // state), so the detector ignores the low end that would otherwise pump the bus.
            const double hL = dL - detectorStateLeft;
            const double hR = dR - detectorStateRight;
            detectorStateLeft = (1.0 - highPassCoefficient) * hL + detectorStateLeft;
            detectorStateRight = (1.0 - highPassCoefficient) * hR + detectorStateRight;

            // One linked detector keeps the stereo image steady under reduction.
            level[j] = std::max(std::fabs(hL), std::fabs(hR)) + 1e-30;

            // The noise states step once per frame; the float dither uses the stepped state.
            noiseL[j] = nextNoise(ditherStateLeft);
            noiseR[j] = nextNoise(ditherStateRight);
        }

        double levelDb[kSubBlock];
        vector.decibels(level, levelDb, n);

        double applied[kSubBlock];
        for (int j = 0; j < n; ++j)
        {
            const double target = std::min(rangeDb, targetReductionDb(levelDb[j], thresholdDb, ratioValue));

            const double c = target > envelopeDb ? attackCoefficient : releaseCoefficient;
            envelopeDb = (1.0 - c) * target + envelopeDb * c;

            double appliedDb = envelopeDb;
            if (autoRelease)
            {
                const double c2 = target > autoReleaseDb ? slowRiseCoefficient : slowFallCoefficient;
                autoReleaseDb = (1.0 - c2) * target + autoReleaseDb * c2;
                appliedDb = std::max(autoReleaseDb, envelopeDb);
            }
            else
            {
                autoReleaseDb *= slowFallCoefficient;
            }
            applied[j] = appliedDb;
        }

        double gain[kSubBlock];
        vector.exponential(applied, gain, n, -kNepersPerDecibel);

        for (int j = 0; j < n; ++j)
        {
            const double g = gain[j];
            double yL = g * xL[j] * wetGain + xL[j] * dryGain;
            double yR = g * xR[j] * wetGain + xR[j] * dryGain;
            if (clip)
            {
                yL = softClipSample(yL);
                yR = softClipSample(yR);
            }
            if constexpr (std::is_same_v<Sample, float>)
            {
                yL = addFloatDither(yL, noiseL[j]);
                yR = addFloatDither(yR, noiseR[j]);
            }
            outputs[0][start + j] = static_cast<Sample>(yL);
            outputs[1][start + j] = static_cast<Sample>(yR);
        }
    }

    gainReductionDb.store(envelopeDb, std::memory_order_relaxed);
}
} // namespace QuorvelGlue
} // namespace fx
