#pragma once

#include "Biquad.h"
#include "BypassCrossfader.h"
#include "ChainSettings.h"
#include "EffectBase.h"
#include "LearnState.h"
#include "LoudnessAnalyser.h"
#include "LoudnessProfile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace fx::QuorvelCharge { class QuorvelCharge; }
namespace fx::QuorvelClip { class QuorvelClip; }
namespace fx::QuorvelLimit { class QuorvelLimit; }

// The mastering engine: stage (24 Hz high-pass, gain, width), charge, tone (low shelf cut,
// presence peak, high shelf boost), clip and limit in double precision, each behind its own
// click-free bypass, with input, output and learn loudness analysers.
//
// Every operation runs on the audio thread or on the thread that prepares and resets the
// processor, never overlapping; only getResults of the input and output analysers is called
// from another thread (the analysers make that safe).
class MasterChain
{
public:
    // Module indexes: the order of the crossfaders, of setBypass and of the bypass parameters.
    enum ModuleIndex { stageIndex = 0, chargeIndex = 1, toneIndex = 2, clipIndex = 3, limitIndex = 4, numModules = 5 };

    MasterChain();
    ~MasterChain();

    void prepare(double newSampleRate, int newMaximumBlockSize);
    void reset();
    // Processes the two channels in place.
    void process(double* left, double* right, int numSamples);

    void setSettings(const ChainSettings& newSettings);
    // Ignores a module index outside 0..4.
    void setBypass(int module, bool bypassed);
    void setProfile(const LoudnessProfile& profile);
    void setPush(double db);

    int getLatencySamples() const;

    void startLearn();
    ChainSettings computeLearned();

    double getChargeGainReduction() const;
    double getClipShave() const;
    double getLimitGainReduction() const;

    LearnState getLearnState() const { return learnState; }
    double getPushDb() const { return pushDb; }
    const ChainSettings& getSettings() const { return settings; }
    const BypassCrossfader& getBypassFader(int module) const { return bypassFaders[static_cast<size_t>(module)]; }

    static void designHighPass(Biquad& section, double frequency, double q, double rate);

    LoudnessAnalyser inputAnalyser, outputAnalyser, learnAnalyser;

private:
    void applySettings();
    void clearProcessingState();
    void measureLevels(const double* left, const double* right, int numSamples);
    void runEffect(EffectBase& effect, double* left, double* right, int numSamples, BypassCrossfader& fader);

    double sampleRate = 48000.0;
    int maximumBlockSize = 0;
    std::unique_ptr<fx::QuorvelCharge::QuorvelCharge> charge;
    std::unique_ptr<fx::QuorvelClip::QuorvelClip> clip;
    std::unique_ptr<fx::QuorvelLimit::QuorvelLimit> limit;
    double stageGain = 1.0;
    double stageWidth = 1.0;
    Biquad highPass1, highPass2;
    Biquad lowShelf, presence, highShelf;
    bool lowShelfEnabled = false, presenceEnabled = false, highShelfEnabled = false;
    std::array<BypassCrossfader, numModules> bypassFaders;
    LearnState learnState = LearnState::idle;
    std::int64_t levelSamplesMeasured = 0;
    double levelSeconds = 4.0;
    double pushDb = 0.0;
    ChainSettings settings;
    std::vector<double> effectOutLeft, effectOutRight, sideChainLeft, sideChainRight;
};
