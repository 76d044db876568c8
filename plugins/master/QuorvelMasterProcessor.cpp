/*
 * Hosts the mastering chain as a stereo plug-in. Parameters are read on the audio thread and
 * pushed to MasterChain only when they change, and audio runs through the chain in double
 * precision, in chunks no longer than the prepared block size. A learn crosses threads in three
 * steps: the "learn" parameter's listener sets learnRequested, the audio thread starts the chain's
 * learn at the next block and publishes the learned settings after ten seconds of listening, and
 * the 50 ms message-thread timer writes them, and later the learned push, back into the
 * parameters. Until that write has happened, the audio thread stops pushing parameters, so older
 * values cannot overwrite what the chain learned. The same timer refreshes the analysers' storage
 * and loudness readings, which the audio thread folds into a meter snapshot about 20 times a
 * second for the editor.
 */
#include "QuorvelMasterProcessor.h"
#include "QuorvelMasterEditor.h"

#include "EffectMath.h"
#include "LoudnessProfile.h"
#include "ParameterState.h"

#include <algorithm>
#include <cmath>

namespace
{
// The root type of the parameter tree, which also names the saved state.
const juce::String stateType = "QuorvelMaster";

MeterSnapshot defaultMeters() { return {}; }

// This order is the slot order of the meter snapshot: publishMeters writes, and readMeters
// unpacks, the same seven positions.
std::array<double, 7> meterValues(const MeterSnapshot& m)
{
    return { m.inputLufs, m.inputTruePeakDb, m.outputLufs, m.outputTruePeakDb, m.chargeGainReductionDb,
             m.clipShaveDb, m.limitGainReductionDb };
}
} // namespace

const std::array<const char*, QuorvelMasterProcessor::numParameters>& QuorvelMasterProcessor::parameterIds()
{
    // A parameter's position here is its index everywhere: in the layout, in
    // pushParametersToChain's ranges and in the editor's knobs. Module settings come first
    // (0..22), then push (23), the five bypasses in ModuleIndex order (24..28), profile (29) and
    // learn (30).
    static const std::array<const char*, numParameters> ids {
        "stage_gain",     "stage_width",       "charge_compression", "charge_attack",  "charge_release",
        "charge_saturation", "charge_satmode", "charge_character",   "charge_charmode", "charge_hp",
        "charge_mix",     "tone_low",          "tone_presence",      "tone_presenceq", "tone_high",
        "clip_ceiling",   "clip_knee",         "clip_tilt",          "clip_bias",      "limit_ceiling",
        "limit_attack",   "limit_release",     "limit_truepeak",     "push_db",        "bypass_stage",
        "bypass_charge",  "bypass_tone",       "bypass_clip",        "bypass_limit",   "profile",
        "learn",
    };
    return ids;
}

int QuorvelMasterProcessor::bypassParameterIndex(int module)
{
    // Modules 0..3 map to their own bypass; 4 and any out-of-range number, negative or above 4,
    // map to the limit's. Example: -1 gives firstBypassIndex + 4.
    return firstBypassIndex + (module >= 0 && module <= 3 ? module : 4);
}

juce::AudioProcessorValueTreeState::ParameterLayout QuorvelMasterProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto& ids = parameterIds();

    auto addFloat = [&](int index, const char* name, float minimum, float maximum, float defaultValue) {
        // An interval of 0 and a skew of 1 make each float continuous and linear over
        // minimum..maximum; every parameter is version 1.
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { ids[static_cast<size_t>(index)], 1 }, name,
                                                               juce::NormalisableRange<float>(minimum, maximum, 0.0f, 1.0f),
                                                               defaultValue));
    };
    auto addChoice = [&](int index, const char* name, const juce::StringArray& choices, int defaultIndex) {
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { ids[static_cast<size_t>(index)], 1 }, name,
                                                                choices, defaultIndex));
    };
    auto addBool = [&](int index, const char* name, bool defaultValue) {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { ids[static_cast<size_t>(index)], 1 }, name,
                                                              defaultValue));
    };

    // Defaults of the module settings are those of ChainSettings.
    const ChainSettings d;
    addFloat(0, "Stage Gain", -24.0f, 24.0f, static_cast<float>(d.stageGainDb));
    addFloat(1, "Stage Width", 0.0f, 1.0f, static_cast<float>(d.stageWidth));
    addFloat(2, "Charge Compression", 1.0f, 10.0f, static_cast<float>(d.compression));
    addFloat(3, "Charge Attack", 1.0f, 10.0f, static_cast<float>(d.attack));
    addFloat(4, "Charge Release", 1.0f, 10.0f, static_cast<float>(d.release));
    addFloat(5, "Charge Saturation", 1.0f, 10.0f, static_cast<float>(d.saturation));
    addChoice(6, "Charge Sat Mode", { "Mild", "Moderate", "Hot" }, d.satMode);
    addFloat(7, "Charge Character", 1.0f, 10.0f, static_cast<float>(d.character));
    addChoice(8, "Charge Char Mode", { "Fat", "Warm", "Bright" }, d.charMode);
    addChoice(9, "Charge Detector HP", { "Off", "100 Hz", "300 Hz" }, d.detectorHp);
    addFloat(10, "Charge Mix", 0.0f, 100.0f, static_cast<float>(d.mix));
    addFloat(11, "Tone Low Shelf", -12.0f, 0.0f, static_cast<float>(d.toneLowDb));
    addFloat(12, "Tone Presence", -6.0f, 6.0f, static_cast<float>(d.tonePresenceDb));
    addFloat(13, "Tone Presence Q", 0.3f, 3.0f, static_cast<float>(d.presenceQ));
    addFloat(14, "Tone High Shelf", 0.0f, 6.0f, static_cast<float>(d.toneHighDb));
    addFloat(15, "Clip Ceiling", -24.0f, 0.0f, static_cast<float>(d.clipCeilingDb));
    addFloat(16, "Clip Knee", 0.0f, 100.0f, static_cast<float>(d.clipKnee));
    addFloat(17, "Clip Tilt", 0.0f, 100.0f, static_cast<float>(d.clipTilt));
    addFloat(18, "Clip Bias", -100.0f, 100.0f, static_cast<float>(d.clipBias));
    addFloat(19, "Limit Ceiling", -24.0f, 0.0f, static_cast<float>(d.limitCeilingDb));
    addFloat(20, "Limit Attack", 10.0f, 300.0f, static_cast<float>(d.limitAttackMs));
    addFloat(21, "Limit Release", 0.25f, 4.0f, static_cast<float>(d.limitRelease));
    addBool(22, "Limit True Peak", d.limitTruePeak);
    // Push defaults to 0 dB, not to a ChainSettings value.
    addFloat(23, "Push", -24.0f, 24.0f, 0.0f);
    addBool(24, "Bypass Stage", false);
    addBool(25, "Bypass Charge", false);
    addBool(26, "Bypass Tone", false);
    addBool(27, "Bypass Clip", false);
    addBool(28, "Bypass Limit", false);
    addChoice(29, "Profile", { "Studio", "Reel" }, 0);
    // Learn acts as a momentary trigger: only a rise past 0.5 has an effect, through the listener.
    addBool(30, "Learn", false);
    return layout;
}

QuorvelMasterProcessor::QuorvelMasterProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, juce::Identifier(stateType), createParameterLayout()),
      rawValues(*this, parameters),
      meters(meterValues(defaultMeters()))
{
    // -100 marks a level not yet measured, as in MeterSnapshot.
    for (auto& level : measuredLevels)
        level.store(-100.0);

    // Only learn is listened to, so parameterValueChanged can ignore the index.
    parameters.getParameter("learn")->addListener(this);
    // This 50 ms message-thread tick applies learns and refreshes the measured levels.
    startTimer(50);
}

QuorvelMasterProcessor::~QuorvelMasterProcessor()
{
    // Stopped before the listener is removed, so no tick runs during teardown.
    stopTimer();
    parameters.getParameter("learn")->removeListener(this);
}

LoudnessProfile QuorvelMasterProcessor::selectedProfile() const
{
    // A choice parameter reads as its index, so a value above 0.5 means the second choice, Reel.
    return readParameter(profileIndex) > 0.5f ? reelProfile() : studioProfile();
}

float QuorvelMasterProcessor::readParameter(int index) const
{
    // Host automation of NaN passes the framework's clamp unchanged; the chain never designs a
    // filter or a gain from a value that is not a number.
    return rawValues.read(index);
}

void QuorvelMasterProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate = sampleRate;
    // At least 1, so the scratch buffers are never empty after prepare and processBlockImpl can
    // run.
    const int maximumBlock = std::max(maximumExpectedSamplesPerBlock, 1);
    chain.prepare(sampleRate, maximumBlock);
    // Set before the first block, which pushes it again because nothing has been pushed yet.
    chain.setProfile(selectedProfile());
    scratchLeft.assign(static_cast<size_t>(maximumBlock), 0.0);
    scratchRight.assign(static_cast<size_t>(maximumBlock), 0.0);

    // Forces the next block to push every parameter, settings included, into the freshly prepared
    // chain.
    lastPushedValid = false;
    // 0 makes the first block publish meters at once.
    samplesUntilMeterPublish = 0;
    samplesListened = 0;
    learnRequested.store(false);
    // Any learn published before this point counts as applied, so the next block pushes parameters
    // instead of waiting for the timer.
    learnedSettingsApplied.store(learnedSettings.publishedCount());
    uiLearnState.store(static_cast<int>(LearnState::idle));
    learnProgress.store(0.0);

    // The reported latency is the chain's, read after it is prepared at the new rate;
    // alignedBypass is given the same figure.
    setLatencySamples(chain.getLatencySamples());
    alignedBypass.prepare(getLatencySamples(), maximumBlock);
}

void QuorvelMasterProcessor::releaseResources()
{
    // With empty scratch buffers, processBlockImpl returns at once and leaves the audio untouched
    // until the next prepare.
    scratchLeft.clear();
    scratchRight.clear();
    alignedBypass.release();
}

void QuorvelMasterProcessor::reset()
{
    // Makes the same learn and push resets as prepareToPlay, without resizing anything or changing
    // the latency.
    chain.reset();
    alignedBypass.clear();
    lastPushedValid = false;
    samplesListened = 0;
    learnRequested.store(false);
    learnedSettingsApplied.store(learnedSettings.publishedCount());
    uiLearnState.store(static_cast<int>(LearnState::idle));
    learnProgress.store(0.0);
}

bool QuorvelMasterProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // A layout with no input bus compares as an empty set and is refused, so both sides must be
    // stereo.
    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void QuorvelMasterProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The incoming block goes to alignedBypass before processBlockImpl overwrites it in place.
    alignedBypass.remember(buffer, 2);
    processBlockImpl(buffer);
}

void QuorvelMasterProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    alignedBypass.remember(buffer, 2);
    processBlockImpl(buffer);
}

void QuorvelMasterProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The chain still processes the pieces that alignedBypass hands to the callback.
    alignedBypass.processBypassed(buffer, 2, 2, [this](juce::AudioBuffer<float>& piece) { processBlockImpl(piece); });
}

void QuorvelMasterProcessor::processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    alignedBypass.processBypassed(buffer, 2, 2, [this](juce::AudioBuffer<double>& piece) { processBlockImpl(piece); });
}

template <typename Sample>
void QuorvelMasterProcessor::processBlockImpl(juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    // An empty block, or one with fewer than two channels, leaves the buffer as it came.
    if (n <= 0 || buffer.getNumChannels() < 2)
        return;
    const int m = static_cast<int>(scratchLeft.size());
    // Empty scratch buffers mean the processor is not prepared, or has been released.
    if (m <= 0)
        return;

    // Until the message thread has written every published learn into the parameters, they
    // hold older values than the chain runs with.
    if (learnedSettings.publishedCount() == learnedSettingsApplied.load())
        pushParametersToChain();
    // Runs after the push, so a learn starts from the current parameters.
    startLearnIfRequested();

    Sample* left = buffer.getWritePointer(0);
    Sample* right = buffer.getWritePointer(1);
    // The block runs through the scratch buffers in chunks of at most m samples. Example: n = 1000
    // with m = 512 runs 512, then 488.
    for (int start = 0; start < n; start += m)
    {
        const int k = std::min(n - start, m);
        for (int i = 0; i < k; ++i)
        {
            // Non-finite input would poison every filter and analyser for good; so would finite
            // samples beyond the largest float (a double-precision host can send them), which
            // the stage's filters and gains carry past the largest double, and from which the
            // charge and the limiter would take thousands of decibels of reduction. Both enter
            // as silence.
            scratchLeft[static_cast<size_t>(i)] = fx::usableSampleOrZero(static_cast<double>(left[start + i]));
            scratchRight[static_cast<size_t>(i)] = fx::usableSampleOrZero(static_cast<double>(right[start + i]));
        }

        chain.process(scratchLeft.data(), scratchRight.data(), k);

        for (int i = 0; i < k; ++i)
        {
            left[start + i] = static_cast<Sample>(scratchLeft[static_cast<size_t>(i)]);
            right[start + i] = static_cast<Sample>(scratchRight[static_cast<size_t>(i)]);
        }
    }

    // Learn timing counts the whole block once, after all of its chunks.
    advanceLearn(n);

    samplesUntilMeterPublish -= n;
    if (samplesUntilMeterPublish <= 0)
    {
        // This gives about 20 publishes a second: at 48000 Hz the interval is 2400 samples, so
        // with 512-sample blocks every fifth block publishes. The counter is reloaded rather than
        // carried over, so the interval restarts from the block that published.
        samplesUntilMeterPublish = static_cast<std::int64_t>(hostSampleRate / 20.0);
        publishMeters();
    }
}

void QuorvelMasterProcessor::pushParametersToChain()
{
    // When nothing has been pushed yet, the settings must be sent even if no value differs from
    // the cache.
    bool changed = ! lastPushedValid;
    for (int i = 0; i < numParameters; ++i)
    {
        const float v = readParameter(i);
        // The cache holds the last value pushed for each index, and unchanged values are skipped.
        if (lastPushedValid && v == lastPushedValues[static_cast<size_t>(i)])
            continue;
        lastPushedValues[static_cast<size_t>(i)] = v;

        // A changed setting only marks changed, and all settings go to the chain in one
        // setSettings after the loop. Push and bypass go straight to the chain, with the index
        // minus firstBypassIndex giving the bypassed module. Learn matches no branch, because the
        // listener handles it.
        if (i < numSettingParameters)
            changed = true;
        else if (i == pushIndex)
            chain.setPush(static_cast<double>(v));
        else if (i < profileIndex)
            chain.setBypass(i - firstBypassIndex, v > 0.5f);
        else if (i == profileIndex)
        {
            chain.setProfile(v > 0.5f ? reelProfile() : studioProfile());
            changed = true;  // the target loudness follows the profile
        }
    }

    if (changed)
        chain.setSettings(readSettingsFromParameters());
    lastPushedValid = true;
}

ChainSettings QuorvelMasterProcessor::readSettingsFromParameters() const
{
    // Reads the module values in parameter order; the profile adds the target loudness.
    ModuleSettingValues values {};
    for (int i = 0; i < numModuleSettings; ++i)
        values[static_cast<size_t>(i)] = static_cast<double>(readParameter(i));
    return fromModuleValues(values, selectedProfile().targetLufs);
}

void QuorvelMasterProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    quorvel::saveParameterState(parameters, destData);
}

void QuorvelMasterProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Set during the restore, so a saved learn value of 1 does not start a learn through the
    // listener.
    restoringState.store(true);
    const bool restored = quorvel::restoreParameterState(parameters, data, sizeInBytes);
    restoringState.store(false);
    if (! restored)
        return;
    // After a successful restore, any learn request still pending is dropped.
    learnRequested.exchange(false);
}

juce::AudioProcessorEditor* QuorvelMasterProcessor::createEditor()
{
    return new QuorvelMasterEditor(*this);
}

// --- learn hand-over -------------------------------------------------------------------------

void QuorvelMasterProcessor::parameterValueChanged(int, float newValue)
{
    // Only a value above 0.5 requests a learn; a return to 0 does nothing. The flag is atomic
    // because the listener can run on whichever thread changed the parameter.
    if (newValue > 0.5f && ! restoringState.load())
        learnRequested.exchange(true);
}

void QuorvelMasterProcessor::startLearnIfRequested()
{
    // The request is consumed even when the chain is busy, so a request during a running learn is
    // dropped, not queued.
    const bool requested = learnRequested.exchange(false);
    if (! requested || chain.getLearnState() != LearnState::idle)
        return;

    chain.startLearn();
    samplesListened = 0;
    learnProgress.store(0.0);
    // The editor sees listening at once, before the chain's own state is read at the end of the
    // block.
    uiLearnState.store(static_cast<int>(LearnState::listening));
}

void QuorvelMasterProcessor::advanceLearn(int numSamples)
{
    if (chain.getLearnState() == LearnState::listening)
    {
        samplesListened += numSamples;
        // Ten seconds of host samples: at 48000 Hz the window is 480000, so after 240000 samples
        // the progress reads 0.5.
        const double window = hostSampleRate * 10.0;
        learnProgress.store(std::clamp(static_cast<double>(samplesListened) / std::max(window, 1.0), 0.0, 1.0));

        if (static_cast<double>(samplesListened) >= window)
        {
            // The learned settings go into the hand-over's write slot and are published for the
            // timer to take.
            learnedSettings.writeSlot() = chain.computeLearned();
            learnedSettings.publish();
        }
    }

    const auto now = chain.getLearnState();
    // The exchange both stores the state for the editor and returns the state from the last block,
    // so each transition is seen once.
    const auto previous = static_cast<LearnState>(uiLearnState.exchange(static_cast<int>(now)));
    if (previous == LearnState::settingLevels && now == LearnState::idle)
    {
        learnedPushDb.store(chain.getPushDb());
        // The release pairs with the acquire in applyLearnedToParameters, so once the timer sees
        // the flag it also sees the push stored above.
        pushReady.store(true, std::memory_order_release);
    }
}

void QuorvelMasterProcessor::writeParameter(int index, float value)
{
    auto* p = parameters.getParameter(parameterIds()[static_cast<size_t>(index)]);
    p->beginChangeGesture();
    // Converts the plain value to a normalised one, held inside 0..1 in case a learned value lies
    // outside the parameter's range.
    p->setValueNotifyingHost(std::clamp(p->convertTo0to1(value), 0.0f, 1.0f));
    p->endChangeGesture();
}

void QuorvelMasterProcessor::applyLearnedToParameters()
{
    ChainSettings s;
    // Read before the take: a learn published after this read is either taken now (the newest
    // wins) or stays counted as pending until the next tick takes it.
    const auto published = learnedSettings.publishedCount();
    const bool settingsReady = learnedSettings.take(s);
    const bool pushWasReady = pushReady.exchange(false, std::memory_order_acquire);

    if (settingsReady)
    {
        const auto values = toModuleValues(s);
        for (int i = 0; i < numSettingParameters; ++i)
            writeParameter(i, static_cast<float>(values[static_cast<size_t>(i)]));
    }
    // Stored even when nothing was taken, so the audio thread resumes pushing; the parameters were
    // written above, before this store.
    learnedSettingsApplied.store(published);

    // The learned push arrives separately, when setting levels ends, and is written on its own.
    if (pushWasReady)
        writeParameter(pushIndex, static_cast<float>(learnedPushDb.load()));
}

void QuorvelMasterProcessor::timerCallback()
{
    // Learns are applied first, so the parameters update within one tick of a publish.
    applyLearnedToParameters();

    // The analysers' storage grows here, ahead of need, never on the audio thread.
    for (auto* analyser : { &chain.inputAnalyser, &chain.outputAnalyser, &chain.learnAnalyser })
        analyser->prepareStorage();

    // Uses integrated loudness once it is valid and short-term loudness until then; the audio
    // thread picks these values up in publishMeters.
    const auto in = chain.inputAnalyser.getResults();
    const auto out = chain.outputAnalyser.getResults();
    measuredLevels[0].store(in.integratedValid ? in.integratedLufs : in.shortTermLufs);
    measuredLevels[1].store(in.truePeakMaxDb);
    measuredLevels[2].store(out.integratedValid ? out.integratedLufs : out.shortTermLufs);
    measuredLevels[3].store(out.truePeakMaxDb);
}

// --- meters ----------------------------------------------------------------------------------

void QuorvelMasterProcessor::publishMeters()
{
    // Called on the audio thread; the field order matches meterValues and MeterSnapshot.
    meters.publish({
        measuredLevels[0].load(), measuredLevels[1].load(), measuredLevels[2].load(), measuredLevels[3].load(),
        chain.getChargeGainReduction(), chain.getClipShave(), chain.getLimitGainReduction(),
    });
}

MeterSnapshot QuorvelMasterProcessor::readMeters() const
{
    std::array<double, 7> v {};
    if (meters.read(v))
        return { v[0], v[1], v[2], v[3], v[4], v[5], v[6] };
    // When no snapshot can be read, the defaults are returned: levels at -100 and reductions at 0.
    return defaultMeters();
}

LearnStatus QuorvelMasterProcessor::getLearnStatus() const
{
    return { static_cast<LearnState>(uiLearnState.load()), learnProgress.load() };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host's entry point; the caller takes ownership of the new processor.
    return new QuorvelMasterProcessor();
}
