// Quorvel EQ as a host sees it: the built VST3 module loaded through the framework's VST3
// hosting, its parameters, sound and state, and its editor grabbed from the host tool's window.

#include "HostedModule.h"

#include "EqGraphEditor.h"
#include "KitLook.h"
#include "QuorvelEqEditor.h"
#include "QuorvelEqProcessor.h"
#include "Signals.h"
#include "Snapshot.h"
#include "WavFile.h"

#include <cmath>
#include <complex>

namespace
{
// Tests the built EQ module as a host sees it: each test loads the bundle with loadModule from
// HostedModule.h, then drives it through prepare, setParameter and parameterValue, getState and
// setState, and render or process. The local helpers build parameter IDs, rewrite the plug-in's
// inner state chunk through withPluginChunk, measure an impulse response's gain at one frequency,
// and make pink noise for the editor snapshot. The response test sets up an in-process
// QuorvelEqProcessor and EqGraphEditor with the same normalised values, so the hosted sound and
// the drawn curve must agree. Editor tests skip when no display is available.
const char* const eqModule = "Quorvel EQ";
// responseDb turns frequency into radians per sample with this rate, so impulse responses passed
// to it must be rendered at 48 kHz.
const double rate = 48000.0;

juce::String bandId(int band, const char* field)
{
    // Converts the zero-based band to the one-based ID: band 2 with "gain" gives "b3_gain".
    return "b" + juce::String(band + 1) + "_" + field;
}

// The same chunk with the plug-in's own tree under another root tag.
juce::MemoryBlock withInnerTag(const juce::MemoryBlock& state, const juce::String& tag)
{
    // Only the root element's tag changes; the PARAM children stay as saved, so a refused load can
    // only be caused by the tag.
    return withPluginChunk(state, [&](juce::XmlElement& tree) { tree.setTagName(tag); });
}

// |H| in dB of an impulse response at one frequency (its discrete-time Fourier transform).
double responseDb(const std::vector<double>& impulseResponse, double frequency)
{
    std::complex<double> sum = 0.0;
    // Radians per sample: at 1000 Hz, w = 2π·1000/48000 ≈ 0.1309.
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    for (size_t i = 0; i < impulseResponse.size(); ++i)
        sum += impulseResponse[i] * std::polar(1.0, -w * static_cast<double>(i));
    // The sum covers only the vector's length, so any tail past it is ignored; a magnitude of 2
    // gives about +6.02 dB.
    return 20.0 * std::log10(std::abs(sum));
}

// Pink noise (-3 dB per octave) from white noise through a fixed set of one-pole filters.
std::vector<double> pinkNoise(int numSamples, double amplitude)
{
    // The fixed seed gives the same noise, and so the same WAV file, on every run.
    const auto white = testkit::whiteNoise(numSamples, 1.0, 2024);
    std::vector<double> out(static_cast<size_t>(numSamples));
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double w = white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        // The weighted sum of the filter states is scaled by 0.11 and then by the requested
        // amplitude.
        out[i] = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11 * amplitude;
        // b6 is set after the output is summed, so it adds the previous sample's white value
        // scaled by its weight.
        b6 = w * 0.115926;
    }
    return out;
}
} // namespace

TEST(EqModule, FactoryIdentityBusesAndLatency)
{
    auto plugin = loadModule(eqModule);
    ASSERT_NE(plugin, nullptr);
    expectSingleEffectIdentityAndLayouts(*plugin, eqModule);
    for (double r : { 44100.0, 96000.0 })
    {
        // latencySamples is read only after prepare, at each rate, because a reported latency
        // could depend on the rate.
        plugin->prepare(r, 512);
        EXPECT_EQ(plugin->latencySamples(), 0);
    }
}

TEST(EqModule, FortyOneParametersAsTheHostSeesThem)
{
    auto plugin = loadModule(eqModule);
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->instance().getParameters();
    ASSERT_EQ(parameters.size(), 42);  // and the host bypass the framework's client adds
    // The host bypass comes after the module's 40 band parameters and the output parameter, at
    // index 41.
    EXPECT_EQ(parameters[41]->getName(64), "Bypass");
    const auto ids = plugin->parameterIds();
    ASSERT_EQ(ids.size(), 41);

    // Default type indices into choices: band 1 is Low Cut (3), band 2 Low Shelf (1), band 7 High
    // Shelf (2), band 8 High Cut (4), and the rest are Bell.
    const int types[8] = { 3, 1, 0, 0, 0, 0, 2, 4 };
    const double frequencies[8] = { 40, 120, 350, 900, 2500, 6000, 10000, 16000 };
    const bool on[8] = { false, false, true, true, true, true, false, false };
    const char* const choices[6] = { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch" };
    for (int b = 0; b < 8; ++b)
    {
        const juce::String n(b + 1);
        const char* const fields[5] = { "type", "freq", "gain", "q", "on" };
        const char* const names[5] = { " Type", " Freq", " Gain", " Q", " On" };
        for (int f = 0; f < 5; ++f)
        {
            // Parameters come five per band in field order: band 3's gain is at index 5·2+2 = 12.
            EXPECT_EQ(ids[5 * b + f], bandId(b, fields[f]));
            EXPECT_EQ(parameters[5 * b + f]->getName(64), "Band " + n + names[f]);
        }
        auto* type = parameters[5 * b];
        EXPECT_EQ(type->getNumSteps(), 6);
        // The type's normalised value is index/5 over its six choices: Low Cut (3) is 0.6.
        EXPECT_NEAR(type->getDefaultValue(), types[b] / 5.0f, 1e-6f);
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(type->getText(static_cast<float>(c) / 5.0f, 64), choices[c]);
        // The frequency mapping is 20·1000^v, covering 20 Hz to 20 kHz; 350 Hz corresponds to v =
        // log10(17.5)/3 ≈ 0.414, with a relative tolerance of 1e-6.
        EXPECT_NEAR(20.0 * std::pow(1000.0, parameters[5 * b + 1]->getDefaultValue()), frequencies[b],
                    frequencies[b] * 1e-6);
        EXPECT_NEAR(parameters[5 * b + 2]->getDefaultValue(), 0.5f, 1e-7f);
        EXPECT_NEAR(parameters[5 * b + 3]->getDefaultValue(), 0.4f, 1e-7f);
        auto* onSwitch = parameters[5 * b + 4];
        EXPECT_EQ(onSwitch->getNumSteps(), 2);
        EXPECT_EQ(onSwitch->getDefaultValue(), on[b] ? 1.0f : 0.0f);
        // On a fresh instance each switch's current value must equal its default.
        EXPECT_EQ(onSwitch->getValue(), onSwitch->getDefaultValue());
    }
    // Output follows the 40 band parameters at index 40 and sits at mid range.
    EXPECT_EQ(ids[40], "output");
    EXPECT_EQ(parameters[40]->getName(64), "Output");
    EXPECT_NEAR(parameters[40]->getDefaultValue(), 0.5f, 1e-7f);
}

TEST(EqModule, FreshInstanceIsTransparent)
{
    auto plugin = loadModule(eqModule);
    ASSERT_NE(plugin, nullptr);
    for (bool doublePrecision : { false, true })
    {
        // Both processing paths run: single precision first, then double precision.
        plugin->prepare(rate, 512, doublePrecision);
        const auto noise = testkit::whiteNoise(24000, 0.8, 11);
        std::vector<std::vector<double>> channels { noise, testkit::sine(440.0, rate, 24000, 0.5) };
        for (auto& channel : channels)
            for (auto& x : channel)
                x = static_cast<float>(x);
        // A copy is kept because render writes the output over channels in place.
        const auto input = channels;
        host::RenderOptions options;
        options.doublePrecision = doublePrecision;
        host::render(*plugin, channels, rate, options);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
                ASSERT_EQ(channels[c][i], input[c][i]) << c << " " << i;
    }
}

TEST(EqModule, StateRoundTripAndAnotherTagIgnored)
{
    auto source = loadModule(eqModule);
    ASSERT_NE(source, nullptr);
    const auto ids = source->parameterIds();
    ASSERT_EQ(ids.size(), 41);
    // Values each parameter can hold: switches flip, types move on by two, the rest move far.
    for (int i = 0; i < 41; ++i)
    {
        const float now = source->parameterValue(ids[i]);
        // Each value moves to the other side of 0.5, so a load that failed would show.
        float value = now > 0.5f ? 0.2f : 0.8f;
        if (ids[i].endsWith("_on"))
            value = now > 0.5f ? 0.0f : 1.0f;
        else if (ids[i].endsWith("_type"))
            value = static_cast<float>((juce::roundToInt(now * 5.0f) + 2) % 6) / 5.0f;
        source->setParameter(ids[i], value);
    }
    const auto state = source->getState();

    auto restored = loadModule(eqModule);
    ASSERT_NE(restored, nullptr);
    restored->setState(state);
    for (const auto& id : ids)
        EXPECT_NEAR(restored->parameterValue(id), source->parameterValue(id), 1e-6) << id;

    auto other = loadModule(eqModule);
    ASSERT_NE(other, nullptr);
    other->setParameter("b3_gain", 0.9f);
    // Under the limiter's tag the whole chunk is refused: b3_gain keeps 0.9, b1_on stays off
    // although the source turned it on, and output stays at its default.
    other->setState(withInnerTag(state, "QuorvelLimit"));
    EXPECT_NEAR(other->parameterValue("b3_gain"), 0.9f, 1e-6f);
    EXPECT_EQ(other->parameterValue("b1_on"), 0.0f);
    EXPECT_NEAR(other->parameterValue("output"), 0.5f, 1e-6f);
    // The same chunk under its own tag does load: the rewrite itself is sound.
    other->setState(withInnerTag(state, "QuorvelEq"));
    EXPECT_NEAR(other->parameterValue("b3_gain"), source->parameterValue("b3_gain"), 1e-6f);
}

// A host keeps several modules in one process, here Quorvel Master loaded first. A chunk with
// values that are no numbers takes the defaults for them and leaves a working equaliser.
TEST(EqModule, DamagedChunkBesideAnotherModule)
{
    // The master module stays loaded in the same process while the EQ is loaded and used.
    auto master = loadModule("Quorvel Master");
    ASSERT_NE(master, nullptr);
    auto plugin = loadModule(eqModule);
    ASSERT_NE(plugin, nullptr);
    const auto damaged = withPluginChunk(plugin->getState(), [](juce::XmlElement& tree) {
        for (auto* param : tree.getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            if (id == "b3_gain")
                param->setAttribute("value", "nan");
            else if (id == "b3_type")
                param->setAttribute("value", "-inf");
            else if (id == "output")
                param->setAttribute("value", "");
            else if (id == "b4_gain")
                param->setAttribute("value", 0.75);  // the one good value: the chunk was read
        }
    });
    plugin->setState(damaged);
    // Each unreadable value falls back to its default: gain 0.5, type 0 (Bell, band 3's default),
    // output 0.5.
    EXPECT_NEAR(plugin->parameterValue("b3_gain"), 0.5f, 1e-7f);
    EXPECT_EQ(plugin->parameterValue("b3_type"), 0.0f);
    EXPECT_NEAR(plugin->parameterValue("output"), 0.5f, 1e-7f);
    // b4_gain reads 0.75, which shows the chunk itself was parsed.
    EXPECT_NEAR(plugin->parameterValue("b4_gain"), 0.75f, 1e-7f);

    plugin->prepare(rate, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    const auto noise = testkit::whiteNoise(256, 0.5, 8);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(c, i, static_cast<float>(noise[static_cast<size_t>(i)]));
    plugin->process(buffer);
    EXPECT_TRUE(std::isfinite(buffer.getMagnitude(0, 256)));
    // Noise at 0.5 must come through finite and above 0.1, so the equaliser still passes sound.
    EXPECT_GT(buffer.getMagnitude(0, 256), 0.1f);
}

TEST(EqModule, RenderedResponseIsWhatTheGraphDraws)
{
    // Non-default bands: a resonant low cut, a boosting bell, a notch, a cutting high shelf and
    // a low shelf at the bottom of the range; band 4 off.
    struct Setting { int band; float type, freq, gain, q, on; };
    // Types are index/5: 0.6 is Low Cut near 80 Hz, 0.2 a Low Shelf near 28 Hz, 0.0 a Bell near
    // 893 Hz, 1.0 a Notch near 2.5 kHz, and 0.4 a High Shelf near 7.1 kHz (from 20·1000^freq).
    const Setting settings[] = {
        { 0, 0.6f, 0.2f, 0.5f, 0.6f, 1.0f },  { 1, 0.2f, 0.05f, 0.85f, 0.3f, 1.0f }, { 2, 0.0f, 0.55f, 0.7f, 0.55f, 1.0f },
        { 3, 0.0f, 0.6f, 1.0f, 0.5f, 0.0f },  { 4, 1.0f, 0.7f, 0.5f, 0.45f, 1.0f },  { 5, 0.4f, 0.85f, 0.3f, 0.35f, 1.0f },
    };
    const char* const fields[5] = { "type", "freq", "gain", "q", "on" };

    auto plugin = loadModule(eqModule);
    ASSERT_NE(plugin, nullptr);
    // Double precision keeps rounding far below the 0.01 dB tolerance used below.
    plugin->prepare(rate, 512, true);
    QuorvelEqProcessor processor;
    processor.prepareToPlay(rate, 512);
    for (const auto& s : settings)
    {
        const float values[5] = { s.type, s.freq, s.gain, s.q, s.on };
        for (int f = 0; f < 5; ++f)
        {
            ASSERT_TRUE(plugin->setParameter(bandId(s.band, fields[f]), values[f]));
            // The in-process processor gets the same values, so the graph draws from the same
            // settings as the hosted module.
            processor.parameters.getParameter(bandId(s.band, fields[f]))->setValueNotifyingHost(values[f]);
        }
    }
    quorvel::EqGraphEditor graph(processor.parameters, makeGraphConfig(processor));
    // The graph gets bounds before its response is read.
    graph.setBounds(0, 0, 860, 345);

    // 65536 samples, about 1.37 s at 48 kHz, is the length of impulse response summed by
    // responseDb.
    const int length = 1 << 16;
    std::vector<std::vector<double>> channels { testkit::impulse(length), testkit::impulse(length) };
    host::RenderOptions options;
    options.doublePrecision = true;
    host::render(*plugin, channels, rate, options);

    // The test frequencies sit around each band's corner and centre, both in and between the
    // bands.
    for (double f : { 30.0, 80.0, 200.0, 700.0, 900.0, 1200.0, 3000.0, 4100.0, 4600.0, 9000.0, 15000.0, 19500.0 })
    {
        const double drawn = graph.responseDbAt(f);
        // Both channels are checked, so each must carry the same filtering.
        EXPECT_NEAR(responseDb(channels[0], f), drawn, 0.01) << f << " Hz";
        EXPECT_NEAR(responseDb(channels[1], f), drawn, 0.01) << f << " Hz";
    }
    // Not a trivially flat comparison.
    EXPECT_LT(graph.responseDbAt(30.0), -6.0);
    EXPECT_GT(graph.responseDbAt(900.0), 4.0);
}

TEST(EqModule, MonoInputStereoOutputCarriesTheEqualisedSignalOnBothOutputs)
{
    auto plugin = loadModule(eqModule);
    ASSERT_NE(plugin, nullptr);
    // With a mono main input, only channel 0 of the buffer carries the signal.
    ASSERT_TRUE(plugin->setMainBuses(juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()));
    plugin->prepare(rate, 512);
    // Maximum gain on band 4, a Bell at 900 Hz by default, which is the tone's frequency.
    ASSERT_TRUE(plugin->setParameter("b4_gain", 1.0f));

    const auto tone = testkit::sine(900.0, rate, 512, 0.1);
    juce::AudioBuffer<float> buffer(2, 512);
    // Twenty blocks of 10240 samples let the filter settle before the last block is measured.
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample(0, i, static_cast<float>(tone[static_cast<size_t>(i)]));
            // Channel 1 is zeroed on each pass because the previous process call left output in
            // it.
            buffer.setSample(1, i, 0.0f);
        }
        plugin->process(buffer);
    }
    // +15 dB at the bell's centre on both outputs.
    EXPECT_NEAR(testkit::toDb(buffer.getMagnitude(1, 0, 512) / 0.1), 15.0, 0.2);
    // The stereo outputs must match sample for sample.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(buffer.getSample(1, i), buffer.getSample(0, i));
}

TEST(EqModuleEditor, HostedEditorShowsSpectrumCurveHandlesAndLabel)
{
    if (! testkit::haveDisplay())
        GTEST_SKIP() << "no display to open the editor on";
    const auto dir = testkit::artefactDirectory();
    const auto wavFile = dir.getChildFile("eq-pink-noise.wav");
    // Two seconds of pink noise is written to both channels of the file that the host tool plays.
    const auto pink = pinkNoise(static_cast<int>(rate * 2.0), 0.5);
    wav::WavData data;
    data.sampleRate = rate;
    data.channels = { pink, pink };
    ASSERT_TRUE(wav::writeWav(wavFile.getFullPathName().toStdString(), data));

    juce::String output;
    const auto grabbed = hostedEditorSnapshot(eqModule, wavFile, dir.getChildFile("eq-editor-hosted.png"), output);
    ASSERT_TRUE(grabbed.isValid()) << output;
    // The grabbed window must be the editor's full 900×520 size before the pixel coordinates below
    // mean anything.
    ASSERT_EQ(grabbed.getWidth(), 900);
    ASSERT_EQ(grabbed.getHeight(), 520);

    // The same editor drawn here without audio: where the hosted one differs in the plot's lower
    // half, the spectrum is drawn.
    QuorvelEqProcessor processor;
    std::unique_ptr<QuorvelEqEditor> editor(dynamic_cast<QuorvelEqEditor*>(processor.createEditorIfNeeded()));
    ASSERT_NE(editor, nullptr);
    const auto quiet = testkit::renderComponent(*editor);
    const auto plot = editor->getGraph().getBounds().reduced(4);
    // The top half of the plot plus 10 more pixels is trimmed away, leaving the area where the
    // spectrum and the quiet render differ.
    const auto lowerHalf = plot.withTrimmedTop(plot.getHeight() / 2 + 10);
    int differing = 0;
    for (int y = lowerHalf.getY(); y < lowerHalf.getBottom(); ++y)
        for (int x = lowerHalf.getX(); x < lowerHalf.getRight(); ++x)
            differing += testkit::coloursClose(grabbed.getPixelAt(x, y), quiet.getPixelAt(x, y), 3) ? 0 : 1;
    // More than a quarter of the lower-half pixels must differ, so a few stray pixels cannot pass.
    EXPECT_GT(differing, lowerHalf.getWidth() * lowerHalf.getHeight() / 4) << "spectrum";

    // The curve on the 0 dB line, the handles and the band label as the editor draws them.
    const int zeroY = editor->getGraph().getY() + juce::roundToInt(editor->getGraph().gainToY(0.0));
    // A strip 5 px high around that row, from x = 40 and 820 wide, must hold over 400
    // accent-coloured pixels.
    EXPECT_GT(testkit::countPixels(grabbed, { 40, zeroY - 2, 820, 5 }, testkit::inkOf(quorvel::Palette::accent, 60)), 400);
    // Handle 2 is band 3, a Bell that is on by default; the pixel 5 px to the right of its centre
    // is checked.
    const auto handle3 = editor->getGraph().getPosition() + editor->getGraph().handlePosition(2).roundToInt();
    EXPECT_TRUE(testkit::coloursClose(grabbed.getPixelAt(handle3.x + 5, handle3.y), quorvel::Palette::accent, 30));
    const juce::Rectangle<int> label(20, 401, 200, 14);
    EXPECT_GT(testkit::countPixels(grabbed, label, [](juce::Colour c) { return c.getBrightness() > 0.25f; }), 20);
    // The processor is told before the unique_ptr destroys the editor.
    processor.editorBeingDeleted(editor.get());
}

// The band menu as the framework shows it, on the display: a right click on a handle selects
// the band and opens the menu; an answer that arrives after the graph is gone is ignored.
TEST(EqModuleEditor, GraphMenuOpensOnAHandleAndOutlivesTheGraph)
{
    if (! testkit::haveDisplay())
        GTEST_SKIP() << "no display to show the menu on";
    QuorvelEqProcessor processor;
    auto graph = std::make_unique<quorvel::EqGraphEditor>(processor.parameters, makeGraphConfig(processor));
    graph->setBounds(0, 0, 860, 345);
    juce::Component window;
    window.setBounds(100, 100, 860, 345);
    window.addAndMakeVisible(*graph);
    // The window must be on the desktop for the popup menu to open its own window.
    window.addToDesktop(0);
    window.setVisible(true);
    testkit::pumpMessages(100);

    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    // Handle 4 is band 5, and its position is relative to the graph.
    const auto at = graph->handlePosition(4);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent rightClick(juce::Desktop::getInstance().getMainMouseSource(), at,
                                      juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                      0.0f, graph.get(), graph.get(), now, at, now, 1, false);
    graph->mouseDown(rightClick);
    EXPECT_EQ(graph->getSelectedBand(), 4);
    // A right click selects the band without starting a drag.
    EXPECT_EQ(graph->getDragBand(), -1);
    EXPECT_EQ(desktop.getNumComponents(), windowsBefore + 1);  // the menu's window

    // The editor closes with the menu open; the menu goes and its answer finds no graph.
    const auto before = processor.parameters.state.toXmlString();
    // The graph is destroyed while its menu is still open.
    graph.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // Pumping messages lets the dismissed menu's answer be delivered after the graph is gone.
    testkit::pumpMessages(200);
    EXPECT_EQ(desktop.getNumComponents(), windowsBefore);
    // The parameter tree is unchanged, so the late answer changed nothing.
    EXPECT_EQ(processor.parameters.state.toXmlString(), before);
    window.removeFromDesktop();
}
