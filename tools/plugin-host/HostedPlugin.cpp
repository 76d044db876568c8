/*
 * Loads a VST3 bundle through the framework's VST3 format and wraps the instance so callers can
 * prepare it, set bus layouts and parameters, save and restore state and process blocks. Every
 * layout or rate change first calls releaseResources, so it happens with processing off.
 * Parameters are found by matching the host's parameter IDs against hashes of the plug-in's own
 * IDs, and those IDs are read back from the XML state chunk. render processes audio on a separate
 * thread while the calling thread runs the message loop, until a shared flag says the audio thread
 * is done.
 */
#include "HostedPlugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace host
{
// Example: a hashCode of -1 becomes 0xffffffff after the cast, and masking leaves 0x7fffffff, so
// the result is "2147483647".
juce::String hostParameterIdFor(const juce::String& pluginParameterId)
{
    // The client's parameter ID is the string hash with the top bit cleared (kept positive
    // for hosts that read IDs as signed numbers).
    const auto hash = static_cast<juce::uint32>(pluginParameterId.hashCode()) & 0x7fffffffu;
    return juce::String(hash);
}

std::unique_ptr<HostedPlugin> HostedPlugin::load(const juce::String& bundlePath, double sampleRate, int blockSize,
                                                 juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // A relative path is resolved against the working directory; an absolute path is used as
    // given.
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath);
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    std::unique_ptr<HostedPlugin> hosted(new HostedPlugin());
    // When a bundle declares several types, only the first is used.
    hosted->pluginDescription = *types[0];
    hosted->plugin = format.createInstanceFromDescription(hosted->pluginDescription, sampleRate, blockSize, error);
    // In this case createInstanceFromDescription has filled `error`, and returning destroys the
    // half-built wrapper.
    if (hosted->plugin == nullptr)
        return nullptr;
    return hosted;
}

HostedPlugin::~HostedPlugin()
{
    // Processing is stopped before the unique_ptr member destroys the instance.
    if (plugin != nullptr)
        plugin->releaseResources();
}

void HostedPlugin::prepare(double sampleRate, int blockSize, bool doublePrecision)
{
    // Processing is switched off before the precision and rate change, so both take effect at the
    // next prepareToPlay.
    plugin->releaseResources();
    plugin->setProcessingPrecision(doublePrecision ? juce::AudioProcessor::doublePrecision
                                                   : juce::AudioProcessor::singlePrecision);
    plugin->setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin->prepareToPlay(sampleRate, blockSize);

    // The framework's VST3 hosting reads the latency before it activates the plug-in, and the
    // plug-in reports its latency while it is being activated; its change notice arrives later
    // on its own message thread. Activating a second time reads the value the first set, as a
    // DAW that re-queries the latency after activation would.
    plugin->releaseResources();
    plugin->prepareToPlay(sampleRate, blockSize);
}

void HostedPlugin::release()
{
    plugin->releaseResources();
}

bool HostedPlugin::setMainBuses(const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    auto layout = plugin->getBusesLayout();
    // A plug-in with no input bus or no output bus refuses outright, because there is no main bus
    // to replace.
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.inputBuses.getReference(0) = input;
    layout.outputBuses.getReference(0) = output;
    return setLayout(layout);
}

bool HostedPlugin::setLayout(const juce::AudioProcessor::BusesLayout& layout)
{
    // The arrangement may only change while processing is off.
    plugin->releaseResources();
    return plugin->setBusesLayout(layout);
}

juce::StringArray HostedPlugin::parameterIds()
{
    juce::StringArray ids;
    // Reading IDs goes through getState, so this method cannot be const.
    const auto state = getState();
    // The chunk is the host wrapper's XML around the plug-in's own chunk; the plug-in's
    // parameter tree holds one PARAM element per parameter with its ID.
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr)
        return ids;

    // The walk visits children first, then decodes an IComponent element's text and walks the XML
    // inside it as well.
    std::function<void(const juce::XmlElement&)> collect = [&](const juce::XmlElement& element) {
        if (element.hasTagName("PARAM") && element.hasAttribute("id"))
            ids.add(element.getStringAttribute("id"));
        for (auto* child : element.getChildIterator())
            collect(*child);
        // The component state is stored base64-encoded inside the wrapper's XML.
        if (element.hasTagName("IComponent"))
        {
            juce::MemoryBlock inner;
            if (inner.fromBase64Encoding(element.getAllSubText().trim()))
            {
                if (auto innerXml = juce::AudioProcessor::getXmlFromBinary(inner.getData(), static_cast<int>(inner.getSize())))
                    collect(*innerXml);
            }
        }
    };
    collect(*xml);

    // Order them as the host parameters stand.
    juce::StringArray ordered;
    // The outer loop runs over the host parameters, so the result follows host order. IDs with no
    // matching host parameter are dropped, and parameters that are not
    // HostedAudioProcessorParameter are skipped.
    for (auto* p : plugin->getParameters())
        if (auto* hostParameter = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            for (const auto& id : ids)
                if (hostParameterIdFor(id) == hostParameter->getParameterID())
                    ordered.add(id);
    return ordered;
}

int HostedPlugin::parameterIndex(const juce::String& id) const
{
    // The ID is hashed once, then the parameters are scanned linearly and the first match wins.
    const auto wanted = hostParameterIdFor(id);
    const auto& parameters = plugin->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* hostParameter = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameters[i]))
            if (hostParameter->getParameterID() == wanted)
                return i;
    return -1;
}

juce::AudioProcessorParameter* HostedPlugin::parameter(const juce::String& id) const
{
    const int index = parameterIndex(id);
    return index >= 0 ? plugin->getParameters()[index] : nullptr;
}

bool HostedPlugin::setParameter(const juce::String& id, float normalisedValue)
{
    auto* p = parameter(id);
    if (p == nullptr)
        return false;
    // The begin, set and end calls let host listeners see the change the same way as a user
    // touching a control.
    p->beginChangeGesture();
    p->setValueNotifyingHost(normalisedValue);
    p->endChangeGesture();
    return true;
}

float HostedPlugin::parameterValue(const juce::String& id) const
{
    auto* p = parameter(id);
    // -1 lies outside the normalised 0..1 range, so it tells a missing parameter apart from a real
    // value.
    return p != nullptr ? p->getValue() : -1.0f;
}

juce::MemoryBlock HostedPlugin::getState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    return state;
}

void HostedPlugin::setState(const juce::MemoryBlock& state)
{
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

void HostedPlugin::process(juce::AudioBuffer<float>& buffer)
{
    // The buffer is cleared every block, so any events the plug-in wrote into it are not fed back
    // on the next block.
    midi.clear();
    plugin->processBlock(buffer, midi);
}

void HostedPlugin::process(juce::AudioBuffer<double>& buffer)
{
    midi.clear();
    plugin->processBlock(buffer, midi);
}

namespace
{
template <typename Sample>
void renderOnThisThread(HostedPlugin& plugin, std::vector<std::vector<double>>& channels, double sampleRate,
                        const RenderOptions& options)
{
    // processBlock works in place, so the buffer has at least two channels and is as wide as the
    // larger of the input and output counts. Example: mono in, stereo out gives 2 and 2.
    const int numChannels = std::max(2, plugin.instance().getTotalNumInputChannels());
    const int numOutputs = std::max(numChannels, plugin.instance().getTotalNumOutputChannels());
    // The length comes from the first channel, so every other channel must be at least that long.
    const juce::int64 total = channels.empty() ? 0 : static_cast<juce::int64>(channels[0].size());
    juce::AudioBuffer<Sample> buffer(numOutputs, std::max(options.blockSize, 1));
    const auto start = std::chrono::steady_clock::now();

    for (juce::int64 offset = 0; offset < total;)
    {
        const juce::int64 wanted = options.nextBlockSize ? options.nextBlockSize(total - offset) : options.blockSize;
        // Example: with 1000 samples and a block size of 512, the blocks are 512 then 488. A
        // nextBlockSize result of 0 is raised to 1.
        const int n = static_cast<int>(std::clamp<juce::int64>(wanted, 1, total - offset));
        if (options.beforeBlock)
            options.beforeBlock(offset);

        buffer.setSize(numOutputs, n, false, false, true);
        buffer.clear();
        // Buffer channels beyond the number of file channels keep the zeros from clear(). Output
        // channels beyond the file's count are dropped.
        for (int c = 0; c < std::min<int>(numOutputs, static_cast<int>(channels.size())); ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, static_cast<Sample>(channels[static_cast<size_t>(c)][static_cast<size_t>(offset + i)]));

        plugin.process(buffer);

        for (int c = 0; c < std::min<int>(numOutputs, static_cast<int>(channels.size())); ++c)
            for (int i = 0; i < n; ++i)
                channels[static_cast<size_t>(c)][static_cast<size_t>(offset + i)] = static_cast<double>(buffer.getSample(c, i));

        if (options.realTime)
            std::this_thread::sleep_until(start + std::chrono::duration<double>((offset + n) / sampleRate));
        offset += n;
    }
}
} // namespace

void render(HostedPlugin& plugin, std::vector<std::vector<double>>& channels, double sampleRate,
            const RenderOptions& options)
{
    std::atomic<bool> done { false };
    // The lambda captures by reference, so `channels` and `options` must outlive the thread;
    // join() below guarantees this.
    std::thread audio([&] {
        if (options.doublePrecision)
            renderOnThisThread<double>(plugin, channels, sampleRate, options);
        else
            renderOnThisThread<float>(plugin, channels, sampleRate, options);
        done = true;
    });

    // The message thread pumps in 5 ms slices, so it notices completion at most about 5 ms late.
    while (! done)
        pumpMessages(5);
    audio.join();
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace host
