// The charge and glue editors opened through the project's host tool from the built modules, in
// a window on the test display while a loud programme plays, checked by the pixels the tool
// grabbed against the same editor drawn in this process with its needle at rest.

#include "HostedModule.h"

#include "KitLook.h"
#include "QuorvelCharge.h"
#include "QuorvelGlue.h"
#include "QuorvelChargeProcessor.h"
#include "QuorvelGlueProcessor.h"
#include "Signals.h"
#include "Snapshot.h"
#include "WavFile.h"

#include <cmath>

namespace
{
const double rate = 48000.0;

struct Case
{
    const char* name;
    const char* file;
    std::function<std::unique_ptr<ScratchEffectProcessor>()> make;
    std::function<std::unique_ptr<EffectBase>()> makeEffect;
    std::function<double(const EffectBase&)> reductionDb;
    std::vector<std::pair<const char*, float>> settings;
    int width, height;
    juce::Rectangle<int> meter;   // where the editor puts its needle meter
    juce::Rectangle<int> knobs;   // the two rows of knobs
};

const Case cases[] = {
    { "Quorvel Charge", "charge", [] { return std::make_unique<QuorvelChargeProcessor>(); },
      [] { return std::make_unique<fx::QuorvelCharge::QuorvelCharge>(); },
      [](const EffectBase& e) {
          const auto& charge = static_cast<const fx::QuorvelCharge::QuorvelCharge&>(e);
          return std::max(charge.gainReductionLeftDb.load(), charge.gainReductionRightDb.load());
      },
      { { "compression", 0.2f } }, 780, 256, { 628, 52, 132, 186 }, { 24, 50, 588, 190 } },
    { "Quorvel Glue", "glue", [] { return std::make_unique<QuorvelGlueProcessor>(); },
      [] { return std::make_unique<fx::QuorvelGlue::QuorvelGlue>(); },
      [](const EffectBase& e) { return static_cast<const fx::QuorvelGlue::QuorvelGlue&>(e).gainReductionDb.load(); },
      { { "threshold", 0.6f } }, 620, 256, { 468, 52, 132, 186 }, { 28, 50, 420, 190 } },
};

// The needle's angle (radians clockwise from straight up, as the meter measures it) from the
// pixels that the grab shows darker than the meter at rest: the needle where it stands now.
// Returns NaN when no such pixels are found.
double needleAngle(const juce::Image& grabbed, const juce::Image& atRest, juce::Rectangle<int> meter,
                   juce::Point<float> pivot, int& darkerPixels)
{
    double sx = 0.0, sy = 0.0;
    darkerPixels = 0;
    for (int y = meter.getY(); y < meter.getBottom(); ++y)
        for (int x = meter.getX(); x < meter.getRight(); ++x)
        {
            const auto g = grabbed.getPixelAt(x, y);
            const auto r = atRest.getPixelAt(x, y);
            // Well above the pivot cap, and clearly darker than the face there.
            if (static_cast<float>(y) < pivot.y - 20.0f && r.getPerceivedBrightness() - g.getPerceivedBrightness() > 0.3f)
            {
                sx += x - pivot.x;
                sy += y - pivot.y;
                ++darkerPixels;
            }
        }
    if (darkerPixels == 0)
        return std::nan("");
    return std::atan2(sx, -sy);
}
} // namespace

TEST(ChargeGlueEditorSnapshot, HostedEditorsWhileCompressing)
{
    if (!testkit::haveDisplay())
        GTEST_SKIP() << "no display to open the editor on";

    const auto dir = testkit::artefactDirectory();
    const auto wavFile = dir.getChildFile("compressor-programme.wav");
    // Three seconds of a 1 kHz tone at -3 dBFS on both channels.
    const auto tone = testkit::sine(1000.0, rate, static_cast<int>(3.0 * rate), 0.7, 0.3);
    wav::WavData data;
    data.sampleRate = rate;
    data.channels = { tone, tone };
    ASSERT_TRUE(wav::writeWav(wavFile.getFullPathName().toStdString(), data));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto pngFile = dir.getChildFile(juce::String(c.file) + "-editor-hosted.png");
        juce::StringArray sets;
        for (const auto& [id, value] : c.settings)
            sets.addArray({ "--set", juce::String(id) + "=" + juce::String(value) });
        juce::String log;
        const auto grabbed = hostedEditorSnapshot(c.name, wavFile, pngFile, log, sets);
        ASSERT_TRUE(grabbed.isValid()) << log;
        ASSERT_EQ(grabbed.getWidth(), c.width);
        ASSERT_EQ(grabbed.getHeight(), c.height);

        // The same editor in this process, with the same settings and the needle at rest.
        auto processor = c.make();
        for (const auto& [id, value] : c.settings)
            processor->parameters.getParameter(id)->setValueNotifyingHost(value);
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        const auto atRest = testkit::renderComponent(*editor);
        testkit::saveArtefactPng(atRest, juce::String(c.file) + "-editor-at-rest.png");
        processor->editorBeingDeleted(editor.get());
        editor.reset();

        // Header and both rows of knobs stand where this process puts them, with the same texts.
        int differing = 0;
        for (auto area : { juce::Rectangle<int>(0, 0, c.width, 48), c.knobs })
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    differing += testkit::coloursClose(grabbed.getPixelAt(x, y), atRest.getPixelAt(x, y), 2) ? 0 : 1;
        EXPECT_EQ(differing, 0);
        // The knob rows carry drawn texts and rotaries (without fonts the texts would vanish).
        const auto bright = [](juce::Colour col) { return col.getPerceivedBrightness() > 0.5f; };
        EXPECT_GT(testkit::countPixels(grabbed, c.knobs.withHeight(91), bright), 300);
        EXPECT_GT(testkit::countPixels(grabbed, c.knobs.withTrimmedTop(99), bright), 300);

        // The needle has left its rest at the right end of the scale (+0.663 rad) and swung
        // left while the compressor reduces. The meter's pivot: the face inset by 1 px, less the
        // 12 px caption strip; radius min((w/2 - 6) / sin 0.663, h - 12).
        const float w = static_cast<float>(c.meter.getWidth() - 2), h = static_cast<float>(c.meter.getHeight() - 2 - 12);
        const float radius = std::min((w / 2.0f - 6.0f) / 0.61548406f, h - 12.0f);
        const juce::Point<float> pivot { static_cast<float>(c.meter.getX()) + 1.0f + w / 2.0f,
                                         static_cast<float>(c.meter.getY()) + 1.0f + h / 2.0f + radius / 2.0f };
        // What the effect alone reduces at the end of the same programme, with the same settings.
        auto effect = c.makeEffect();
        effect->sampleRate = static_cast<float>(rate);
        for (const auto& [id, value] : c.settings)
            effect->setParameterValue(processor->parameters.getParameter(id)->getParameterIndex(), value);
        auto left = tone, right = tone;
        for (int start = 0; start < static_cast<int>(tone.size()); start += 512)
        {
            double* io[4] = { left.data() + start, right.data() + start, left.data() + start, right.data() + start };
            effect->processDoubleBlock(io, io, std::min(512, static_cast<int>(tone.size()) - start));
        }
        const double expectedDb = c.reductionDb(*effect);

        int darker = 0;
        const double angle = needleAngle(grabbed, atRest, c.meter, pivot, darker);
        const double shownDb = (0.663 - angle) / (2.0 * 0.663) * 12.0;
        std::cout << c.name << ": needle at " << angle << " rad, about " << shownDb << " dB, from " << darker
                  << " pixels; the effect reduces " << expectedDb << " dB" << std::endl;
        EXPECT_GT(darker, 30);
        EXPECT_GT(expectedDb, 2.0);
        EXPECT_LT(expectedDb, 10.0);
        EXPECT_NEAR(shownDb, expectedDb, 0.5);
    }
}
