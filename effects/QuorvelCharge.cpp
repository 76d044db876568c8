#include "QuorvelCharge.h"

#include "BiquadDesign.h"
#include "EffectMath.h"
#include "EffectText.h"
#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace fx::QuorvelCharge
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fallbackRate = 44100.0;
constexpr int subBlockSize = 32;
// Below this the smoothing glide is inaudible and snaps to its target, so a settled value
// compares equal to its target and the coefficient caches stay valid.
constexpr double smoothingSnap = 1e-6;
// A character depth at or below this bypasses the sections entirely.
constexpr double characterBypass = 1e-9;
// ln(10) / 20: a gain of -g dB is exp(-g * this), far cheaper per sample than pow(10, -g / 20).
constexpr double nepersPerDecibel = 0.11512925464970228;

constexpr float defaults[QuorvelCharge::numParameters] = {
    0.5f, 0.0f, 0.3667f, 0.4444f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f,
};

constexpr const char* names[QuorvelCharge::numParameters] = {
    "Input", "Compres", "Attack", "Release", "Sat", "SatMode", "Charctr",
    "ChrMode", "DetHP", "Stereo", "SideChn", "SCGain", "Mix", "Output",
};

constexpr bool smoothed[QuorvelCharge::numParameters] = {
    true, true, false, false, true, false, true, false, false, false, false, true, true, true,
};

// The compression law along "Compres" (21 points): make-up (dB), threshold (dB), slope and
// knee width (dB). Threshold and make-up fall together, so louder settings stay level-matched.
constexpr double makeUpTable[21] = { -2.49136, -1.93653, -1.40121, -0.51981, 0.27942, 1.30027, 2.48035,
                                     3.51221,  4.58417,  5.19251,  5.992,    6.87624, 8.66732, 10.81364,
                                     12.52426, 14.01286, 16.48294, 20.02734, 24.11351, 30.81974, 37.4503 };
constexpr double thresholdTable[21] = { 10.0,      0.39253,   -5.66613,  -10.00224, -12.8239,  -15.45953, -17.8081,
                                        -20.03309, -22.21124, -23.9319,  -25.26986, -26.58097, -28.34781, -30.43528,
                                        -32.54405, -34.6998,  -38.10897, -42.87634, -48.19163, -56.34261, -63.9134 };
constexpr double slopeTable[21] = { 1.09428, 1.2,     1.02608, 0.93141, 0.91085, 0.90294, 0.89951,
                                    0.89722, 0.89529, 0.89385, 0.89261, 0.89114, 0.88879, 0.88543,
                                    0.88102, 0.87521, 0.86285, 0.84492, 0.83438, 0.83805, 0.85544 };
constexpr double kneeTable[21] = { 7.63066, 6.64166, 6.50142, 6.2688,  6.18926, 6.14555, 6.11964,
                                   6.09764, 6.07589, 6.05914, 6.0447,  6.02561, 5.99335, 5.94635,
                                   5.88355, 5.79624, 5.59128, 5.24331, 4.95749, 4.97032, 5.60104 };

// Envelope time constants in ms (11 points).
constexpr double attackTable[11] = { 0.4375, 0.54167, 0.54167, 0.5625,  0.60417, 0.66667,
                                     0.91667, 1.9375, 4.64583, 11.375, 21.72917 };
constexpr double releaseTable[11] = { 41.79167,  60.625,   87.70833, 115.77083, 150.1875, 187.6875,
                                      225.1875,  275.1875, 349.64583, 410.25,   465.25 };

// The rounded clipping curve per "SatMode" along "Sat" (11 points): exponent, drive, output
// scale and bias. The "Mild" bias makes the curve asymmetric for even harmonics.
struct SaturationTables
{
    double exponent[11];
    double drive[11];
    double scale[11];
    double bias[11];
};

constexpr SaturationTables saturationTables[3] = {
    { { 3.89186, 2.71313, 2.19488, 2.1166, 2.17886, 2.34277, 2.55072, 2.82741, 3.35277, 4.6868, 7.13635 },
      { 0.27068, 0.39081, 0.5097, 0.99507, 2.28602, 3.87095, 4.75429, 6.03434, 7.70325, 9.5908, 10.47139 },
      { 5.02682, 3.81555, 3.20535, 1.7926, 0.85548, 0.52049, 0.42387, 0.33944, 0.27359, 0.22584, 0.19736 },
      { 0.197199, 0.089553, 0.055171, 0.043504, 0.067722, 0.052031, 0.050565, 0.040349, 0.03073, 0.023255,
        0.019233 } },
    { { 2.42476, 2.22042, 2.11273, 2.0986, 2.14152, 3.99369, 5.38547, 6.27439, 6.79938, 7.11287, 7.30518 },
      { 0.47051, 0.66313, 1.10287, 1.93625, 3.66235, 10.35755, 13.01462, 16.01548, 19.75048, 24.43381, 30.29327 },
      { 2.88506, 2.29659, 1.54914, 0.98333, 0.56233, 0.21828, 0.18077, 0.15324, 0.13034, 0.11092, 0.09441 },
      {} },
    { { 1.39966, 1.29227, 1.27085, 1.32816, 1.45843, 1.85485, 2.41425, 2.54078, 2.08018, 1.53027, 1.3172 },
      { 0.85881, 1.23058, 1.88541, 3.03781, 4.85125, 7.98244, 12.97288, 25.89346, 72.46375, 256.37475, 500.0 },
      { 1.52138, 1.1937, 0.81363, 0.49194, 0.2832, 0.15166, 0.10591, 0.07789, 0.0595, 0.04616, 0.03593 },
      {} },
};

// Detector high-pass per "DetHP": corner (Hz) and the level compensation (dB before the
// division by 0.89) that keeps the threshold in place when the corner removes bass energy.
constexpr double detectorFrequency[3] = { 20.0, 100.0, 300.0 };
constexpr double detectorCompensation[3] = { 0.0, 1.3, 2.8 };

// Character voicings per "ChrMode" at full depth: low shelf, peak, high shelf.
struct Section
{
    double gainDb;
    double frequency;
    double q;
};

constexpr Section characterVoicings[3][3] = {
    { { 5.39312, 73.91, 0.95558 }, { -2.40806, 843.99, 0.3 }, { 2.1703, 8422.67, 1.17001 } },
    { { 5.92804, 57.0, 0.7218 }, { -3.02456, 323.66, 1.56527 }, { -5.49765, 3747.67, 0.70698 } },
    { { -1.3294, 500.0, 1.5 }, { 1.93422, 1257.26, 3.0 }, { 4.59196, 2443.9, 0.69077 } },
};

// The words of the four choices: "SatMode", "ChrMode", "DetHP", "Stereo".
constexpr const char* choiceWords[4][3] = {
    { "Mild", "Moderate", "Hot" },
    { "Fat", "Warm", "Bright" },
    { "Off", "100 Hz", "300 Hz" },
    { "Link", "Dual Mono", "M/S" },
};

enum StereoMode
{
    linked,
    dualMono,
    midSide
};

template <int intervals>
double lookUp(const double (&table)[intervals + 1], double v) noexcept
{
    if (v <= 0.0)
        return table[0];
    if (v >= 1.0)
        return table[intervals];
    const double x = intervals * v;
    const int i = static_cast<int>(x);
    return table[i] + (table[i + 1] - table[i]) * (x - i);
}

int choiceIndex(double v) noexcept
{
    return std::clamp(static_cast<int>(3.0 * v), 0, 2);
}

double timeCoefficient(double milliseconds, double rate) noexcept
{
    return milliseconds > 0.0 ? std::exp(-1.0 / (milliseconds / 1000.0 * rate)) : 0.0;
}

// The rounded clipping curve x / (1 + |x|^p)^(1/p) and the soft-knee gain computer (a softplus
// of the level above threshold in knee units, scaled by knee and slope) run as vector kernels
// over whole sub-blocks; see VectorKernels.h.

// One-pole ballistics in the dB domain: the attack coefficient while the reduction grows,
// the release coefficient while it shrinks.
typedef double Pair __attribute__((vector_size(16)));

// Both candidates are worked out and one is chosen: the envelope's recursion then waits only
// for a multiply, an add and the choice, not for the comparison and the coefficient's
// complement as well (the same values as choosing the coefficient first). `rest` is
// 1 - coefficient.
Pair follow(Pair envelope, Pair target, Pair attackCoefficient, Pair attackRest, Pair releaseCoefficient,
            Pair releaseRest) noexcept
{
    const Pair attacked = target * attackRest + envelope * attackCoefficient;
    const Pair released = target * releaseRest + envelope * releaseCoefficient;
    return target > envelope ? attacked : released;
}

bool isParameter(int index) noexcept
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelCharge::numParameters);
}

bool isDecibel(int index) noexcept
{
    return index == QuorvelCharge::input || index == QuorvelCharge::sideChainGain || index == QuorvelCharge::output;
}

bool isPosition(int index) noexcept
{
    return index == QuorvelCharge::compress || index == QuorvelCharge::attack || index == QuorvelCharge::release
        || index == QuorvelCharge::saturation || index == QuorvelCharge::character;
}

double decibelsOf(double v) noexcept { return (v - 0.5) * 40.0; }
double gainOf(double v) noexcept { return dbToGain(decibelsOf(v)); }
} // namespace

QuorvelCharge::QuorvelCharge()
{
    std::copy(std::begin(defaults), std::end(defaults), std::begin(parameters));
    ditherStateLeft = seedNoiseState();
    ditherStateRight = seedNoiseState();
}

bool QuorvelCharge::copyEffectName(char* dest)
{
    copyEffectText(dest, "QuorvelCharge");
    return true;
}

float QuorvelCharge::getParameterValue(int index)
{
    return isParameter(index) ? parameters[index] : 0.0f;
}

void QuorvelCharge::setParameterValue(int index, float value)
{
    if (isParameter(index))
        parameters[index] = clampNormalised(value);
}

void QuorvelCharge::copyParameterUnit(int index, char* dest)
{
    copyEffectText(dest, isDecibel(index) ? "dB" : "");
}

void QuorvelCharge::copyParameterName(int index, char* dest)
{
    if (isParameter(index))
        copyEffectText(dest, names[index]);
}

void QuorvelCharge::formatParameterValue(int index, char* dest)
{
    if (! isParameter(index))
        return;
    const double v = parameters[index];
    if (isDecibel(index))
        printEffectText(dest, "%.1f", decibelsOf(v));
    else if (isPosition(index))
        printEffectText(dest, "%.2f", 9.0 * v + 1.0);
    else if (index == mix)
        printEffectText(dest, "%.0f%%", 100.0 * v);
    else if (index == sideChain)
        copyEffectText(dest, v >= 0.5 ? "On" : "Off");
    else
    {
        const int list = index == saturationMode ? 0 : index == characterMode ? 1 : index == detectorHighPass ? 2 : 3;
        copyEffectText(dest, choiceWords[list][choiceIndex(v)]);
    }
}

bool QuorvelCharge::parseParameterText(int index, const char* text, float& value)
{
    float x = 0.0f;
    if (! tryParseFloat(text, x))
        return false;
    if (isDecibel(index))
        value = x / 40.0f + 0.5f;
    else if (isPosition(index))
        value = (x - 1.0f) / 9.0f;
    else if (index == mix)
        value = x / 100.0f;
    else
        return false;
    return true;
}

bool QuorvelCharge::canParseParameterText(int index)
{
    return isDecibel(index) || isPosition(index) || index == mix;
}

void QuorvelCharge::resetState() noexcept
{
    gainReductionLeftDb.store(0.0, std::memory_order_relaxed);
    gainReductionRightDb.store(0.0, std::memory_order_relaxed);
    detectorFilter.clear();
    for (auto& section : characterFilters)
        section.clear();
    smoothingPrimed = false;
}

void QuorvelCharge::updateCoefficients(double rate, int detectorVoicing, int characterVoicing, double characterDepth) noexcept
{
    // Keeps every corner below Nyquist at low rates, where the bilinear designs fold over.
    const double cap = 0.45 * rate;
    // The voicing tables have three entries; a caller outside the processing may pass anything.
    detectorVoicing = std::clamp(detectorVoicing, 0, 2);
    characterVoicing = std::clamp(characterVoicing, 0, 2);

    if (rate != designedSampleRate || detectorVoicing != designedDetectorMode)
    {
        // First-order high-pass by the bilinear transform with a prewarped corner.
        const double k = std::tan(pi * std::min(detectorFrequency[detectorVoicing], cap) / rate);
        const double b0 = 1.0 / (1.0 + k);
        detectorFilter.setCoefficients(b0, -b0, 0.0, (k - 1.0) / (k + 1.0), 0.0);
        designedDetectorMode = detectorVoicing;
        detectorLevelGain = std::pow(10.0, detectorCompensation[detectorVoicing] / 0.89 / 20.0);
    }

    if (rate == designedSampleRate && characterVoicing == designedCharacterMode && characterDepth == designedCharacter)
        return;

    if (characterDepth <= characterBypass)
    {
        for (auto& section : characterFilters)
            section.setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    }
    else
    {
        const Section* voicing = characterVoicings[characterVoicing];
        cookbook::lowShelf(characterFilters[0], std::min(voicing[0].frequency, cap), voicing[0].q,
                           characterDepth * voicing[0].gainDb, rate);
        cookbook::peak(characterFilters[1], std::min(voicing[1].frequency, cap), voicing[1].q,
                       characterDepth * voicing[1].gainDb, rate);
        cookbook::highShelf(characterFilters[2], std::min(voicing[2].frequency, cap), voicing[2].q,
                            characterDepth * voicing[2].gainDb, rate);
    }
    designedSampleRate = rate;
    designedCharacterMode = characterVoicing;
    designedCharacter = characterDepth;
}

template <typename Sample>
void QuorvelCharge::processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    // Any positive rate is taken as given; an unusable one works as 44100 Hz.
    const double rate = usableSampleRate(sampleRate, 0.0, fallbackRate);

    if (! smoothingPrimed)
    {
        std::copy(std::begin(parameters), std::end(parameters), std::begin(smoothedValues));
        smoothingPrimed = true;
    }
    if (numSamples <= 0)
        return;

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];

    const simd::KernelTable& vector = simd::kernels();
    double envelope1 = gainReductionLeftDb.load(std::memory_order_relaxed);
    double envelope2 = gainReductionRightDb.load(std::memory_order_relaxed);

    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        const int n = std::min(subBlockSize, numSamples - start);

        const double glide = remembered.glide(smoothingCoefficient, n, rate);
        for (int p = 0; p < numParameters; ++p)
        {
            const double target = parameters[p];
            if (! smoothed[p])
            {
                smoothedValues[p] = target;
                continue;
            }
            double s = (smoothedValues[p] - target) * glide + target;
            if (std::fabs(s - target) < smoothingSnap)
                s = target;
            smoothedValues[p] = s;
        }

        const double gIn = remembered.inputGain(gainOf, smoothedValues[input]);
        const double gSc = remembered.sideChainGain(gainOf, smoothedValues[sideChainGain]);
        const double gOut = remembered.outputGain(gainOf, smoothedValues[output]);
        const double m = smoothedValues[mix];
        const int satMode = choiceIndex(smoothedValues[saturationMode]);
        const int chrMode = choiceIndex(smoothedValues[characterMode]);
        const int detMode = choiceIndex(smoothedValues[detectorHighPass]);
        const int stereo = choiceIndex(smoothedValues[stereoMode]);
        const bool sideChainOn = smoothedValues[sideChain] >= 0.5;
        const double depth = smoothedValues[character];
        const bool characterOn = depth > characterBypass;

        updateCoefficients(rate, detMode, chrMode, depth);

        const double c = smoothedValues[compress];
        const double gM = remembered.makeUpGain([](double v) { return dbToGain(lookUp<20>(makeUpTable, v)); }, c);
        const double threshold = lookUp<20>(thresholdTable, c);
        const double slope = lookUp<20>(slopeTable, c);
        const double knee = lookUp<20>(kneeTable, c);

        const double cA = remembered.attack(
            [](double v, double r) { return timeCoefficient(lookUp<10>(attackTable, v), r); }, smoothedValues[attack], rate);
        const double cR = remembered.release(
            [](double v, double r) { return timeCoefficient(lookUp<10>(releaseTable, v), r); }, smoothedValues[release], rate);

        const SaturationTables& sat = saturationTables[satMode];
        const double satPosition = smoothedValues[saturation];
        const double exponent = lookUp<10>(sat.exponent, satPosition);
        const double inverseExponent = 1.0 / exponent;
        const double drive = lookUp<10>(sat.drive, satPosition);
        const double scale = lookUp<10>(sat.scale, satPosition);
        const double bias = lookUp<10>(sat.bias, satPosition);
        // The curve's value at the bias, from the same kernel, so silence stays exactly silent;
        // taken again only when the curve, the bias or the kernel set changes (one padded
        // register through the whole curve costs as much as a quarter of a sub-block).
        if (bias != biasCurve.bias || exponent != biasCurve.exponent || &vector != biasCurve.kernels)
        {
            biasCurve.offset = 0.0;
            vector.roundedClip(&bias, &biasCurve.offset, 1, exponent, inverseExponent);
            biasCurve.bias = bias;
            biasCurve.exponent = exponent;
            biasCurve.kernels = &vector;
        }
        const double offset = biasCurve.offset;

        const Sample* scL = sideChainOn ? inputs[2] : nullptr;
        const Sample* scR = sideChainOn ? inputs[3] : nullptr;

        // The sub-block runs in passes: the filters and the envelopes (recursive, so sample by
        // sample) in tight loops of their own, the exponentials and logarithms as vector kernels
        // over the whole sub-block. A sample's result does not depend on where in a sub-block
        // it falls. Every input of the sub-block is read before any output is written, so
        // processing in place stays exact.
        double dryA[subBlockSize], dryB[subBlockSize];
        double audio1[subBlockSize], audio2[subBlockSize];
        double level1[subBlockSize], level2[subBlockSize];
        std::uint32_t noiseLeft[subBlockSize], noiseRight[subBlockSize];
        {
            // The detector section is first order (b2 = a2 = 0): its second state only ever
            // holds zeros, and adding one changes at most the sign of a zero, which the
            // magnitudes below drop. Its step without that add waits for one add less from
            // one sample to the next.
            const double db0 = detectorFilter.b0, db1 = detectorFilter.b1, da1 = detectorFilter.a1;
            double stateL = detectorFilter.z1Left, stateR = detectorFilter.z1Right;
            for (int j = 0; j < n; ++j)
            {
                const int i = start + j;
                // Non-finite samples are processed as silence so a single NaN cannot poison the
                // envelopes and filter states for the life of the instance; tested after the
                // gain, which can carry a huge finite sample past the largest double. So are
                // samples beyond the largest float after the gain, which a double-precision
                // host can send: the envelopes would take thousands of decibels from one and
                // hold the output down long after their release.
                const double a = usableSampleOrZero(static_cast<double>(inL[i]) * gIn);
                const double b = usableSampleOrZero(static_cast<double>(inR[i]) * gIn);
                const double guardedA = noiseFloorGuard(a, ditherStateLeft);
                const double guardedB = noiseFloorGuard(b, ditherStateRight);
                dryA[j] = a;
                dryB[j] = b;

                double detectorL = guardedA, detectorR = guardedB;
                if (sideChainOn)
                {
                    detectorL = usableSampleOrZero(static_cast<double>(scL[i]) * gSc);
                    detectorR = usableSampleOrZero(static_cast<double>(scR[i]) * gSc);
                }
                const double filteredL = db0 * detectorL + stateL;
                const double filteredR = db0 * detectorR + stateR;
                stateL = db1 * detectorL - da1 * filteredL;
                stateR = db1 * detectorR - da1 * filteredR;
                const double yL = filteredL * detectorLevelGain;
                const double yR = filteredR * detectorLevelGain;

                if (stereo == midSide)
                {
                    audio1[j] = (guardedA + guardedB) / 2.0;
                    audio2[j] = (guardedA - guardedB) / 2.0;
                    level1[j] = std::fabs((yL + yR) / 2.0);
                    level2[j] = std::fabs((yL - yR) / 2.0);
                }
                else if (stereo == dualMono)
                {
                    audio1[j] = guardedA;
                    audio2[j] = guardedB;
                    level1[j] = std::fabs(yL);
                    level2[j] = std::fabs(yR);
                }
                else
                {
                    audio1[j] = guardedA;
                    audio2[j] = guardedB;
                    // Both channels see the same detector.
                    level1[j] = std::max(std::fabs(yL), std::fabs(yR));
                }

                noiseLeft[j] = nextNoise(ditherStateLeft);
                noiseRight[j] = nextNoise(ditherStateRight);
            }
            detectorFilter.z1Left = stateL;
            detectorFilter.z1Right = stateR;
        }

        double target1[subBlockSize], target2[subBlockSize];
        vector.softKneeReduction(level1, target1, n, threshold, knee, slope);
        if (stereo == linked)
            std::copy_n(target1, n, target2); // one evaluation serves both channels
        else
            vector.softKneeReduction(level2, target2, n, threshold, knee, slope);

        double gain1[subBlockSize], gain2[subBlockSize];
        {
            // The two envelopes as the two lanes of one register, so the choice between
            // attack and release is a selection: as a branch it follows the programme and
            // is mispredicted whenever the direction turns.
            const Pair attackC = { cA, cA }, releaseC = { cR, cR };
            const Pair attackRest = 1.0 - attackC, releaseRest = 1.0 - releaseC;
            Pair envelope = { envelope1, envelope2 };
            for (int j = 0; j < n; ++j)
            {
                const Pair target = { target1[j], target2[j] };
                envelope = follow(envelope, target, attackC, attackRest, releaseC, releaseRest);
                gain1[j] = envelope[0];
                gain2[j] = envelope[1];
            }
            envelope1 = envelope[0];
            envelope2 = envelope[1];
        }
        // Linked envelopes are equal, and equal arguments give equal values.
        vector.exponential(gain1, gain1, n, -nepersPerDecibel);
        if (stereo == linked)
            std::copy_n(gain1, n, gain2);
        else
            vector.exponential(gain2, gain2, n, -nepersPerDecibel);

        double wetL[subBlockSize], wetR[subBlockSize];
        for (int j = 0; j < n; ++j)
        {
            const double u1 = gain1[j] * gM * audio1[j];
            const double u2 = gain2[j] * gM * audio2[j];
            const double left = stereo == midSide ? u1 + u2 : u1;
            const double right = stereo == midSide ? u1 - u2 : u2;
            wetL[j] = drive * left + bias;
            wetR[j] = drive * right + bias;
        }
        vector.roundedClip(wetL, wetL, n, exponent, inverseExponent);
        vector.roundedClip(wetR, wetR, n, exponent, inverseExponent);
        for (int j = 0; j < n; ++j)
        {
            wetL[j] = (wetL[j] - offset) * scale;
            wetR[j] = (wetR[j] - offset) * scale;
        }

        if (characterOn)
        {
            Biquad* sections[3] = { &characterFilters[0], &characterFilters[1], &characterFilters[2] };
            vector.biquadCascade(sections, 3, wetL, wetR, n);
        }

        for (int j = 0; j < n; ++j)
        {
            double yOutL = (wetL[j] * m + dryA[j] * (1.0 - m)) * gOut;
            double yOutR = (wetR[j] * m + dryB[j] * (1.0 - m)) * gOut;
            if constexpr (std::is_same_v<Sample, float>)
            {
                yOutL = addFloatDither(yOutL, noiseLeft[j]);
                yOutR = addFloatDither(yOutR, noiseRight[j]);
            }
            outL[start + j] = static_cast<Sample>(yOutL);
            outR[start + j] = static_cast<Sample>(yOutR);
        }

        gainReductionLeftDb.store(envelope1, std::memory_order_relaxed);
        gainReductionRightDb.store(envelope2, std::memory_order_relaxed);
    }
}

void QuorvelCharge::processFloatBlock(float** inputs, float** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

void QuorvelCharge::processDoubleBlock(double** inputs, double** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}
} // namespace fx::QuorvelCharge
