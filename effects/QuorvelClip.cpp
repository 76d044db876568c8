/*
 * Implements the clipper's parameter handling and its block processing. Each block is split into
 * sub-blocks of at most 32 frames. For each sub-block, the continuous parameters glide toward
 * their targets, gains and bias scales are derived from them, the emphasis shelves are redesigned
 * if tilt or rate moved, and the gained frames go through the four-times path. A per-frame loop
 * then applies the optional DC blocker, the power-matching glide, the latency-aligned dry mix or
 * delta, the output gain and the ceiling clamp. Running states are copied into locals for each
 * sub-block and written back after it.
 */
#include "QuorvelClip.h"

#include "BiquadDesign.h"
#include "EffectMath.h"
#include "EffectText.h"
#include "VectorKernels.h"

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

constexpr float defaults[QuorvelClip::numParameters] = { 0.5f, 1.0f, 0.35f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f };
constexpr const char* names[QuorvelClip::numParameters] = { "Input", "Ceiling", "Knee",   "Tilt", "Bias",
                                                            "Mix",   "Output",  "AutoGn", "Delta" };

bool isParameter(int index) noexcept
{
    // A negative index wraps to a huge unsigned value, so this one comparison rejects both
    // negative and too-large indexes.
    return static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelClip::numParameters);
}

// The exact inverse of a section normalised to a0 = 1: numerator and denominator swap roles.
// The cookbook shelves are minimum-phase, so the inverse is stable.
void invert(const Biquad& forward, Biquad& inverse) noexcept
{
    // Dividing every coefficient by the forward b0 keeps the inverse's leading denominator
    // coefficient at 1.
    const double g = 1.0 / forward.b0;
    inverse.setCoefficients(g, forward.a1 * g, forward.a2 * g, forward.b1 * g, forward.b2 * g);
}

// Maps 0..1 to -24..+24 dB; 0.5 gives unity and 1.0 gives +24 dB, about 15.85.
double gainFromNormalised(double v) noexcept { return dbToGain(48.0 * (v - 0.5)); }

// The double specialisation is the scalar case, where one value is its own broadcast.
template <typename Value>
Value broadcast(double x) noexcept;
template <>
double broadcast<double>(double x) noexcept
{
    return x;
}

#include "ClipCurve.inl"
} // namespace

// The four-times path of each instruction set (ClipOversampled.cpp).
namespace baseline
{
void processOversampled(OversampledPath& path, const StereoLanes* in, StereoLanes* out, int numFrames) noexcept;
}
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
namespace avx2
{
void processOversampled(OversampledPath& path, const StereoLanes* in, StereoLanes* out, int numFrames) noexcept;
}
#endif

// AVX2 runs only when it was built in and the runtime kernel table reports it; every other case
// falls back to the baseline copy.
void processOversampled(OversampledPath& path, const StereoLanes* in, StereoLanes* out, int numFrames) noexcept
{
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    if (simd::kernels().instructionSet == simd::InstructionSet::avx2)
    {
        avx2::processOversampled(path, in, out, numFrames);
        return;
    }
#endif
    baseline::processOversampled(path, in, out, numFrames);
}

// Both allpass chains and the held odd sample return to silence, so the next call starts with no
// filter memory.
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

// resetState leaves smoothing unprimed, so the first block starts the smoothed values at these
// defaults instead of gliding from zero.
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

// Out-of-range indexes read as 0 rather than touching memory past the array.
float QuorvelClip::getParameterValue(int index) { return isParameter(index) ? parameters[index] : 0.0f; }

void QuorvelClip::setParameterValue(int index, float value)
{
    if (isParameter(index))
        parameters[index] = clampNormalised(value);
}

void QuorvelClip::copyParameterUnit(int index, char* dest)
{
    // Only the three gain controls carry a unit; every other index, including invalid ones, gets
    // an empty string.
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
        // Example: 0.75 shows as 12.0 dB and 0.25 as -12.0 dB.
        printEffectText(dest, "%.1f", (v - 0.5) * 48.0);
        break;
    case ceiling:
        // The ceiling spans -24..0 dB; 0.5 shows -12.0.
        printEffectText(dest, "%.1f", 24.0 * v - 24.0);
        break;
    case knee:
    case tilt:
    case mix:
        // Example: a knee of 0.35 shows as 35%.
        printEffectText(dest, "%.0f%%", 100.0 * v);
        break;
    case bias:
        // The sign is always printed; 0.25 shows -50% and 0.75 shows +50%.
        printEffectText(dest, "%+.0f%%", (v - 0.5) * 200.0);
        break;
    default:
        // Reached by AutoGn and Delta, which read as on from 0.5 up, the same threshold processing
        // uses.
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
        // This inverts the display formula: typing 12 gives 0.75.
        value = x / 48.0f + 0.5f;
        break;
    case ceiling:
        value = (x + 24.0f) / 24.0f;
        break;
    case bias:
        value = x / 200.0f + 0.5f;
        break;
    default:
        // Knee, tilt and mix come from percent, so typing 35 gives 0.35.
        value = x / 100.0f;
        break;
    }
    return true;
}

bool QuorvelClip::canParseParameterText(int index)
{
    // The two toggles only have On/Off text, so they accept no typed number.
    return isParameter(index) && index != autoGain && index != delta;
}

void QuorvelClip::resetState() noexcept
{
    path.oversampler.clear();
    path.emphasisHigh.clear();
    path.emphasisLow.clear();
    path.deemphasisLow.clear();
    path.deemphasisHigh.clear();
    for (auto& history : path.emphasisHistory)
        history = OversampledPath::SectionHistory {};
    // Both the sections and their saved histories are zero at this point, so they agree and the
    // history can stay marked valid.
    path.emphasisHistoryValid = true;
    for (int c = 0; c < 2; ++c)
    {
        dcInputPrevious[c] = 0.0;
        dcOutputPrevious[c] = 0.0;
        std::fill(std::begin(dryRing[c]), std::end(dryRing[c]), 0.0);
    }
    inputPower = 0.0;
    outputPower = 0.0;
    autoGainFactor = 1.0;
    path.previousClipInput = path.preClipSmootherState = path.postClipSmootherState = StereoLanes {};
    dryWritePosition = 0;
    // Impossible design keys force updateTiltFilters to redesign on the next block.
    designedOversampledRate = 0.0;
    designedTilt = -1.0;
    smoothingPrimed = false;
    shaveDb.store(0.0, std::memory_order_relaxed);
}

double QuorvelClip::softKneeClip(double x, double k) noexcept
{
    // The curve is applied to the magnitude and the sign is restored afterwards, which makes the
    // clip odd in x.
    return std::copysign(kneeCurve(std::fabs(x), KneeShape(k)), x);
}

double QuorvelClip::clipAntiderivative(double x, double k) noexcept
{
    // The antiderivative of an odd curve is even, so the magnitude alone decides it.
    return kneeCurveIntegral(std::fabs(x), KneeShape(k));
}

void QuorvelClip::updateTiltFilters(double oversampledRate, double tiltAmount) noexcept
{
    // The rate must match exactly, while tilt is allowed a 1e-9 tolerance, so a settled glide does
    // not keep redesigning.
    if (oversampledRate == designedOversampledRate && std::fabs(tiltAmount - designedTilt) < 1e-9)
        return;
    designedOversampledRate = oversampledRate;
    designedTilt = tiltAmount;

    // Gentle shelves (q 0.45) tilt the spectrum into the clipper so highs clip earlier and lows
    // later; the inverses behind the clipper restore the balance of whatever was not clipped.
    cookbook::highShelf(path.emphasisHigh, 1400.0, 0.45, 4.5 * tiltAmount, oversampledRate);
    // Tilt 1 gives +4.5 dB above about 1400 Hz and -4.5 dB below about 280 Hz; tilt 0 makes both
    // shelves flat.
    cookbook::lowShelf(path.emphasisLow, 280.0, 0.45, -4.5 * tiltAmount, oversampledRate);
    invert(path.emphasisHigh, path.deemphasisHigh);
    invert(path.emphasisLow, path.deemphasisLow);
    // The states the sections hold were weighted by the former coefficients; the four-times
    // path continues from them rather than from plain history, as the transposed form does.
    path.emphasisHistoryValid = false;
}

template <typename Sample>
void QuorvelClip::processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    const double rate = usableSampleRate(sampleRate);

    // After a reset the smoothed values jump to their targets, so the first block does not glide
    // in from zero.
    if (! smoothingPrimed)
    {
        for (int i = 0; i < numParameters; ++i)
            smoothedValues[i] = parameters[i];
        smoothingPrimed = true;
    }

    // Each is a one-pole coefficient: power follows with a 1 s time constant and the auto-gain
    // factor with 0.25 s.
    const double powerCoefficient = std::exp(-1.0 / rate);
    const double autoGainCoefficient = std::exp(-1.0 / (0.25 * rate));
    // A first-order DC blocker with its corner near 5 Hz at every rate.
    const double dcPole = 1.0 - 10.0 * pi / rate;
    // The peak starts at 1, which makes shaveDb read 0 dB when the clipper input never passed the
    // ceiling.
    path.blockPeak = StereoLanes { { 1.0, 1.0 } };

    for (int start = 0; start < numSamples;)
    {
        // Example: 100 samples run as sub-blocks of 32, 32, 32 and 4.
        const int n = std::min(maxSubBlock, numSamples - start);

        const double b = remembered.glide(smoothingCoefficient, n, rate);
        // Input through Output are smoothed exponentially. Snapping within 1e-6 lands them exactly
        // on target, so the remembered gains stop changing. The two toggles are copied unsmoothed.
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

        const double gIn = remembered.inputGain(gainFromNormalised, smoothedValues[input]);
        const double gOut = remembered.outputGain(gainFromNormalised, smoothedValues[output]);
        // Example: a ceiling of 0.5 is -12 dB, a gain of about 0.251.
        const double C = remembered.ceilingGain([](double v) { return dbToGain(24.0 * v - 24.0); }, smoothedValues[ceiling]);
        const double wet = smoothedValues[mix];
        // h runs from -1 to 1. A bias of 0.75 gives h = 0.5, so positiveScale becomes 0.85 and
        // negativeScale stays 1.
        const double h = 2.0 * (smoothedValues[bias] - 0.5);
        path.ceilingGain = C;
        // The knee is kept in [0.001, 1], so its width never reaches zero.
        path.kneeWidth = std::max(std::min(smoothedValues[knee], 1.0), 0.001);
        path.positiveScale = 1.0 - 0.3 * std::max(h, 0.0);
        path.negativeScale = 1.0 - 0.3 * std::max(-h, 0.0);
        const bool autoGainOn = parameters[autoGain] >= 0.5f;
        const bool deltaOn = parameters[delta] >= 0.5f;

        // The shelves sit inside the four-times path, so they are designed at four times the base
        // rate.
        updateTiltFilters(4.0 * rate, smoothedValues[tilt]);

        // Every input of the sub-block is read before any output is written, so processing in
        // place stays exact.
        StereoLanes frames[maxSubBlock];
        // Unusable host samples (non-finite, or beyond the largest float, which the gain and
        // the oversampling filters would carry past the largest double) enter as silence.
        for (int i = 0; i < n; ++i)
        {
            frames[i].lane[0] = usableSampleOrZero(static_cast<double>(inputs[0][start + i])) * gIn;
            frames[i].lane[1] = usableSampleOrZero(static_cast<double>(inputs[1][start + i])) * gIn;
        }
        StereoLanes processed[maxSubBlock];
        processOversampled(path, frames, processed, n);

        // The recursions' states in locals for the sub-block: as members they would go to
        // memory and back on every frame, because the output stores may alias them.
        double inPower = inputPower, outPower = outputPower, factor = autoGainFactor;
        double dcIn[2] = { dcInputPrevious[0], dcInputPrevious[1] };
        double dcOut[2] = { dcOutputPrevious[0], dcOutputPrevious[1] };
        int writePosition = dryWritePosition;
        // Settled means auto-gain is off and the factor already sits at exactly 1, so its
        // recursion can be skipped.
        const bool factorSettled = ! autoGainOn && factor == 1.0;
        // The per-frame work with the sub-block's choices made once, outside the loop, so each
        // variant runs straight through; every variant does what the general loop did.
        auto frameLoop = [&](auto dcBlockerOn, auto glideOn, auto deltaOut) {
            for (int j = 0; j < n; ++j)
            {
                const int i = start + j;
                const double L = frames[j].lane[0];
                const double R = frames[j].lane[1];

                dryRing[0][writePosition] = L;
                dryRing[1][writePosition] = R;
                // This reads the dry sample written six frames earlier; for example, write
                // position 3 reads (3 + 16 - 6) & 15 = 13.
                const int readPosition = (writePosition + dryRingSize - latencySamples) & (dryRingSize - 1);
                const double dL = dryRing[0][readPosition];
                const double dR = dryRing[1][readPosition];
                // The mask wraps the position because the ring size is a power of two.
                writePosition = (writePosition + 1) & (dryRingSize - 1);

                // Both channels' mean square is tracked with the one-second one-pole.
                inPower = (L * L + R * R) * (1.0 - powerCoefficient) / 2.0 + powerCoefficient * inPower;

                double PL = processed[j].lane[0];
                double PR = processed[j].lane[1];

                if constexpr (decltype(dcBlockerOn)::value)
                {
                    // Implements y = x - x[n-1] + p·y[n-1], which has a zero at DC and a pole just
                    // inside it.
                    const double yL = PL - dcIn[0] + dcPole * dcOut[0];
                    const double yR = PR - dcIn[1] + dcPole * dcOut[1];
                    dcIn[0] = PL;
                    dcIn[1] = PR;
                    dcOut[0] = PL = yL;
                    dcOut[1] = PR = yR;
                }

                outPower = (PL * PL + PR * PR) * (1.0 - powerCoefficient) / 2.0 + powerCoefficient * outPower;

                // Off and settled, the glide stays at exactly 1 ((1 - 1) c + 1), so its
                // recursion is left out.
                if constexpr (decltype(glideOn)::value)
                {
                    double target = 1.0;
                    if (autoGainOn)
                        target = std::clamp(std::sqrt((inPower + 1e-12) / (outPower + 1e-12)), 0.25, 4.0);
                    // With auto-gain turned off, the target is 1, so the factor glides back to
                    // unity before it is counted as settled.
                    factor = (factor - target) * autoGainCoefficient + target;
                }

                const double wL = factor * PL;
                const double wR = factor * PR;

                double outL, outR;
                if constexpr (decltype(deltaOut)::value)
                {
                    // The delta output is dry minus wet. Mix and the ceiling clamp do not apply,
                    // so it shows exactly what the processing changed.
                    outL = (dL - wL) * gOut;
                    outR = (dR - wR) * gOut;
                }
                else
                {
                    // After mixing and output gain, a hard clamp at ±C keeps the final output
                    // within the ceiling.
                    outL = std::clamp(((1.0 - wet) * dL + wet * wL) * gOut, -C, C);
                    outR = std::clamp(((1.0 - wet) * dR + wet * wR) * gOut, -C, C);
                }
                outputs[0][i] = static_cast<Sample>(outL);
                outputs[1][i] = static_cast<Sample>(outR);
            }
        };
        // The nested choices expand into eight frameLoop instantiations, each with its branches
        // resolved at compile time.
        auto withDelta = [&](auto dcBlockerOn, auto glideOn) {
            if (deltaOn)
                frameLoop(dcBlockerOn, glideOn, std::true_type {});
            else
                frameLoop(dcBlockerOn, glideOn, std::false_type {});
        };
        auto withGlide = [&](auto dcBlockerOn) {
            if (factorSettled)
                withDelta(dcBlockerOn, std::false_type {});
            else
                withDelta(dcBlockerOn, std::true_type {});
        };
        // Only an asymmetric curve can create DC, so the blocker runs only when h is not zero.
        if (h != 0.0)
            withGlide(std::true_type {});
        else
        {
            // Without asymmetry the blocker is out and its state held at zero.
            dcIn[0] = dcIn[1] = 0.0;
            dcOut[0] = dcOut[1] = 0.0;
            withGlide(std::false_type {});
        }
        // The locals go back to the members so the next sub-block and the next block continue the
        // same recursions.
        inputPower = inPower;
        outputPower = outPower;
        autoGainFactor = factor;
        for (int c = 0; c < 2; ++c)
        {
            dcInputPrevious[c] = dcIn[c];
            dcOutputPrevious[c] = dcOut[c];
        }
        dryWritePosition = writePosition;
        start += n;
    }

    // The header defines blockPeak relative to the ceiling, and it starts at 1, so this value is
    // never negative.
    shaveDb.store(20.0 * std::log10(std::max(path.blockPeak.lane[0], path.blockPeak.lane[1])), std::memory_order_relaxed);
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
