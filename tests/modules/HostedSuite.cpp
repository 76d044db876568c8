/*
 * Implements the suite's helpers: loading a module's bundle, rendering signals through it in
 * host-sized blocks, measuring outputs, and moving the plug-in's own chunk in and out of the
 * host's XML chunk. Rendering copies the input and lets the host layer process the copy.
 * componentState reads the base64 text of the "IComponent" element that setComponentState writes.
 */
#include "HostedSuite.h"

#include <algorithm>
#include <cmath>

namespace modulesuite
{
std::unique_ptr<host::HostedPlugin> load(const ModuleRow& row, double rate, int blockSize)
{
    juce::String error;
    // The bundle path is the build's VST3 directory plus "/" plus the product name plus ".vst3"; a
    // failed load records a non-fatal failure with the host's error text and still returns null,
    // so callers must check.
    auto plugin = host::HostedPlugin::load(juce::String(QUORVEL_VST3_DIR) + "/" + row.productName + ".vst3", rate,
                                           blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

Channels renderPartitioned(host::HostedPlugin& plugin, const Channels& input, const std::function<int(int)>& nextBlock,
                           bool doublePrecision)
{
    Channels channels = input;
    host::RenderOptions options;
    options.doublePrecision = doublePrecision;
    options.nextBlockSize = [&](juce::int64 left) { return nextBlock(static_cast<int>(left)); };
    // The rate comes from the instance itself, so whatever the last prepare set is what the render
    // uses.
    host::render(plugin, channels, plugin.instance().getSampleRate(), options);
    return channels;
}

Channels renderInBlocks(host::HostedPlugin& plugin, const Channels& input, int blockSize, bool doublePrecision)
{
    return renderPartitioned(plugin, input, [blockSize](int) { return blockSize; }, doublePrecision);
}

int peakIndex(const Channels& signal)
{
    const auto& x = signal[0];
    size_t best = 0;
    // Strict comparison keeps the earliest of equal peaks; an empty first channel gives 0.
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return static_cast<int>(best);
}

double largestDifference(const Channels& a, const Channels& b, size_t from)
{
    double worst = 0.0;
    // Only channels and samples present in both signals are compared; extra length in either is
    // ignored.
    for (size_t c = 0; c < std::min(a.size(), b.size()); ++c)
        for (size_t i = from; i < std::min(a[c].size(), b[c].size()); ++i)
        {
            const double d = std::fabs(a[c][i] - b[c][i]);
            // NaN fails every comparison, so it still enters here, and it is stored as infinity so
            // later finite differences (say 0.1 <= inf) never replace it.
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
    // Input that is not XML or has no "IComponent" child gives an empty block.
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
