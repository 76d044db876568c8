#pragma once

// Loads a built plug-in bundle from the build's staging folder through the project's host.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline juce::String bundlePath(const char* productName)
{
    return juce::String(QUORVEL_VST3_DIR) + "/" + productName + ".vst3";
}

// The module's editor opened by the host tool in a window on the display while `wavFile` plays,
// as the tool grabbed it into `pngFile`; an invalid image when the tool failed (its output is in
// `log` either way). `extraArguments` go to the tool as they are ("--set", "ID=VALUE").
inline juce::Image hostedEditorSnapshot(const char* productName, const juce::File& wavFile, const juce::File& pngFile,
                                        juce::String& log, const juce::StringArray& extraArguments = {})
{
    pngFile.deleteFile();
    juce::ChildProcess tool;
    juce::StringArray command { QUORVEL_PLUGIN_HOST, "snapshot", bundlePath(productName), pngFile.getFullPathName(),
                                "--play", wavFile.getFullPathName() };
    command.addArray(extraArguments);
    if (! tool.start(command))
    {
        log = "cannot start " QUORVEL_PLUGIN_HOST;
        return {};
    }
    log = tool.readAllProcessOutput();
    if (! tool.waitForProcessToFinish(60000) || tool.getExitCode() != 0)
        return {};
    return juce::ImageFileFormat::loadFrom(pngFile);
}

inline std::unique_ptr<host::HostedPlugin> loadModule(const char* productName, double rate = 48000.0,
                                                      int blockSize = 512)
{
    juce::String error;
    auto plugin = host::HostedPlugin::load(bundlePath(productName), rate, blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// The plug-in's own chunk inside the host's state, changed by `edit` and put back: what a
// project file saved by another build, or by hand, would hold.
inline juce::MemoryBlock withPluginChunk(const juce::MemoryBlock& state, const std::function<void(juce::XmlElement&)>& edit)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NE(outer, nullptr);
    if (outer == nullptr)
        return state;
    auto* component = outer->getChildByName("IComponent");
    EXPECT_NE(component, nullptr);
    if (component == nullptr)
        return state;
    juce::MemoryBlock inner;
    EXPECT_TRUE(inner.fromBase64Encoding(component->getAllSubText().trim()));
    auto xml = juce::AudioProcessor::getXmlFromBinary(inner.getData(), static_cast<int>(inner.getSize()));
    EXPECT_NE(xml, nullptr);
    if (xml == nullptr)
        return state;
    edit(*xml);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    component->deleteAllTextElements();
    component->addTextElement(changed.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*outer, result);
    return result;
}

// Whether the module accepts `in` -> `out` on its main buses, the other buses as they are.
inline void expectMainLayout(juce::AudioProcessor& p, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                             bool accepted)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference(0) = in;
    layout.outputBuses.getReference(0) = out;
    EXPECT_EQ(p.checkBusesLayoutSupported(layout), accepted) << in.getDescription() << " -> " << out.getDescription();
}

// What a single effect without side chain shows a host: the factory's identity, one main input
// "Input" and one main output "Output", each mono or stereo with no fewer outputs than inputs.
inline void expectSingleEffectIdentityAndLayouts(host::HostedPlugin& plugin, const char* productName)
{
    const auto& d = plugin.description();
    EXPECT_EQ(d.name, productName);
    EXPECT_EQ(d.manufacturerName, "Quorvel");
    EXPECT_EQ(d.version, "0.2.0");
    EXPECT_EQ(d.category, "Fx");

    auto& p = plugin.instance();
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    for (auto [in, out, accepted] : { std::tuple { stereo, stereo, true }, { mono, stereo, true }, { mono, mono, true },
                                      { stereo, mono, false } })
        expectMainLayout(p, in, out, accepted);
}
