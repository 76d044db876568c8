#include "HostedSuite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace modulesuite
{
std::unique_ptr<host::HostedPlugin> load(const ModuleRow& row, double rate, int blockSize)
{
    juce::String error;
    auto plugin = host::HostedPlugin::load(juce::String(QUORVEL_VST3_DIR) + "/" + row.productName + ".vst3", rate,
                                           blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

Channels renderPartitioned(host::HostedPlugin& plugin, const Channels& input, const std::function<int(int)>& nextBlock)
{
    auto& p = plugin.instance();
    const int numChannels = std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    const int total = static_cast<int>(input[0].size());
    Channels output(input.size(), std::vector<double>(input[0].size(), 0.0));

    std::atomic<bool> done { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(numChannels, 1);
        for (int offset = 0; offset < total;)
        {
            const int n = std::min(nextBlock(total - offset), total - offset);
            buffer.setSize(numChannels, n, false, false, true);
            buffer.clear();
            for (int c = 0; c < std::min<int>(numChannels, static_cast<int>(input.size())); ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, static_cast<float>(input[static_cast<size_t>(c)][static_cast<size_t>(offset + i)]));
            plugin.process(buffer);
            for (int c = 0; c < std::min<int>(p.getTotalNumOutputChannels(), static_cast<int>(output.size())); ++c)
                for (int i = 0; i < n; ++i)
                    output[static_cast<size_t>(c)][static_cast<size_t>(offset + i)] = buffer.getSample(c, i);
            offset += n;
        }
        done = true;
    });
    while (! done)
        host::pumpMessages(2);
    audio.join();
    return output;
}

Channels renderInBlocks(host::HostedPlugin& plugin, const Channels& input, int blockSize)
{
    return renderPartitioned(plugin, input, [blockSize](int) { return blockSize; });
}

int peakIndex(const Channels& signal)
{
    const auto& x = signal[0];
    size_t best = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return static_cast<int>(best);
}

double largestDifference(const Channels& a, const Channels& b, size_t from)
{
    double worst = 0.0;
    for (size_t c = 0; c < std::min(a.size(), b.size()); ++c)
        for (size_t i = from; i < std::min(a[c].size(), b[c].size()); ++i)
        {
            const double d = std::fabs(a[c][i] - b[c][i]);
            if (! (d <= worst))
                worst = std::isnan(d) ? INFINITY : d;
        }
    return worst;
}

bool allFinite(const Channels& signal)
{
    for (const auto& channel : signal)
        for (double x : channel)
            if (! std::isfinite(x))
                return false;
    return true;
}

double peakOf(const Channels& signal)
{
    double peak = 0.0;
    for (const auto& channel : signal)
        for (double x : channel)
            peak = std::max(peak, std::fabs(x));
    return peak;
}

juce::MemoryBlock componentState(host::HostedPlugin& plugin)
{
    const auto state = plugin.getState();
    juce::MemoryBlock inner;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())))
        if (auto* component = xml->getChildByName("IComponent"))
            inner.fromBase64Encoding(component->getAllSubText().trim());
    return inner;
}

void setComponentState(host::HostedPlugin& plugin, const juce::MemoryBlock& bytes)
{
    // The host's chunk: its XML with the plug-in's own chunk in base64 (the framework's hosting
    // format); without the controller's part the controller follows the processor.
    juce::XmlElement head("VST3PluginState");
    head.createNewChildElement("IComponent")->addTextElement(bytes.toBase64Encoding());
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(head, chunk);
    plugin.setState(chunk);
}

std::vector<float> parameterValues(host::HostedPlugin& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.instance().getParameters())
        values.push_back(p->getValue());
    return values;
}
} // namespace modulesuite
