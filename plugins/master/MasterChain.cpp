#include "MasterChain.h"

#include "BiquadDesign.h"
#include "LearnDecision.h"
#include "QuorvelCharge.h"
#include "QuorvelClip.h"
#include "QuorvelLimit.h"
#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// The clipper's fixed latency; the limiter's depends on the rate it runs at.
constexpr int clipLatencySamples = 6;

// Tone centre frequencies are kept below Nyquist so the sections stay stable at low rates.
double capFrequency(double frequency, double rate)
{
    return std::min(frequency, 0.45 * rate);
}

// The two stage sections: Q values of a fourth-order Butterworth high-pass.
constexpr double highPassFrequency = 24.0;
constexpr double highPassQ1 = 0.5411961;
constexpr double highPassQ2 = 1.30656296;
// Shelves use the literal 0.707 slope (alpha = sin w0 / 1.414).
constexpr double shelfQ = 0.707;
} // namespace

MasterChain::MasterChain()
    : charge(std::make_unique<fx::QuorvelCharge::QuorvelCharge>()),
      clip(std::make_unique<fx::QuorvelClip::QuorvelClip>()),
      limit(std::make_unique<fx::QuorvelLimit::QuorvelLimit>())
{
}

MasterChain::~MasterChain() = default;

void MasterChain::designHighPass(Biquad& section, double frequency, double q, double rate)
{
    fx::cookbook::highPass(section, frequency, q, rate);
}

void MasterChain::prepare(double newSampleRate, int newMaximumBlockSize)
{
    sampleRate = newSampleRate;
    maximumBlockSize = newMaximumBlockSize;

    charge->sampleRate = static_cast<float>(sampleRate);
    clip->sampleRate = static_cast<float>(sampleRate);
    limit->sampleRate = static_cast<float>(sampleRate);

    designHighPass(highPass1, highPassFrequency, highPassQ1, sampleRate);
    designHighPass(highPass2, highPassFrequency, highPassQ2, sampleRate);

    // The chain hands the modules runs of at most one block.
    const int run = std::max(maximumBlockSize, 1);
    bypassFaders[stageIndex].setDelay(0, run);
    bypassFaders[chargeIndex].setDelay(0, run);
    bypassFaders[toneIndex].setDelay(0, run);
    bypassFaders[clipIndex].setDelay(clipLatencySamples, run);
    // Below the rates it works at the limiter runs as at 48 kHz: its delay, not the host's
    // rate, decides how long the dry path waits.
    limit->resetState();
    bypassFaders[limitIndex].setDelay(limit->getLatencySamples(), run);

    inputAnalyser.prepare(sampleRate);
    outputAnalyser.prepare(sampleRate);
    learnAnalyser.prepare(sampleRate);

    const auto blockSize = static_cast<size_t>(std::max(maximumBlockSize, 0));
    for (auto* scratch : { &effectOutLeft, &effectOutRight, &sideChainLeft, &sideChainRight })
        scratch->assign(blockSize, 0.0);

    clearProcessingState();
}

void MasterChain::reset()
{
    clearProcessingState();
}

void MasterChain::clearProcessingState()
{
    charge->resetState();
    clip->resetState();
    limit->resetState();

    for (auto* section : { &highPass1, &highPass2, &lowShelf, &presence, &highShelf })
        section->clear();
    for (auto& fader : bypassFaders)
        fader.reset();

    inputAnalyser.reset();
    outputAnalyser.reset();
    learnAnalyser.reset();

    learnState = LearnState::idle;
    levelSamplesMeasured = 0;
    applySettings();
}

void MasterChain::setSettings(const ChainSettings& newSettings)
{
    settings = newSettings;
    applySettings();
}

void MasterChain::setBypass(int module, bool bypassed)
{
    if (module < 0 || module >= numModules)
        return;
    bypassFaders[static_cast<size_t>(module)].fadeTo(bypassed ? 0.0 : 1.0, 0.01 * sampleRate);
}

void MasterChain::setProfile(const LoudnessProfile& profile)
{
    inputAnalyser.setProfile(profile);
    outputAnalyser.setProfile(profile);
    learnAnalyser.setProfile(profile);
}

void MasterChain::setPush(double db)
{
    pushDb = std::clamp(db, -24.0, 24.0);
    applySettings();
}

int MasterChain::getLatencySamples() const
{
    return clipLatencySamples + limit->getLatencySamples();
}

void MasterChain::applySettings()
{
    const auto& s = settings;
    stageGain = std::pow(10.0, s.stageGainDb / 20.0);
    stageWidth = s.stageWidth;

    auto set = [](EffectBase& effect, int index, double value) {
        effect.setParameterValue(index, static_cast<float>(value));
    };

    // The charge effect runs linked, without side chain, at unity input and output gain.
    const double chargeValues[] = {
        0.5,
        (s.compression - 1.0) / 9.0,
        (s.attack - 1.0) / 9.0,
        (s.release - 1.0) / 9.0,
        (s.saturation - 1.0) / 9.0,
        s.satMode * 0.5,
        (s.character - 1.0) / 9.0,
        s.charMode * 0.5,
        s.detectorHp * 0.5,
        0.0,
        0.0,
        0.5,
        s.mix / 100.0,
        0.5,
    };
    for (int i = 0; i < 14; ++i)
        set(*charge, i, chargeValues[i]);

    const bool lowWasEnabled = lowShelfEnabled, presenceWasEnabled = presenceEnabled,
               highWasEnabled = highShelfEnabled;
    lowShelfEnabled = s.toneLowDb < -1e-6;
    presenceEnabled = std::fabs(s.tonePresenceDb) > 1e-6;
    highShelfEnabled = s.toneHighDb > 1e-6;

    // A filter that switches on starts from silence: the state it kept from when it last
    // ran is signal-sized and would click.
    if (lowShelfEnabled)
    {
        fx::cookbook::lowShelf(lowShelf, capFrequency(100.0, sampleRate), shelfQ, s.toneLowDb, sampleRate);
        if (! lowWasEnabled)
            lowShelf.clear();
    }
    if (presenceEnabled)
    {
        fx::cookbook::peak(presence, capFrequency(3000.0, sampleRate), s.presenceQ, s.tonePresenceDb, sampleRate);
        if (! presenceWasEnabled)
            presence.clear();
    }
    if (highShelfEnabled)
    {
        fx::cookbook::highShelf(highShelf, capFrequency(7000.0, sampleRate), shelfQ, s.toneHighDb, sampleRate);
        if (! highWasEnabled)
            highShelf.clear();
    }

    // The push is the clipper's input gain: its range is +-24 dB over 0..1.
    const double clipValues[] = {
        std::clamp(pushDb, -24.0, 24.0) / 48.0 + 0.5,
        (s.clipCeilingDb + 24.0) / 24.0,
        s.clipKnee / 100.0,
        s.clipTilt / 100.0,
        s.clipBias / 200.0 + 0.5,
        1.0,
        0.5,
        0.0,
        0.0,
    };
    for (int i = 0; i < 9; ++i)
        set(*clip, i, clipValues[i]);

    // Inverses of the limiter's exponential attack (10 e^(3.4012 v) ms) and release
    // (0.25 e^(2.7726 v)) mappings, with the limiter's floors of 10 ms and 0.25.
    const double limitValues[] = {
        0.0,
        (s.limitCeilingDb + 24.0) / 24.0,
        std::log(std::max(s.limitAttackMs, 10.0) / 10.0) / 3.4012,
        std::log(std::max(s.limitRelease, 0.25) * 4.0) / 2.7726,
        0.7f,
        s.limitTruePeak ? 1.0 : 0.0,
        0.0,
        0.5,
    };
    for (int i = 0; i < 8; ++i)
        set(*limit, i, limitValues[i]);
}

void MasterChain::runEffect(EffectBase& effect, double* left, double* right, int n, BypassCrossfader& fader)
{
    // The effect writes beside its input, and the fader mixes the two back into place.
    fader.takeDry(left, right, n);
    double* inputs[4] = { left, right, sideChainLeft.data(), sideChainRight.data() };
    double* outputs[2] = { effectOutLeft.data(), effectOutRight.data() };
    effect.processDoubleBlock(inputs, outputs, n);
    fader.mix(effectOutLeft.data(), effectOutRight.data(), left, right, n);
}

void MasterChain::process(double* left, double* right, int numSamples)
{
    if (maximumBlockSize <= 0 || numSamples <= 0)
        return;

    const fx::simd::KernelTable& vector = fx::simd::kernels();
    for (int start = 0; start < numSamples; start += maximumBlockSize)
    {
        double* L = left + start;
        double* R = right + start;
        const int n = std::min(numSamples - start, maximumBlockSize);

        inputAnalyser.process(L, R, n);
        if (learnState == LearnState::listening)
            learnAnalyser.process(L, R, n);

        // Stage: high-pass, gain, and width that only ever narrows.
        bypassFaders[stageIndex].takeDry(L, R, n);
        {
            // The two high-pass sections as one cascade kernel, then gain and the width that
            // only ever narrows (its test made once per block).
            Biquad* stageSections[2] = { &highPass1, &highPass2 };
            vector.biquadCascade(stageSections, 2, L, R, n);
            const double gain = stageGain, width = stageWidth;
            if (width < 1.0)
                for (int i = 0; i < n; ++i)
                {
                    const double l = gain * L[i];
                    const double r = gain * R[i];
                    const double mid = (l + r) * 0.5;
                    const double side = (l - r) * 0.5 * width;
                    L[i] = mid + side;
                    R[i] = mid - side;
                }
            else
                for (int i = 0; i < n; ++i)
                {
                    L[i] = gain * L[i];
                    R[i] = gain * R[i];
                }
        }
        bypassFaders[stageIndex].mix(L, R, L, R, n);

        runEffect(*charge, L, R, n, bypassFaders[chargeIndex]);

        bypassFaders[toneIndex].takeDry(L, R, n);
        // The enabled sections as one cascade, each sample through all of them in turn.
        {
            Biquad* toneSections[3];
            int enabledSections = 0;
            for (auto [section, enabled] : { std::pair { &lowShelf, lowShelfEnabled }, std::pair { &presence, presenceEnabled },
                                             std::pair { &highShelf, highShelfEnabled } })
                if (enabled)
                    toneSections[enabledSections++] = section;
            vector.biquadCascade(toneSections, enabledSections, L, R, n);
        }
        bypassFaders[toneIndex].mix(L, R, L, R, n);

        if (learnState == LearnState::settingLevels)
            measureLevels(L, R, n);

        runEffect(*clip, L, R, n, bypassFaders[clipIndex]);
        runEffect(*limit, L, R, n, bypassFaders[limitIndex]);

        outputAnalyser.process(L, R, n);
    }
}

void MasterChain::measureLevels(const double* left, const double* right, int n)
{
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += left[i] * left[i] + right[i] * right[i];

    // Near-silent stretches say nothing about the programme's loudness.
    if (energy > n * 2e-7)
    {
        learnAnalyser.process(left, right, n);
        levelSamplesMeasured += n;
    }

    if (levelSamplesMeasured < static_cast<std::int64_t>(levelSeconds * sampleRate))
        return;

    const auto result = learnAnalyser.getResults();
    double loudness = result.integratedLufs;
    if (! result.integratedValid)
    {
        loudness = result.shortTermLufs;
        if (loudness < -70.0)
        {
            learnState = LearnState::idle;
            return;
        }
    }

    learnState = LearnState::idle;
    pushDb = std::clamp(settings.targetLufs - loudness, -24.0, 24.0);
    applySettings();
}

void MasterChain::startLearn()
{
    learnAnalyser.reset();
    learnState = LearnState::listening;
}

ChainSettings MasterChain::computeLearned()
{
    const auto result = learnAnalyser.getResults();
    if (! result.integratedValid)
    {
        learnAnalyser.reset();
        learnState = LearnState::idle;
        return settings;
    }

    settings = decideLearnedSettings(result, learnAnalyser.getProfile());
    applySettings();
    learnAnalyser.reset();
    levelSamplesMeasured = 0;
    learnState = LearnState::settingLevels;
    return settings;
}

double MasterChain::getChargeGainReduction() const
{
    return std::max(charge->gainReductionLeftDb.load(std::memory_order_relaxed),
                    charge->gainReductionRightDb.load(std::memory_order_relaxed));
}

double MasterChain::getClipShave() const
{
    return clip->shaveDb.load(std::memory_order_relaxed);
}

double MasterChain::getLimitGainReduction() const
{
    return limit->blockGainReductionDb.load(std::memory_order_relaxed);
}
