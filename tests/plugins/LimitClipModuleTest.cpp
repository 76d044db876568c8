// Quorvel Limit and Quorvel Clip as a host sees them: the built VST3 modules loaded through the
// framework's VST3 hosting, their editors opened by the project's host tool.

#include "HostedModule.h"

#include "KitLook.h"
#include "QuorvelClipProcessor.h"
#include "QuorvelLimitProcessor.h"
#include "Signals.h"
#include "Snapshot.h"
#include "WavFile.h"

#include <cmath>

namespace
{
struct Row
{
    const char* id;
    const char* name;
    float defaultValue;
    const char* defaultText;  // what a host's generic view and automation lane show
};

struct Module
{
    const char* name;
    const char* stateTag;
    std::vector<Row> rows;
    int (*latency)(double rate);
    int editorWidth;
    int firstKnobX;
};

const Module limit { "Quorvel Limit",
                     "QuorvelLimit",
                     {
                         { "gain", "Gain", 0.0f, "0.0000000" },
                         { "ceiling", "Ceiling", 1.0f, "1.0000000" },
                         { "attack", "Attack", 0.527f, "0.5270000" },
                         { "release", "Release", 0.5f, "0.5000000" },
                         { "translink", "Trans Link", 0.7f, "0.7000000" },
                         { "truepeak", "True Peak", 1.0f, "1.0000000" },
                         { "delta", "Delta", 0.0f, "0.0000000" },
                         { "output", "Output", 0.5f, "0.5000000" },
                     },
                     [](double rate) { return static_cast<int>(std::lround(0.002 * rate)) + 11; },
                     720,
                     24 };

const Module clip { "Quorvel Clip",
                    "QuorvelClip",
                    {
                        { "input", "Input", 0.5f, "0.5000000" },
                        { "ceiling", "Ceiling", 1.0f, "1.0000000" },
                        { "knee", "Knee", 0.35f, "0.3500000" },
                        { "tilt", "Tilt", 0.5f, "0.5000000" },
                        { "bias", "Bias", 0.5f, "0.5000000" },
                        { "mix", "Mix", 1.0f, "1.0000000" },
                        { "output", "Output", 0.5f, "0.5000000" },
                        { "autogain", "Auto Gain", 0.0f, "0.0000000" },
                        { "delta", "Delta", 0.0f, "0.0000000" },
                    },
                    [](double) { return 6; },
                    800,
                    22 };

class LimitClipModule : public ::testing::TestWithParam<const Module*>
{
};

std::string moduleName(const ::testing::TestParamInfo<const Module*>& info)
{
    return juce::String(info.param->name).removeCharacters(" ").toStdString();
}

using Set = juce::AudioChannelSet;
} // namespace

TEST_P(LimitClipModule, FactoryAndParameterTable)
{
    const auto& m = *GetParam();
    auto plugin = loadModule(m.name);
    ASSERT_NE(plugin, nullptr);
    const auto& d = plugin->description();
    EXPECT_EQ(d.name, m.name);
    EXPECT_EQ(d.manufacturerName, "Quorvel");
    EXPECT_EQ(d.version, "0.2.0");
    EXPECT_EQ(d.category, "Fx");

    const auto& parameters = plugin->instance().getParameters();
    const int n = static_cast<int>(m.rows.size());
    // The module's own and the host bypass the framework's client adds.
    ASSERT_EQ(parameters.size(), n + 1);
    EXPECT_EQ(parameters[n]->getName(64), "Bypass");
    const auto ids = plugin->parameterIds();
    ASSERT_EQ(ids.size(), n);
    for (int i = 0; i < n; ++i)
    {
        const auto& row = m.rows[static_cast<size_t>(i)];
        EXPECT_EQ(ids[i], row.id) << i;
        EXPECT_EQ(parameters[i]->getName(64), row.name) << row.id;
        EXPECT_FLOAT_EQ(parameters[i]->getDefaultValue(), row.defaultValue) << row.id;
        EXPECT_FLOAT_EQ(parameters[i]->getValue(), row.defaultValue) << row.id;
        EXPECT_EQ(parameters[i]->getText(parameters[i]->getDefaultValue(), 64), row.defaultText) << row.id;
        EXPECT_EQ(parameters[i]->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps()) << row.id;
    }
}

TEST_P(LimitClipModule, LatencyReportedAndMeasured)
{
    const auto& m = *GetParam();
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto plugin = loadModule(m.name, rate);
        ASSERT_NE(plugin, nullptr);
        plugin->prepare(rate, 512);
        EXPECT_EQ(plugin->latencySamples(), m.latency(rate)) << rate;

        // A smooth pulse below the ceiling (a Hann window, its energy far below the clipper's
        // filters' corners, where their delay is flat): its peak comes out that much later.
        std::vector<std::vector<double>> channels(2, std::vector<double>(2048, 0.0));
        for (size_t i = 0; i <= 48; ++i)
            channels[0][276 + i] = channels[1][276 + i] = 0.25 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / 48.0));
        host::RenderOptions options;
        host::render(*plugin, channels, rate, options);
        size_t peakAt = 0;
        for (size_t i = 0; i < channels[0].size(); ++i)
            if (std::abs(channels[0][i]) > std::abs(channels[0][peakAt]))
                peakAt = i;
        EXPECT_EQ(static_cast<int>(peakAt) - 300, m.latency(rate)) << rate;
    }
}

TEST_P(LimitClipModule, MonoAndStereoLayouts)
{
    const auto& m = *GetParam();
    auto plugin = loadModule(m.name);
    ASSERT_NE(plugin, nullptr);
    auto& p = plugin->instance();
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true }, Case { Set::mono(), Set::stereo(), true },
                           Case { Set::mono(), Set::mono(), true }, Case { Set::stereo(), Set::mono(), false },
                           Case { Set::createLCR(), Set::createLCR(), false } })
        expectMainLayout(p, c.in, c.out, c.accepted);

    // A VST3 host may switch any bus off, and the framework's client accepts that whatever the
    // processor says (the processor refuses a disabled main input; see the frame's tests): it
    // keeps the processor's last layout and feeds it silence. The module then stays silent.
    {
        auto hosted = loadModule(m.name);
        ASSERT_TRUE(hosted->setMainBuses(Set::disabled(), Set::stereo()));
        hosted->prepare(48000.0, 512);
        std::vector<std::vector<double>> channels(2, testkit::whiteNoise(4096, 0.5, 3));
        host::RenderOptions options;
        host::render(*hosted, channels, 48000.0, options);
        for (const auto& channel : channels)
            EXPECT_EQ(testkit::peak(channel), 0.0);
    }

    // Driven hard, so both channels of the effect matter (the limiter links them, the clipper's
    // auto gain reads both): a mono input must reach both effect inputs, and a mono output is
    // the left of the stereo result.
    const double rate = 48000.0;
    auto loud = testkit::multiTone({ { 440.0, 1.2 }, { 3000.0, 0.6 } }, rate, 4800);
    auto runWith = [&](Set in, Set out, const std::vector<double>& second) {
        auto hosted = loadModule(m.name, rate);
        EXPECT_TRUE(hosted->setMainBuses(in, out));
        hosted->prepare(rate, 512);
        std::vector<std::vector<double>> channels { loud, second };
        host::RenderOptions options;
        host::render(*hosted, channels, rate, options);
        return channels;
    };
    const auto stereo = runWith(Set::stereo(), Set::stereo(), loud);
    const auto monoToStereo = runWith(Set::mono(), Set::stereo(), std::vector<double>(loud.size(), 0.3));
    const auto monoToMono = runWith(Set::mono(), Set::mono(), loud);
    EXPECT_NE(stereo[0], loud);
    for (size_t i = 0; i < loud.size(); ++i)
    {
        ASSERT_NEAR(monoToStereo[0][i], stereo[0][i], 1e-7) << i;
        ASSERT_NEAR(monoToStereo[1][i], stereo[1][i], 1e-7) << i;
        ASSERT_NEAR(monoToMono[0][i], stereo[0][i], 1e-7) << i;
    }
}

TEST_P(LimitClipModule, StateRoundTripAndAnotherModulesChunk)
{
    const auto& m = *GetParam();
    auto source = loadModule(m.name);
    ASSERT_NE(source, nullptr);
    float value = 0.1f;
    for (const auto& row : m.rows)
        source->setParameter(row.id, value += 0.08f);
    const auto state = source->getState();

    auto restored = loadModule(m.name);
    ASSERT_NE(restored, nullptr);
    restored->setState(state);
    for (const auto& row : m.rows)
        EXPECT_NEAR(restored->parameterValue(row.id), source->parameterValue(row.id), 1e-6) << row.id;

    // The other module's chunk names its own tag: nothing changes.
    auto other = loadModule(GetParam() == &limit ? clip.name : limit.name);
    ASSERT_NE(other, nullptr);
    for (const char* id : { "ceiling", "delta", "output" })
        other->setParameter(id, 0.0625f);
    restored->setState(other->getState());
    for (const auto& row : m.rows)
        EXPECT_NEAR(restored->parameterValue(row.id), source->parameterValue(row.id), 1e-6) << row.id;
}

// The editor in a window of the host tool, with noise playing: the grabbed pixels are the
// editor drawn in this process (chassis gradient, header title, one row of knobs), apart from
// the read-out, which follows the audio.
TEST_P(LimitClipModule, HostedEditorSnapshot)
{
    if (! testkit::haveDisplay())
        GTEST_SKIP() << "no display to open the editor on";
    const auto& m = *GetParam();
    const auto dir = testkit::artefactDirectory();
    const auto tag = juce::String(m.stateTag).toLowerCase();
    const auto wavFile = dir.getChildFile(tag + "-noise.wav");
    const auto pngFile = dir.getChildFile(tag + "-editor-hosted.png");

    wav::WavData data;
    data.sampleRate = 48000.0;
    data.channels = { testkit::whiteNoise(48000, 0.9, 1), testkit::whiteNoise(48000, 0.9, 2) };
    ASSERT_TRUE(wav::writeWav(wavFile.getFullPathName().toStdString(), data));

    juce::String output;
    const auto grabbed = hostedEditorSnapshot(m.name, wavFile, pngFile, output);
    ASSERT_TRUE(grabbed.isValid()) << output;
    ASSERT_EQ(grabbed.getWidth(), m.editorWidth);
    ASSERT_EQ(grabbed.getHeight(), 160);

    std::unique_ptr<juce::AudioProcessor> processor;
    if (GetParam() == &limit)
        processor = std::make_unique<QuorvelLimitProcessor>();
    else
        processor = std::make_unique<QuorvelClipProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    const auto drawn = testkit::renderComponent(*editor);
    processor->editorBeingDeleted(editor.get());
    editor.reset();

    // Everything but the read-out at the header's right end.
    const juce::Rectangle<int> readout(m.editorWidth - 20 - 160, 14, 160, 26);
    int differing = 0;
    for (int y = 0; y < grabbed.getHeight(); ++y)
        for (int x = 0; x < grabbed.getWidth(); ++x)
            if (! readout.contains(x, y) && ! testkit::coloursClose(grabbed.getPixelAt(x, y), drawn.getPixelAt(x, y), 2))
                ++differing;
    EXPECT_EQ(differing, 0);

    // The chassis: light at the top, dark at the bottom, between the knobs' cells.
    const auto top = grabbed.getPixelAt(10, 6), bottom = grabbed.getPixelAt(10, 153);
    EXPECT_GT(top.getPerceivedBrightness(), bottom.getPerceivedBrightness());
    EXPECT_TRUE(testkit::coloursClose(bottom, quorvel::Palette::panelBottom, 3)) << bottom.toDisplayString(true);
    // The header's title and every knob's value and caption rows carry ink.
    const auto ink = [](juce::Colour c) { return c.getPerceivedBrightness() > 0.3f; };
    EXPECT_GT(testkit::countPixels(grabbed, { 20, 14, m.editorWidth - 40 - 160, 26 }, ink), 300);
    for (int k = 0; k < static_cast<int>(m.rows.size()); ++k)
    {
        const juce::Rectangle<int> cell(m.firstKnobX + 84 * k, 51, 84, 91);
        EXPECT_GT(testkit::countPixels(grabbed, cell.withTrimmedTop(64), ink), 20) << "knob " << k;
        EXPECT_GT(testkit::countPixels(grabbed, cell.withHeight(64), [](juce::Colour c) {
                      return testkit::coloursClose(c, quorvel::Palette::accent, 40);
                  }), 10) << "knob " << k;
    }
    // The read-out is there, in the accent colour.
    EXPECT_GT(testkit::countPixels(grabbed, readout, testkit::inkOf(quorvel::Palette::accent)), 20);
}

INSTANTIATE_TEST_SUITE_P(Modules, LimitClipModule, ::testing::Values(&limit, &clip), moduleName);
