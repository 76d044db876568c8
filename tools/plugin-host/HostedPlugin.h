#pragma once

// A built VST3 module loaded the way a DAW loads it: through the framework's VST3 hosting,
// from the bundle's path. Tests, benchmarks and the plugin-host tool drive plug-ins only
// through this class, so they see exactly what a host sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace host
{
class HostedPlugin
{
public:
    // Returns null and fills `error` when the bundle holds no loadable VST3 plug-in.
    static std::unique_ptr<HostedPlugin> load(const juce::String& bundlePath, double sampleRate, int blockSize,
                                              juce::String& error);
    ~HostedPlugin();

    juce::AudioPluginInstance& instance() { return *plugin; }
    const juce::PluginDescription& description() const { return pluginDescription; }

    // Activates processing as a host does: precision first, then prepareToPlay.
    void prepare(double sampleRate, int blockSize, bool doublePrecision = false);
    void release();
    int latencySamples() const { return plugin->getLatencySamples(); }

    // Asks for these main input and output channel sets, as a host does for a mono or stereo
    // track; call before prepare. False when the plug-in refuses the layout (it keeps its own).
    bool setMainBuses(const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);
    // The same for a whole layout, every bus (a side chain enabled, disabled, mono or stereo).
    bool setLayout(const juce::AudioProcessor::BusesLayout& layout);

    // The plug-in's own parameter IDs ("stage_gain"...), in parameter order, read from its
    // state chunk; the framework's VST3 client names each host parameter by a hash of its ID.
    juce::StringArray parameterIds();
    // Index of a host parameter by the plug-in's own ID, -1 when there is none.
    int parameterIndex(const juce::String& id) const;
    juce::AudioProcessorParameter* parameter(const juce::String& id) const;
    // Sets a normalised value in one gesture, as host automation of a touched control does.
    bool setParameter(const juce::String& id, float normalisedValue);
    float parameterValue(const juce::String& id) const;

    juce::MemoryBlock getState();
    void setState(const juce::MemoryBlock& state);

    // Processes one block in place (both precisions), with no MIDI.
    void process(juce::AudioBuffer<float>& buffer);
    void process(juce::AudioBuffer<double>& buffer);

private:
    HostedPlugin() = default;

    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MidiBuffer midi;
};

// The plug-in ID hashed the way the framework's VST3 client names its host parameters.
juce::String hostParameterIdFor(const juce::String& pluginParameterId);

// Runs `channels` (each the same length) through the plug-in in blocks of `blockSize` on a
// separate audio thread while this (message) thread runs the event loop, so the plug-in's
// timers fire while audio is processed, as in a live host. `beforeBlock`, when given, is
// called on the audio thread with the block's start sample before each block.
// With `realTime` the audio thread paces itself to the sample rate.
struct RenderOptions
{
    int blockSize = 512;
    // When given, the size of each block instead (called on the audio thread with the number
    // of samples left), for hosts that vary their block sizes.
    std::function<int(juce::int64)> nextBlockSize;
    bool doublePrecision = false;
    bool realTime = false;
    std::function<void(juce::int64)> beforeBlock;
};
void render(HostedPlugin& plugin, std::vector<std::vector<double>>& channels, double sampleRate,
            const RenderOptions& options);

// Lets pending messages and timers run for the given time (message thread).
void pumpMessages(int milliseconds);
} // namespace host
