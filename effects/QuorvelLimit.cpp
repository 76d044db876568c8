#include "QuorvelLimit.h"

#include "EffectMath.h"
#include "EffectText.h"
#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fx::QuorvelLimit
{
namespace
{
constexpr const char* parameterNames[QuorvelLimit::numParameters] = {
    "Gain", "Ceiling", "Attack", "Release", "TrLink", "TruePk", "Delta", "Output"
};

constexpr float defaultValues[QuorvelLimit::numParameters] = { 0.0f, 1.0f, 0.527f, 0.5f, 0.7f, 1.0f, 0.0f, 0.5f };

bool isSmoothed(int index) noexcept
{
    return index == QuorvelLimit::gain || index == QuorvelLimit::ceiling || index == QuorvelLimit::link || index == QuorvelLimit::output;
}

// Exponential maps of the two time controls: 10..300 ms attack, 0.25..4 release factor.
constexpr double attackSpan = 3.4012;   // ln(30)
constexpr double releaseSpan = 2.7726;  // ln(16)

// A 4x estimate under-reads peaks that fall between its phases, by up to 0.69 dB for content
// at half the sample rate but far less for band-limited programme; the margin covers the
// latter without costing loudness on every signal.
constexpr double truePeakMarginDb = 0.3;

// Floors before divisions and logarithms: -240 dB is far below any audible level.
constexpr double levelFloor = 1e-12;

constexpr int subBlockLength = LimitChannelState::maxRun;

// ln(10) / 20: a gain of -g dB is exp(-g * this).
constexpr double nepersPerDecibel = 0.11512925464970228;

bool inRange(int index) noexcept
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelLimit::numParameters);
}

bool isOn(double value) noexcept { return value >= 0.5; }
} // namespace

// ---------------------------------------------------------------------------------------

void SlidingMinimum::reset(int windowLength)
{
    window = std::max(1, windowLength);
    block.assign(static_cast<size_t>(window), 0.0);
    tail.assign(static_cast<size_t>(window), std::numeric_limits<double>::infinity());
    runningMinimum = 0.0;
    position = 0;
    filled = 0;
}

void SlidingMinimum::closeBlock() noexcept
{
    // The minima from each place to the block's end. One chain from the end waits on every
    // comparison in turn; here four quarters run side by side (four short chains), then each
    // quarter's minima take in the minimum of everything after it. Minima are exact, so the
    // values are those of the single chain.
    const double* const b = block.data();
    double* const t = tail.data();
    const int w = window;
    const int q = w / 4;
    constexpr double none = std::numeric_limits<double>::infinity();

    // The last quarter takes the values beyond 4q first (at most three).
    double m3 = none;
    for (int j = w - 1; j >= 4 * q; --j)
    {
        m3 = std::min(m3, b[j]);
        t[j] = m3;
    }
    double m0 = none, m1 = none, m2 = none;
    for (int j = q - 1; j >= 0; --j)
    {
        m0 = std::min(m0, b[j]);
        m1 = std::min(m1, b[q + j]);
        m2 = std::min(m2, b[2 * q + j]);
        m3 = std::min(m3, b[3 * q + j]);
        t[j] = m0;
        t[q + j] = m1;
        t[2 * q + j] = m2;
        t[3 * q + j] = m3;
    }
    for (int quarter = 2; quarter >= 0; --quarter)
    {
        const double after = t[(quarter + 1) * q];
        double* const part = t + quarter * q;
        for (int j = 0; j < q; ++j)
            part[j] = std::min(part[j], after);
    }
}

// ---------------------------------------------------------------------------------------

QuorvelLimit::QuorvelLimit()
{
    std::copy(std::begin(defaultValues), std::end(defaultValues), parameters.begin());
    resetState();
}

bool QuorvelLimit::copyEffectName(char* dest)
{
    copyEffectText(dest, "QuorvelLimit");
    return true;
}

float QuorvelLimit::getParameterValue(int index)
{
    return inRange(index) ? parameters[static_cast<size_t>(index)] : 0.0f;
}

void QuorvelLimit::setParameterValue(int index, float value)
{
    if (inRange(index))
        parameters[static_cast<size_t>(index)] = clampNormalised(value);
}

void QuorvelLimit::copyParameterUnit(int index, char* dest)
{
    const bool decibels = index == QuorvelLimit::gain || index == QuorvelLimit::ceiling || index == QuorvelLimit::output;
    copyEffectText(dest, decibels ? "dB" : "");
}

void QuorvelLimit::copyParameterName(int index, char* dest)
{
    if (inRange(index))
        copyEffectText(dest, parameterNames[index]);
}

void QuorvelLimit::formatParameterValue(int index, char* dest)
{
    if (! inRange(index))
        return;

    const double v = parameters[static_cast<size_t>(index)];
    switch (index)
    {
        case QuorvelLimit::gain: printEffectText(dest, "+%.1f", 24.0 * v); break;
        case QuorvelLimit::ceiling: printEffectText(dest, "%.1f", 24.0 * v - 24.0); break;
        case QuorvelLimit::attack: printEffectText(dest, "%.0f ms", 10.0 * std::exp(attackSpan * v)); break;
        case QuorvelLimit::release: printEffectText(dest, "%.2fx", 0.25 * std::exp(releaseSpan * v)); break;
        case QuorvelLimit::link: printEffectText(dest, "%.0f%%", 100.0 * v); break;
        case QuorvelLimit::truePeak:
        case QuorvelLimit::delta: copyEffectText(dest, isOn(v) ? "On" : "Off"); break;
        case QuorvelLimit::output: printEffectText(dest, "%.1f", (v - 0.5) * 48.0); break;
        default: break;
    }
}

bool QuorvelLimit::parseParameterText(int index, const char* text, float& value)
{
    if (! canParseParameterText(index))
        return false;

    float x = 0.0f;
    if (! tryParseFloat(text, x))
        return false;

    double result = 0.0;
    switch (index)
    {
        case QuorvelLimit::gain: result = x / 24.0; break;
        case QuorvelLimit::ceiling: result = (x + 24.0) / 24.0; break;
        case QuorvelLimit::attack: result = std::log(std::max(x, 10.0f) / 10.0) / attackSpan; break;
        case QuorvelLimit::release: result = std::log(4.0 * std::max(x, 0.25f)) / releaseSpan; break;
        case QuorvelLimit::link: result = x / 100.0; break;
        case QuorvelLimit::output: result = x / 48.0 + 0.5; break;
        default: return false;
    }
    value = static_cast<float>(result);
    return true;
}

bool QuorvelLimit::canParseParameterText(int index)
{
    return inRange(index) && index != QuorvelLimit::truePeak && index != QuorvelLimit::delta;
}

// ---------------------------------------------------------------------------------------

double QuorvelLimit::workingRate() const noexcept
{
    return usableSampleRate(sampleRate);
}

void QuorvelLimit::resetState()
{
    const double rate = workingRate();
    preparedSampleRate = rate;

    const int base = static_cast<int>(std::lround(0.002 * rate));
    lookAhead = std::max(4, base);
    // The sample peak reaches the gain path 12 samples late (aligned with the interpolator's
    // group delay) and the two averages need look-ahead - 1 samples to reach full reduction,
    // so the audio waits look-ahead + 11 samples.
    delayLength = base + 11;
    holdSamples = static_cast<int>(std::trunc(0.025 * rate));
    // The split of the look-ahead between the two averages gives an S-shaped gain ramp with
    // a gentle start and end.
    averageLengthA = std::max(1, static_cast<int>(std::lround(0.582 * lookAhead)));
    averageLengthB = std::max(1, lookAhead - averageLengthA);

    for (LimitChannelState* channel : { &left, &right })
    {
        channel->minimum.reset(lookAhead);
        channel->averageA.assign(static_cast<size_t>(averageLengthA), 1.0);
        channel->indexA = 0;
        channel->sumA = averageLengthA;
        channel->averageB.assign(static_cast<size_t>(averageLengthB), 1.0);
        channel->indexB = 0;
        channel->sumB = averageLengthB;
        channel->line.fill(0.0);
    }

    delayLeft.assign(static_cast<size_t>(delayLength), 0.0);
    delayRight.assign(static_cast<size_t>(delayLength), 0.0);
    delayWritePosition = 0;

    peakPower = 0.0;
    meanPower = 0.0;
    releaseEnvelopeDb = 0.0;
    holdCounter = 0;
    blockGainReductionDb.store(0.0, std::memory_order_relaxed);
    smoothingPrimed = false;
}

void QuorvelLimit::stageOneGains(const double* neededLeft, const double* neededRight, double* gainsLeft,
                                 double* gainsRight, int n) noexcept
{
    // Both channels as the two lanes of one register: the same operations on each lane as one
    // channel at a time, with one division serving both (the divider is what bounds this loop).
    // The running sums and indexes stay in registers over the run; the channels' indexes move
    // in step, so the left's serve both.
    typedef double Pair __attribute__((vector_size(16)));
    const int lenA = averageLengthA, lenB = averageLengthB;
    const Pair lengthA = { static_cast<double>(lenA), static_cast<double>(lenA) };
    const Pair lengthB = { static_cast<double>(lenB), static_cast<double>(lenB) };
    const Pair one = { 1.0, 1.0 }, floor = { levelFloor, levelFloor };
    Pair sumA = { left.sumA, right.sumA }, sumB = { left.sumB, right.sumB };
    int indexA = left.indexA, indexB = left.indexB;
    double* const averageALeft = left.averageA.data();
    double* const averageARight = right.averageA.data();
    double* const averageBLeft = left.averageB.data();
    double* const averageBRight = right.averageB.data();
    for (int j = 0; j < n; ++j)
    {
        const Pair held = { left.minimum.push(neededLeft[j]), right.minimum.push(neededRight[j]) };

        sumA += held - Pair { averageALeft[indexA], averageARight[indexA] };
        averageALeft[indexA] = held[0];
        averageARight[indexA] = held[1];
        indexA = indexA + 1 == lenA ? 0 : indexA + 1;
        const Pair meanA = sumA / lengthA;

        sumB += meanA - Pair { averageBLeft[indexB], averageBRight[indexB] };
        averageBLeft[indexB] = meanA[0];
        averageBRight[indexB] = meanA[1];
        indexB = indexB + 1 == lenB ? 0 : indexB + 1;
        const Pair mean = sumB / lengthB;
        // max(min(mean, 1), floor), as std::min and std::max select.
        const Pair capped = one < mean ? one : mean;
        const Pair floored = capped < floor ? floor : capped;
        gainsLeft[j] = floored[0];
        gainsRight[j] = floored[1];
    }
    left.sumA = sumA[0];
    right.sumA = sumA[1];
    left.sumB = sumB[0];
    right.sumB = sumB[1];
    left.indexA = right.indexA = indexA;
    left.indexB = right.indexB = indexB;
}

void QuorvelLimit::processFloatBlock(float** inputs, float** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

void QuorvelLimit::processDoubleBlock(double** inputs, double** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

template <typename Sample>
void QuorvelLimit::processSamples(Sample** inputs, Sample** outputs, int numSamples)
{
    const double rate = workingRate();
    if (rate != preparedSampleRate)
        resetState();

    if (! smoothingPrimed)
    {
        for (int i = 0; i < numParameters; ++i)
            smoothedValues[static_cast<size_t>(i)] = parameters[static_cast<size_t>(i)];
        smoothingPrimed = true;
    }

    if (numSamples <= 0)
    {
        blockGainReductionDb.store(0.0, std::memory_order_relaxed);
        return;
    }

    // Power trackers of the release adaptation: 200 ms time constant.
    const double powerCoefficient = std::exp(-1.0 / (0.2 * rate));
    double blockMaximumDb = 0.0;
    const simd::KernelTable& vector = simd::kernels();

    const Sample* inLeft = inputs[0];
    const Sample* inRight = inputs[1];
    Sample* outLeft = outputs[0];
    Sample* outRight = outputs[1];

    for (int start = 0; start < numSamples; start += subBlockLength)
    {
        const int n = std::min(subBlockLength, numSamples - start);

        const double glide = remembered.glide(smoothingCoefficient, n, rate);
        for (int p = 0; p < numParameters; ++p)
        {
            double& s = smoothedValues[static_cast<size_t>(p)];
            const double t = parameters[static_cast<size_t>(p)];
            if (! isSmoothed(p))
            {
                s = t;
                continue;
            }
            s = (s - t) * glide + t;
            if (std::fabs(s - t) < 1e-6)
                s = t;
        }

        const double inputGain = remembered.inputGain([](double v) { return dbToGain(24.0 * v); },
                                                      smoothedValues[QuorvelLimit::gain]);
        const double outputGain = remembered.outputGain([](double v) { return dbToGain(48.0 * (v - 0.5)); },
                                                        smoothedValues[QuorvelLimit::output]);
        const double ceilingGain = remembered.ceilingGain([](double v) { return dbToGain(24.0 * v - 24.0); },
                                                          smoothedValues[QuorvelLimit::ceiling]);
        const bool truePeakOn = isOn(smoothedValues[QuorvelLimit::truePeak]);
        const bool deltaOn = isOn(smoothedValues[QuorvelLimit::delta]);
        const double threshold = remembered.threshold(
            [](double v, double peakOn) { return dbToGain(24.0 * v - 24.0 - (isOn(peakOn) ? truePeakMarginDb : 0.0)); },
            smoothedValues[QuorvelLimit::ceiling], smoothedValues[QuorvelLimit::truePeak]);
        const double linkAmount = smoothedValues[QuorvelLimit::link];

        const double attackCoefficient = remembered.attack(
            [](double v, double r) {
                const double attackSeconds = 10.0 * std::exp(attackSpan * v) * 0.001;
                return std::exp(-1.0 / (attackSeconds * r));
            },
            smoothedValues[QuorvelLimit::attack], rate);

        // Programme with a high crest factor releases faster; steady material slower.
        const double crest = std::max(1.0, peakPower / std::max(meanPower, 1e-18));
        const double releaseBeforeCrest =
            remembered.release([](double v) { return 0.25 * std::exp(releaseSpan * v) * 1.2; },
                               smoothedValues[QuorvelLimit::release]);
        const double releaseSeconds = std::clamp(releaseBeforeCrest / crest, 0.04, 1.2);
        // Repeats where the crest factor pins the time at a bound.
        const double releaseCoefficient = remembered.releaseCoefficient(
            [](double seconds, double r) { return std::exp(-1.0 / (seconds * r)); }, releaseSeconds, rate);

        // The sub-block runs in passes: the detection of every input (true peaks, levels and
        // the gains that would meet the threshold) over the whole sub-block, then the
        // recursive gain path sample by sample, with its logarithms and powers as vector
        // kernels between the recursions. The inputs go into the detection lines first; a
        // sample unusable after the input gain (non-finite, or beyond the largest float, from
        // which the detector would take thousands of decibels of reduction and hold the output
        // down long after its release) enters as silence.
        constexpr int past = LimitChannelState::historyLength - 1;
        for (int j = 0; j < n; ++j)
        {
            left.line[static_cast<size_t>(past + j)] = usableSampleOrZero(static_cast<double>(inLeft[start + j]) * inputGain);
            right.line[static_cast<size_t>(past + j)] = usableSampleOrZero(static_cast<double>(inRight[start + j]) * inputGain);
        }
        double inputsLeft[subBlockLength], inputsRight[subBlockLength];
        std::copy_n(left.line.data() + past, n, inputsLeft);
        std::copy_n(right.line.data() + past, n, inputsRight);

        double truePeaksLeft[subBlockLength], truePeaksRight[subBlockLength];
        if (truePeakOn)
        {
            vector.truePeaks(left.line.data(), right.line.data(), n, truePeaksLeft, truePeaksRight);
        }
        else
        {
            std::fill_n(truePeaksLeft, n, 0.0);
            std::fill_n(truePeaksRight, n, 0.0);
        }

        // The sample peak reaches the gain path 12 samples late, aligned with the
        // interpolator's group delay: in the line that is 11 places after the run's start.
        constexpr int samplePeakOffset = past - LimitChannelState::peakDelayLength;
        double loudest[subBlockLength], neededLeft[subBlockLength], neededRight[subBlockLength];
        for (int j = 0; j < n; ++j)
        {
            const double samplePeakLeft = std::fabs(left.line[static_cast<size_t>(samplePeakOffset + j)]);
            const double samplePeakRight = std::fabs(right.line[static_cast<size_t>(samplePeakOffset + j)]);
            const double levelLeft = std::max(std::max(samplePeakLeft, linkAmount * samplePeakRight), truePeaksLeft[j]);
            const double levelRight = std::max(std::max(samplePeakRight, linkAmount * samplePeakLeft), truePeaksRight[j]);
            loudest[j] = std::max(levelLeft, levelRight);
            neededLeft[j] = std::min(threshold / std::max(levelLeft, levelFloor), 1.0);
            neededRight[j] = std::min(threshold / std::max(levelRight, levelFloor), 1.0);
        }
        std::memmove(left.line.data(), left.line.data() + n, sizeof(double) * past);
        std::memmove(right.line.data(), right.line.data() + n, sizeof(double) * past);

        // Stage 1 in the gain domain; one logarithm serves both channels because the larger
        // reduction belongs to the smaller gain.
        double gainsLeft[subBlockLength], gainsRight[subBlockLength], reductions[subBlockLength];
        stageOneGains(neededLeft, neededRight, gainsLeft, gainsRight, n);
        for (int j = 0; j < n; ++j)
            reductions[j] = std::min(gainsLeft[j], gainsRight[j]);
        double decibels[subBlockLength];
        vector.decibels(reductions, decibels, n);
        for (int j = 0; j < n; ++j)
            reductions[j] = reductions[j] < 1.0 ? -decibels[j] : 0.0;

        // Attack while the target rises above the envelope (and hold from there), then hold,
        // then release: written as selections rather than branches, which noisy programme
        // would mispredict on every other sample. The same values as the branches give.
        double envelope[subBlockLength];
        // The power trackers of the release adaptation run in the same loop: two recursions
        // side by side instead of one after the other (the next sub-block reads them).
        double envelopeDb = releaseEnvelopeDb, maximumDb = blockMaximumDb;
        double peak = peakPower, mean = meanPower;
        int hold = holdCounter;
        for (int j = 0; j < n; ++j)
        {
            const double power = loudest[j] * loudest[j];
            peak = std::max(powerCoefficient * peak + (1.0 - powerCoefficient) * power, power);
            mean = powerCoefficient * mean + (1.0 - powerCoefficient) * power;

            const double target = reductions[j];
            const bool attacking = target > envelopeDb;
            const bool holding = ! attacking && hold > 0;
            const double coefficient = attacking ? attackCoefficient : releaseCoefficient;
            const double moved = (envelopeDb - target) * coefficient + target;
            envelopeDb = holding ? envelopeDb : moved;
            hold = attacking ? holdSamples : (holding ? hold - 1 : hold);
            envelope[j] = envelopeDb;
            maximumDb = std::max(maximumDb, std::max(target, envelopeDb));
        }
        releaseEnvelopeDb = envelopeDb;
        blockMaximumDb = maximumDb;
        peakPower = peak;
        meanPower = mean;
        holdCounter = hold;
        double envelopeGains[subBlockLength];
        vector.exponential(envelope, envelopeGains, n, -nepersPerDecibel);

        for (int j = 0; j < n; ++j)
        {
            // max(stage 1 dB, envelope dB) per channel is the smaller of the two gains.
            const double envelopeGain = envelope[j] > 0.0 ? envelopeGains[j] : 1.0;
            const double appliedLeft = std::min(gainsLeft[j], envelopeGain);
            const double appliedRight = std::min(gainsRight[j], envelopeGain);

            const size_t position = static_cast<size_t>(delayWritePosition);
            const double delayedLeft = delayLeft[position];
            const double delayedRight = delayRight[position];
            delayLeft[position] = inputsLeft[j];
            delayRight[position] = inputsRight[j];
            delayWritePosition = delayWritePosition + 1 == delayLength ? 0 : delayWritePosition + 1;

            const double yLeft = std::clamp(appliedLeft * delayedLeft, -ceilingGain, ceilingGain);
            const double yRight = std::clamp(appliedRight * delayedRight, -ceilingGain, ceilingGain);

            outLeft[start + j] = static_cast<Sample>((deltaOn ? delayedLeft - yLeft : yLeft) * outputGain);
            outRight[start + j] = static_cast<Sample>((deltaOn ? delayedRight - yRight : yRight) * outputGain);
        }
    }

    blockGainReductionDb.store(blockMaximumDb, std::memory_order_relaxed);
}
} // namespace fx::QuorvelLimit
