// Quorvel Master's editor opened through the project's host tool from the built module, in a
// window on the test display while audio plays, and checked by the pixels the tool grabbed.

#include "HostedModule.h"

#include "KitLook.h"
#include "QuorvelMasterEditor.h"
#include "QuorvelMasterProcessor.h"
#include "ReferenceLoudness.h"
#include "Signals.h"
#include "Snapshot.h"
#include "WavFile.h"

#include <cmath>

namespace
{
const double rate = 48000.0;

struct Programme
{
    std::vector<double> left, right;
};

// Two tones per channel, different between the channels, stored as 32-bit float.
Programme programme(double seconds)
{
    const int length = static_cast<int>(rate * seconds);
    Programme p { testkit::multiTone({ { 1000.0, 0.12 }, { 330.0, 0.05 } }, rate, length),
                  testkit::multiTone({ { 1000.0, 0.08 }, { 2500.0, 0.04 } }, rate, length) };
    for (auto* channel : { &p.left, &p.right })
        for (auto& x : *channel)
            x = static_cast<float>(x);
    return p;
}

// The levels the read-out must show: the input measured by the reference meter, and the
// module's output for the same programme (the chain is deterministic) measured the same way.
struct Levels
{
    double inLufs, inTruePeak, outLufs, outTruePeak;
};

Levels referenceLevels(const Programme& p)
{
    auto plugin = loadModule("Quorvel Master", rate, 512);
    EXPECT_NE(plugin, nullptr);
    if (plugin == nullptr)
        return {};
    plugin->prepare(rate, 512);
    std::vector<std::vector<double>> channels { p.left, p.right };
    host::RenderOptions options;
    options.blockSize = 512;
    host::render(*plugin, channels, rate, options);
    return { testkit::referenceIntegratedLufs(p.left, p.right, rate), testkit::referenceTruePeakDb(p.left, p.right, rate),
             testkit::referenceIntegratedLufs(channels[0], channels[1], rate),
             testkit::referenceTruePeakDb(channels[0], channels[1], rate) };
}

juce::String readoutLine(const char* prefix, double lufs, double truePeak)
{
    return QuorvelMasterEditor::formatReadoutLine(prefix, lufs, truePeak);
}

bool sameArea(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!testkit::coloursClose(a.getPixelAt(x, y), b.getPixelAt(x, y), 2))
                return false;
    return true;
}

// Whether `area` of the grabbed window shows one of the read-out lines that lie within 0.2 of
// the reference levels (the meters of the chain and of the reference may round apart), drawn
// by the editor in this process.
bool showsLevelsNear(const juce::Image& grabbed, bool inputLine, double lufs, double truePeak, juce::String& shown)
{
    QuorvelMasterProcessor processor;
    std::unique_ptr<QuorvelMasterEditor> editor(dynamic_cast<QuorvelMasterEditor*>(processor.createEditorIfNeeded()));
    QuorvelMasterEditor::ReadoutSlot* readout = nullptr;
    for (auto* header : editor->getChildren())
        for (auto* child : header->getChildren())
            if (auto* slot = dynamic_cast<QuorvelMasterEditor::ReadoutSlot*>(child))
                readout = slot;
    EXPECT_NE(readout, nullptr);
    bool found = false;
    if (readout != nullptr)
    {
        auto area = editor->getLocalArea(readout, readout->getLocalBounds());
        area = inputLine ? area.removeFromTop(area.getHeight() / 2) : area.withTrimmedTop(area.getHeight() / 2);
        for (int i = -2; i <= 2 && !found; ++i)
            for (int j = -2; j <= 2 && !found; ++j)
            {
                const auto line = readoutLine(inputLine ? "IN" : "OUT", std::round(lufs * 10.0) / 10.0 + 0.1 * i,
                                              std::round(truePeak * 10.0) / 10.0 + 0.1 * j);
                (inputLine ? readout->inputLine : readout->outputLine) = line;
                found = sameArea(grabbed, testkit::renderComponent(*editor), area);
                if (found)
                    shown = line;
            }
        // The text itself must be there: without fonts both would be empty alike.
        const auto ink = [](juce::Colour c) { return c.getPerceivedBrightness() > 0.12f; };
        EXPECT_GT(testkit::countPixels(grabbed, area, ink), 40);
    }
    processor.editorBeingDeleted(editor.get());
    return found;
}
} // namespace

TEST(MasterEditorSnapshot, HostedEditorWithAudioRunning)
{
    if (!testkit::haveDisplay())
        GTEST_SKIP() << "no display to open the editor on";

    const auto dir = testkit::artefactDirectory();
    const auto wavFile = dir.getChildFile("master-editor-programme.wav");
    const auto pngFile = dir.getChildFile("master-editor-hosted.png");

    const auto input = programme(3.0);
    wav::WavData data;
    data.sampleRate = rate;
    data.channels = { input.left, input.right };
    ASSERT_TRUE(wav::writeWav(wavFile.getFullPathName().toStdString(), data));

    juce::String output;
    const auto grabbed = hostedEditorSnapshot("Quorvel Master", wavFile, pngFile, output);
    ASSERT_TRUE(grabbed.isValid()) << output;
    ASSERT_EQ(grabbed.getWidth(), 1000);
    ASSERT_EQ(grabbed.getHeight(), 239);

    // The editor's margins and the bottom row's free space are the background colour.
    for (const auto p : { juce::Point<int>(5, 5), juce::Point<int>(995, 233), juce::Point<int>(10, 120),
                          juce::Point<int>(600, 210) })
        EXPECT_EQ(grabbed.getPixelAt(p.x, p.y).getARGB(), 0xff050505u) << p.toString();
    // The strip's margin shows the track.
    EXPECT_EQ(grabbed.getPixelAt(24, 52).getARGB(), quorvel::Palette::track.getARGB());

    const auto levels = referenceLevels(input);
    juce::String shown;
    EXPECT_TRUE(showsLevelsNear(grabbed, true, levels.inLufs, levels.inTruePeak, shown))
        << "expected about " << readoutLine("IN", levels.inLufs, levels.inTruePeak);
    EXPECT_TRUE(showsLevelsNear(grabbed, false, levels.outLufs, levels.outTruePeak, shown))
        << "expected about " << readoutLine("OUT", levels.outLufs, levels.outTruePeak);
}
