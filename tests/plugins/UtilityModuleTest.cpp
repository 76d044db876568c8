// Quorvel Utility as a host sees it: the built VST3 module loaded through the framework's VST3
// hosting, as a DAW loads it, on stereo and mono tracks, and its editor as the host tool shows it.

#include "HostedModule.h"

#include "KitLook.h"
#include "QuorvelUtilityEditor.h"
#include "QuorvelUtilityProcessor.h"
#include "Signals.h"
#include "Snapshot.h"
#include "WavFile.h"

#include <cmath>

namespace
{
const char* const utility = "Quorvel Utility";

struct Row
{
    const char* id;
    const char* name;
    float defaultNormalised;
    int steps;                  // 0 for a continuous parameter
    juce::StringArray texts;    // of each step, for the discrete ones
};

const Row rows[] = {
    { "gain", "Gain", 0.5f, 0, {} },
    { "mute", "Mute", 0.0f, 2, { "Off", "On" } },
    { "phaseL", "Phase L", 0.0f, 2, { "Off", "On" } },
    { "phaseR", "Phase R", 0.0f, 2, { "Off", "On" } },
    { "chanmode", "Channel Mode", 0.0f, 5, { "Stereo", "Swap", "Left", "Right", "Mono" } },
    { "balL", "Balance L", 0.5f, 0, {} },
    { "balR", "Balance R", 0.5f, 0, {} },
    { "width", "Width", 0.25f, 0, {} },
    { "mssolo", "M/S Solo", 0.0f, 3, { "Off", "Mid", "Side" } },
    { "dc", "DC Filter", 0.0f, 2, { "Off", "On" } },
    { "bassmono", "Bass Mono", 0.0f, 2, { "Off", "On" } },
    { "bassmonofreq", "Bass Mono Freq", 0.28f, 0, {} },
};

void setParamValue(juce::XmlElement& tree, const char* id, double value)
{
    for (auto* param : tree.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            param->setAttribute("value", value);
}

std::unique_ptr<host::HostedPlugin> prepared(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    auto plugin = loadModule(utility);
    if (plugin == nullptr)
        return nullptr;
    EXPECT_TRUE(plugin->setMainBuses(in, out)) << in.getDescription() << " -> " << out.getDescription();
    plugin->prepare(48000.0, 512);
    return plugin;
}

juce::AudioBuffer<float> block(const std::vector<testkit::Signal>& channels)
{
    const int n = static_cast<int>(channels[0].size());
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), n);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample(c, i, static_cast<float>(channels[static_cast<size_t>(c)][static_cast<size_t>(i)]));
    return buffer;
}

const auto monoSet = juce::AudioChannelSet::mono();
const auto stereoSet = juce::AudioChannelSet::stereo();
} // namespace

TEST(UtilityModule, FactoryIdentityAndLayouts)
{
    auto plugin = loadModule(utility);
    ASSERT_NE(plugin, nullptr);
    expectSingleEffectIdentityAndLayouts(*plugin, utility);
    plugin->prepare(96000.0, 256);
    EXPECT_EQ(plugin->latencySamples(), 0);
}

TEST(UtilityModule, ParametersAsTheHostSeesThem)
{
    auto plugin = loadModule(utility);
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->instance().getParameters();
    // The twelve of the plug-in and the host bypass the framework's client adds.
    ASSERT_EQ(parameters.size(), 13);
    EXPECT_EQ(parameters[12]->getName(64), "Bypass");

    const auto ids = plugin->parameterIds();
    ASSERT_EQ(ids.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const auto& row = rows[i];
        auto* p = parameters[i];
        EXPECT_EQ(ids[i], row.id) << i;
        EXPECT_EQ(p->getName(64), row.name) << row.id;
        EXPECT_NEAR(p->getDefaultValue(), row.defaultNormalised, 1e-7) << row.id;
        EXPECT_NEAR(p->getValue(), row.defaultNormalised, 1e-7) << row.id;
        EXPECT_EQ(p->isDiscrete(), row.steps > 0) << row.id;
        if (row.steps == 0)
            continue;
        // A switch has two steps, a choice one per entry, each with its own text.
        EXPECT_EQ(p->getNumSteps(), row.steps) << row.id;
        for (int s = 0; s < row.steps; ++s)
            EXPECT_EQ(p->getText(static_cast<float>(s) / static_cast<float>(row.steps - 1), 64), row.texts[s])
                << row.id << " " << s;
    }
}

TEST(UtilityModule, FreshInstanceIsBitTransparentOnAStereoRender)
{
    const double rate = 48000.0;
    auto plugin = loadModule(utility, rate);
    ASSERT_NE(plugin, nullptr);
    plugin->prepare(rate, 512);

    std::vector<std::vector<double>> channels { testkit::whiteNoise(48000, 1.0, 21), testkit::whiteNoise(48000, 1.0, 22) };
    for (auto& channel : channels)
        for (auto& x : channel)
            x = static_cast<float>(x);
    const auto input = channels;
    host::RenderOptions options;
    options.blockSize = 480;
    host::render(*plugin, channels, rate, options);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            ASSERT_EQ(channels[c][i], input[c][i]) << c << " " << i;
}

TEST(UtilityModule, StateRoundTripAndAnotherTagIgnored)
{
    auto source = loadModule(utility);
    ASSERT_NE(source, nullptr);
    const std::pair<const char*, float> settings[] = { { "gain", 0.3f },   { "mute", 1.0f },  { "chanmode", 0.75f },
                                                       { "mssolo", 0.5f }, { "width", 0.6f }, { "bassmonofreq", 0.9f } };
    for (auto [id, value] : settings)
        ASSERT_TRUE(source->setParameter(id, value)) << id;
    const auto state = source->getState();

    auto restored = loadModule(utility);
    ASSERT_NE(restored, nullptr);
    restored->setState(state);
    for (const auto& row : rows)
        EXPECT_NEAR(restored->parameterValue(row.id), source->parameterValue(row.id), 1e-6) << row.id;

    // A chunk with "chanmode" = Mono (choice index 4): both outputs carry the average.
    auto fresh = loadModule(utility);
    ASSERT_NE(fresh, nullptr);
    const auto monoChunk = withPluginChunk(fresh->getState(), [](juce::XmlElement& tree) {
        EXPECT_TRUE(tree.hasTagName("QuorvelUtility"));
        setParamValue(tree, "chanmode", 4.0);
    });
    auto target = loadModule(utility);
    ASSERT_NE(target, nullptr);
    target->setState(monoChunk);
    EXPECT_EQ(target->parameterValue("chanmode"), 1.0f);
    target->prepare(48000.0, 64);
    auto buffer = block({ std::vector<double>(64, 0.5), std::vector<double>(64, 0.25) });
    target->process(buffer);
    EXPECT_EQ(buffer.getSample(0, 63), 0.375f);
    EXPECT_EQ(buffer.getSample(1, 63), 0.375f);

    // The same chunk under another module's tag changes nothing.
    auto other = withPluginChunk(fresh->getState(), [](juce::XmlElement& tree) {
        tree.setTagName("QuorvelEq");
        setParamValue(tree, "chanmode", 4.0);
        setParamValue(tree, "mute", 1.0);
    });
    target->setState(other);
    EXPECT_EQ(target->parameterValue("chanmode"), 1.0f);
    auto untouched = loadModule(utility);
    ASSERT_NE(untouched, nullptr);
    untouched->setState(other);
    for (const auto& row : rows)
        EXPECT_NEAR(untouched->parameterValue(row.id), row.defaultNormalised, 1e-7) << row.id;
}

// Values no parameter can hold, and a chunk cut short, as a damaged project file would bring
// them: those parameters take their defaults, the readable value is kept, and the instance
// processes as those settings say.
TEST(UtilityModule, DamagedChunksLeaveAWorkingInstance)
{
    auto plugin = loadModule(utility);
    ASSERT_NE(plugin, nullptr);
    const auto fresh = plugin->getState();
    const auto damaged = withPluginChunk(fresh, [](juce::XmlElement& tree) {
        for (auto* param : tree.getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            if (id == "gain")
                param->setAttribute("value", "nan");
            else if (id == "chanmode")
                param->setAttribute("value", "-inf");
            else if (id == "mute")
                param->setAttribute("value", "inf");
            else if (id == "width")
                param->setAttribute("value", "");
            else if (id == "phaseL")
                param->setAttribute("value", 1.0);  // the one good value: the chunk was read
        }
    });
    plugin->setState(damaged);
    // Half a chunk is no chunk: nothing changes.
    juce::MemoryBlock cut(fresh.getData(), fresh.getSize() / 2);
    plugin->setState(cut);
    for (const auto& row : rows)
        EXPECT_NEAR(plugin->parameterValue(row.id), juce::String(row.id) == "phaseL" ? 1.0f : row.defaultNormalised, 1e-7)
            << row.id;

    plugin->prepare(48000.0, 256);
    const auto left = testkit::whiteNoise(256, 0.5, 26), right = testkit::whiteNoise(256, 0.5, 27);
    auto buffer = block({ left, right });
    plugin->process(buffer);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(buffer.getSample(0, i), -static_cast<float>(left[static_cast<size_t>(i)])) << i;
        ASSERT_EQ(buffer.getSample(1, i), static_cast<float>(right[static_cast<size_t>(i)])) << i;
    }
}

// A mono track: with one output the right result is what is heard.
TEST(UtilityModule, MonoInMonoOut)
{
    struct Case
    {
        const char* id;
        float normalised;
        float factor;
    };
    const Case cases[] = {
        { nullptr, 0.0f, 1.0f }, { "phaseR", 1.0f, -1.0f }, { "phaseL", 1.0f, 1.0f },
        { "balR", 0.25f, 0.5f }, { "balL", 0.25f, 1.0f },
    };
    const auto x = testkit::whiteNoise(512, 0.5, 23);
    for (const auto& c : cases)
    {
        auto plugin = prepared(monoSet, monoSet);
        ASSERT_NE(plugin, nullptr);
        ASSERT_EQ(plugin->instance().getMainBusNumInputChannels(), 1);
        ASSERT_EQ(plugin->instance().getMainBusNumOutputChannels(), 1);
        if (c.id != nullptr)
        {
            ASSERT_TRUE(plugin->setParameter(c.id, c.normalised));
        }
        auto buffer = block({ x });
        plugin->process(buffer);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer.getSample(0, i), c.factor * static_cast<float>(x[static_cast<size_t>(i)]))
                << (c.id ? c.id : "defaults") << " " << i;
    }
}

// A mono source on a stereo output comes out as a proper pair: both channels are the effect's
// results, and what the host left in the second channel never comes through.
TEST(UtilityModule, MonoInStereoOut)
{
    struct Case
    {
        const char* id;
        float normalised;
        float left, right;
    };
    const Case cases[] = {
        { nullptr, 0.0f, 1.0f, 1.0f }, { "phaseR", 1.0f, 1.0f, -1.0f }, { "balL", 0.25f, 0.5f, 1.0f },
        { "balR", 0.25f, 1.0f, 0.5f }, { "mute", 1.0f, 0.0f, 0.0f },
    };
    const auto x = testkit::whiteNoise(512, 0.5, 24);
    const auto noise = testkit::whiteNoise(512, 1.0, 25);
    for (const auto& c : cases)
    {
        auto plugin = prepared(monoSet, stereoSet);
        ASSERT_NE(plugin, nullptr);
        ASSERT_EQ(plugin->instance().getMainBusNumInputChannels(), 1);
        ASSERT_EQ(plugin->instance().getMainBusNumOutputChannels(), 2);
        if (c.id != nullptr)
        {
            ASSERT_TRUE(plugin->setParameter(c.id, c.normalised));
        }
        auto buffer = block({ x, noise });
        plugin->process(buffer);
        for (int i = 0; i < 512; ++i)
        {
            const float in = static_cast<float>(x[static_cast<size_t>(i)]);
            ASSERT_EQ(buffer.getSample(0, i), c.left * in) << (c.id ? c.id : "defaults") << " " << i;
            ASSERT_EQ(buffer.getSample(1, i), c.right * in) << (c.id ? c.id : "defaults") << " " << i;
        }
    }
}

// The editor as the host tool opens it from the built module, against the same editor drawn in
// this process on a processor in the same (default) state.
TEST(UtilityModule, HostedEditorSnapshot)
{
    if (!testkit::haveDisplay())
        GTEST_SKIP() << "no display to open the editor on";

    // Noise playing meanwhile: nothing of the editor moves with the audio.
    const auto dir = testkit::artefactDirectory();
    const auto wavFile = dir.getChildFile("utility-editor-programme.wav");
    wav::WavData data;
    data.sampleRate = 48000.0;
    data.channels = { testkit::whiteNoise(24000, 0.5, 28), testkit::whiteNoise(24000, 0.5, 29) };
    ASSERT_TRUE(wav::writeWav(wavFile.getFullPathName().toStdString(), data));

    juce::String output;
    const auto grabbed = hostedEditorSnapshot(utility, wavFile, dir.getChildFile("utility-editor-hosted.png"), output);
    ASSERT_TRUE(grabbed.isValid()) << output;
    ASSERT_EQ(grabbed.getWidth(), 660);
    ASSERT_EQ(grabbed.getHeight(), 204);

    QuorvelUtilityProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    const auto drawn = testkit::renderComponent(*editor);
    processor.editorBeingDeleted(editor.get());
    editor.reset();

    int differing = 0;
    for (int y = 0; y < 204; ++y)
        for (int x = 0; x < 660; ++x)
            if (!testkit::coloursClose(grabbed.getPixelAt(x, y), drawn.getPixelAt(x, y), 2))
                ++differing;
    EXPECT_EQ(differing, 0);

    // ST and OFF lit in the accent colour, SW unlit.
    EXPECT_EQ(grabbed.getPixelAt(27, 167).getARGB(), quorvel::Palette::accent.getARGB());
    EXPECT_EQ(grabbed.getPixelAt(283, 167).getARGB(), quorvel::Palette::accent.getARGB());
    EXPECT_EQ(grabbed.getPixelAt(76, 167).getARGB(), quorvel::Palette::surface.getARGB());
}
