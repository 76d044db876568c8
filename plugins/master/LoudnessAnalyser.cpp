#include "LoudnessAnalyser.h"

#include "EffectMath.h"
#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
constexpr auto acquire = std::memory_order_acquire;
constexpr auto release = std::memory_order_release;
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double pi = 3.14159265358979323846;
constexpr int spectrumBins = LoudnessAnalyser::fftSize / 2 + 1;
constexpr int hop = LoudnessAnalyser::fftSize / 2;

// 8192 x 1e-8: windowed samples averaging a mean square of 1e-8 (-80 dB). Through the Hann
// window's 3/8 power gain that is programme of about 1.6e-4 RMS (-76 dBFS); a frame that quiet
// or quieter adds to the spectrum but does not count as active.
constexpr double activeFrameEnergy = 8.192e-5;

// 10 log10(z + 1e-30) - 0.691, the one expression for every loudness the analyser reports.
double loudnessOf(double meanSquare) noexcept
{
    return loudness::GatingBlockStore::levelOf(meanSquare);
}
} // namespace

LoudnessAnalyser::LoudnessAnalyser()
    : frame(new double[fftSize]()),
      fftBuffer(new std::complex<double>[fftSize]()),
      window(new double[fftSize]),
      spectrumSum(new std::atomic<double>[spectrumBins]())
{
    // The symmetric Hann window (denominator N - 1): it does not depend on the rate.
    for (int i = 0; i < fftSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * i / (fftSize - 1));
    const LoudnessProfile studio = studioProfile();
    profileName.store(studio.name, relaxed);
    profileTargetLufs.store(studio.targetLufs, relaxed);
    profileTiltTarget.store(studio.tiltTarget, relaxed);
    profileStageTargetLufs.store(studio.stageTargetLufs, relaxed);
}

void LoudnessAnalyser::beginPublish() noexcept
{
    // Every data store that follows is a release store, which keeps this odd count ahead of
    // it for any reader that sees the new data.
    sequence.store(++publishCount, relaxed);
}

void LoudnessAnalyser::endPublish() noexcept
{
    sequence.store(++publishCount, release);
}

void LoudnessAnalyser::designKWeighting(KWeighting& filter) const noexcept
{
    const double fs = sampleRate.load(relaxed);

    // Pre-filter: a high shelf of +4 dB above about 1.7 kHz (the head's acoustic effect).
    {
        const double k = std::tan(5284.078578647624 / fs);
        const double vh = std::pow(10.0, 0.19999219269866736);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;
        filter.shelf.setCoefficients((vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                                     (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                                     (1.0 - k / q + k * k) / a0);
    }
    // RLB high-pass at 38 Hz, normalised by a0 so that its gain far above the corner is
    // exactly 1 (the usual 1, -2, 1 numerator reads 20 log10(a0) higher, 0.043 dB at 48 kHz).
    {
        const double k = std::tan(119.8061151453059 / fs);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        filter.highPass.setCoefficients(1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (k * k - 1.0) / a0,
                                        (1.0 - k / q + k * k) / a0);
    }
    filter.shelf.clear();
    filter.highPass.clear();
}

void LoudnessAnalyser::prepare(double newSampleRate) noexcept
{
    beginPublish();
    sampleRate.store(newSampleRate, release);
    endPublish();
    blockLength = static_cast<int>(std::lround(0.1 * newSampleRate));
    designKWeighting(stereoFilter);
    designKWeighting(midFilter);
    clearMeasurement();
}

void LoudnessAnalyser::reset() noexcept
{
    clearMeasurement();
}

void LoudnessAnalyser::clearMeasurement() noexcept
{
    stereoFilter.shelf.clear();
    stereoFilter.highPass.clear();
    midFilter.shelf.clear();
    midFilter.highPass.clear();
    blockSampleCount = 0;
    blockStereoPower = blockMidPower = blockTruePeak = 0.0;
    std::fill(std::begin(lineLeft), std::end(lineLeft), 0.0);
    std::fill(std::begin(lineRight), std::end(lineRight), 0.0);
    std::fill(frame.get(), frame.get() + fftSize, 0.0);
    framePosition = 0;

    beginPublish();
    gatingBlocks.clear();
    for (int i = 0; i < ringSize; ++i)
    {
        stereoPowerRing[i].store(0.0, release);
        midPowerRing[i].store(0.0, release);
    }
    ringPosition.store(0, release);
    closedBlocks.store(0, release);
    maxTruePeak.store(0.0, release);
    for (int k = 0; k < spectrumBins; ++k)
        spectrumSum[k].store(0.0, release);
    activeFrames.store(0, release);
    endPublish();
}

void LoudnessAnalyser::setProfile(const LoudnessProfile& newProfile) noexcept
{
    beginPublish();
    profileName.store(newProfile.name, release);
    profileTargetLufs.store(newProfile.targetLufs, release);
    profileTiltTarget.store(newProfile.tiltTarget, release);
    profileStageTargetLufs.store(newProfile.stageTargetLufs, release);
    endPublish();
}

LoudnessProfile LoudnessAnalyser::getProfile() const noexcept
{
    for (;;)
    {
        const std::uint32_t before = sequence.load(acquire);
        if ((before & 1u) == 0)
        {
            LoudnessProfile profile;
            profile.name = profileName.load(acquire);
            profile.targetLufs = profileTargetLufs.load(acquire);
            profile.tiltTarget = profileTiltTarget.load(acquire);
            profile.stageTargetLufs = profileStageTargetLufs.load(acquire);
            if (sequence.load(acquire) == before)
                return profile;
        }
        std::this_thread::yield();
    }
}

void LoudnessAnalyser::process(const double* left, const double* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        int n = std::min({ numSamples - done, maxRun, fftSize - framePosition });
        if (blockLength > blockSampleCount)
            n = std::min(n, blockLength - blockSampleCount);
        processRun(left + done, right + done, n);
        done += n;

        if (framePosition == fftSize)
        {
            spectrumFrame();
            std::memmove(frame.get(), frame.get() + hop, sizeof(double) * hop);
            framePosition = hop;
        }
        blockSampleCount += n;
        if (blockSampleCount == blockLength)
            closeBlock();
    }
}

namespace
{
constexpr int pastSamples = LoudnessAnalyser::historySize - 1;
} // namespace

void LoudnessAnalyser::processRun(const double* left, const double* right, int numSamples) noexcept
{
    double* frameRun = frame.get() + framePosition;
    double* runLeft = lineLeft + pastSamples;
    double* runRight = lineRight + pastSamples;
    for (int i = 0; i < numSamples; ++i)
    {
        // Unusable samples count as silence: non-finite ones, and those beyond the largest
        // float, whose squares would overflow the powers and leave the integrated loudness and
        // the spectrum infinite or NaN until the next reset.
        const double l = fx::usableSampleOrZero(left[i]);
        const double r = fx::usableSampleOrZero(right[i]);
        runLeft[i] = l;
        runRight[i] = r;
        frameRun[i] = (l + r) * 0.5;
    }
    // The mid filter runs on its left states only; the stereo filter's design is the mid's.
    const fx::simd::KernelTable& vector = fx::simd::kernels();
    vector.kWeighting(stereoFilter.shelf, stereoFilter.highPass, midFilter.shelf, midFilter.highPass, runLeft, runRight,
                      frameRun, numSamples, blockStereoPower, blockMidPower);
    framePosition += numSamples;

    // The input samples themselves are not candidates: only the four interpolated phases are.
    // The limiter's detector uses the same kernel.
    double peaksLeft[maxRun], peaksRight[maxRun];
    vector.truePeaks(lineLeft, lineRight, numSamples, peaksLeft, peaksRight);
    // Four running maxima per channel: one would be a chain of dependent comparisons as long as
    // the run. The largest value is the same in any order.
    double peak[8] = { blockTruePeak, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        for (int j = 0; j < 4; ++j)
        {
            peak[j] = std::max(peak[j], peaksLeft[i + j]);
            peak[4 + j] = std::max(peak[4 + j], peaksRight[i + j]);
        }
    for (; i < numSamples; ++i)
        peak[0] = std::max(peak[0], std::max(peaksLeft[i], peaksRight[i]));
    blockTruePeak = std::max(std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3])),
                             std::max(std::max(peak[4], peak[5]), std::max(peak[6], peak[7])));
    std::memmove(lineLeft, lineLeft + numSamples, sizeof(double) * pastSamples);
    std::memmove(lineRight, lineRight + numSamples, sizeof(double) * pastSamples);
}

void LoudnessAnalyser::spectrumFrame() noexcept
{
    // The windowed frame is real: it is written as doubles into the transform's buffer and
    // transformed in place as a real sequence.
    double* windowed = reinterpret_cast<double*>(fftBuffer.get());
    // Eight partial sums of the energy: one running sum would be a chain of 8192 dependent
    // additions, longer than the transform itself. (The order moves the sum by rounding only.)
    constexpr int lanes = 8;
    double partial[lanes] = {};
    for (int i = 0; i < fftSize; i += lanes)
        for (int j = 0; j < lanes; ++j)
        {
            const double x = window[i + j] * frame[i + j];
            windowed[i + j] = x;
            partial[j] += x * x;
        }
    const double energy = ((partial[0] + partial[1]) + (partial[2] + partial[3]))
                        + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    fft.forwardReal(windowed, fftBuffer.get());

    beginPublish();
    if (energy > activeFrameEnergy)
        activeFrames.store(activeFrames.load(relaxed) + 1, release);
    // The pointers in locals: each atomic store could otherwise change them, for all the
    // compiler knows, and they would be read again for every bin.
    std::atomic<double>* sums = spectrumSum.get();
    const std::complex<double>* bins = fftBuffer.get();
    for (int k = 0; k < spectrumBins; ++k)
    {
        const double re = bins[k].real(), im = bins[k].imag();
        sums[k].store(sums[k].load(relaxed) + (re * re + im * im), release);
    }
    endPublish();
}

void LoudnessAnalyser::closeBlock() noexcept
{
    beginPublish();
    const int position = ringPosition.load(relaxed);
    stereoPowerRing[position].store(blockStereoPower / blockLength, release);
    midPowerRing[position].store(blockMidPower / blockLength, release);
    const std::int64_t closed = closedBlocks.load(relaxed) + 1;
    closedBlocks.store(closed, release);
    const int next = fx::wrapIndex(position + 1, ringSize);
    ringPosition.store(next, release);
    maxTruePeak.store(std::max(maxTruePeak.load(relaxed), blockTruePeak), release);
    if (closed > 3)
    {
        double sum = 0.0;
        for (int back = 1; back <= 4; ++back)
            sum += stereoPowerRing[fx::wrapIndex(next - back, ringSize)].load(relaxed);
        gatingBlocks.append(sum / 4.0);
    }
    endPublish();

    blockSampleCount = 0;
    blockStereoPower = blockMidPower = blockTruePeak = 0.0;
}

void LoudnessAnalyser::appendGatingBlock(double meanSquare) noexcept
{
    beginPublish();
    gatingBlocks.append(meanSquare);
    endPublish();
}

AnalysisResult LoudnessAnalyser::getResults() const noexcept
{
    for (;;)
    {
        const std::uint32_t before = sequence.load(acquire);
        if ((before & 1u) == 0)
        {
            const AnalysisResult result = computeResults();
            if (sequence.load(acquire) == before)
                return result;
        }
        std::this_thread::yield();
    }
}

AnalysisResult LoudnessAnalyser::computeResults() const noexcept
{
    AnalysisResult result;

    const std::int64_t closed = closedBlocks.load(acquire);
    const int n = static_cast<int>(std::min<std::int64_t>(closed, ringSize));
    if (n > 0)
    {
        const int position = ringPosition.load(acquire);
        double stereo = 0.0, mid = 0.0;
        for (int back = 1; back <= n; ++back)
        {
            const int slot = fx::wrapIndex(position - back, ringSize);
            stereo += stereoPowerRing[slot].load(acquire);
            mid += midPowerRing[slot].load(acquire);
        }
        result.shortTermLufs = loudnessOf(stereo / n);
        result.sideMeasureDb = result.shortTermLufs - loudnessOf(mid / n);
    }

    const loudness::GatingBlockStore::Integrated integrated = gatingBlocks.integrate();
    if (integrated.valid)
    {
        result.integratedValid = true;
        result.integratedLufs = integrated.lufs;
    }

    result.truePeakMaxDb = 20.0 * std::log10(maxTruePeak.load(acquire) + 1e-30);

    if (activeFrames.load(acquire) >= 2)
    {
        const double binWidth = sampleRate.load(acquire) / fftSize;
        const auto bandLevel = [&](double low, double high) {
            double sum = 0.0;
            int bins = 0;
            for (int k = 0; k < spectrumBins; ++k)
            {
                const double frequency = k * binWidth;
                if (frequency >= low && frequency <= high)
                {
                    sum += 10.0 * std::log10(spectrumSum[k].load(acquire) + 1e-30);
                    ++bins;
                }
            }
            return bins > 0 ? sum / bins : -300.0;
        };
        result.tiltDb = bandLevel(2000.0, 12000.0) - bandLevel(100.0, 500.0);

        double total = 0.0, sub = 0.0;
        for (int k = 0; k < spectrumBins; ++k)
        {
            const double frequency = k * binWidth;
            if (frequency >= 20.0 && frequency <= 16000.0)
            {
                const double power = spectrumSum[k].load(acquire);
                total += power;
                if (frequency < 60.0)
                    sub += power;
            }
        }
        result.subShare = total > 0.0 ? sub / total : 0.0;
    }

    result.materialClass = materialClassFor(result.subShare);

    const double reference = result.integratedValid ? result.integratedLufs : result.shortTermLufs;
    result.suggestedStageGainDb = profileStageTargetLufs.load(acquire) - reference;
    result.suggestedHighShelfDb = highShelfSuggestionFor(profileTiltTarget.load(acquire), result.tiltDb);
    result.suggestedLowShelfDb = lowShelfSuggestionFor(result.subShare);
    result.suggestedWidth = widthSuggestionFor(result.sideMeasureDb);
    return result;
}

int LoudnessAnalyser::materialClassFor(double subShare) noexcept
{
    return subShare > 0.4 ? 2 : subShare > 0.15 ? 1 : 0;
}

double LoudnessAnalyser::lowShelfSuggestionFor(double subShare) noexcept
{
    return subShare > 0.5 ? -4.0 : subShare > 0.25 ? -2.5 : subShare > 0.15 ? -1.5 : 0.0;
}

double LoudnessAnalyser::highShelfSuggestionFor(double tiltTargetDb, double tiltDb) noexcept
{
    return std::clamp(tiltTargetDb - tiltDb, 0.0, 6.0);
}

double LoudnessAnalyser::widthSuggestionFor(double sideMeasureDb) noexcept
{
    return sideMeasureDb > 4.0 ? 0.6 : sideMeasureDb > 2.0 ? 0.75 : 1.0;
}
