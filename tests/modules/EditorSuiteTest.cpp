// Every built module's editor as a host treats it: opened and closed over and over while the
// audio thread processes, and closed in the middle of a knob drag. The editor lives in its own
// X window embedded in the host's, driven by the display server's test extension as a user's
// mouse would.

#include "EditorWindow.h"
#include "HostedSuite.h"

#include "Signals.h"
#include "Snapshot.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#if QUORVEL_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

namespace modulesuite
{
namespace
{
// The module loaded and prepared; skipped where there is no display to open editors on.
class ModuleEditorSuite : public ::testing::TestWithParam<ModuleRow>
{
protected:
    void SetUp() override
    {
        if (! testkit::haveDisplay())
            GTEST_SKIP() << "no display to open the editor on";
        plugin = load(GetParam());
        ASSERT_NE(plugin, nullptr);
        plugin->prepare(48000.0, 512);
    }

    std::unique_ptr<host::HostedPlugin> plugin;
};

std::string rowName(const ::testing::TestParamInfo<ModuleRow>& info)
{
    return juce::String(info.param.productName).removeCharacters(" ").toStdString();
}

// What the host hears from every parameter: gestures begun and ended, from any thread.
class GestureCount : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCount(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~GestureCount() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }
    std::atomic<int> begins { 0 }, ends { 0 }, changes { 0 };

private:
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    juce::AudioProcessor& processor;
};

// Processes noise block after block on its own thread until destroyed; every output finite.
class AudioThread
{
public:
    explicit AudioThread(host::HostedPlugin& p) : plugin(p)
    {
        worker = std::thread([this] {
            const auto noise = testkit::whiteNoise(512, 0.5, 5);
            juce::AudioBuffer<float> buffer(2, 512);
            while (! stop)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample(c, i, static_cast<float>(noise[static_cast<size_t>(i)]));
                plugin.process(buffer);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        if (! std::isfinite(buffer.getSample(c, i)))
                            ++nonFinite;
                ++blocks;
            }
        });
    }
    ~AudioThread()
    {
        stop = true;
        worker.join();
    }
    std::atomic<int> blocks { 0 }, nonFinite { 0 };

private:
    host::HostedPlugin& plugin;
    std::atomic<bool> stop { false };
    std::thread worker;
};
} // namespace

TEST_P(ModuleEditorSuite, EditorOpenedAndClosedFiftyTimesWhileAudioRuns)
{
    {
        AudioThread audio(*plugin);
        for (int i = 0; i < 50; ++i)
        {
            host::EditorWindow window(*plugin);
            ASSERT_TRUE(window.isOpen()) << i;
            host::pumpMessages(i % 10 == 0 ? 60 : 8);  // now and then long enough to paint
        }
        host::pumpMessages(50);
        EXPECT_GT(audio.blocks.load(), 50);
        EXPECT_EQ(audio.nonFinite.load(), 0);
    }
}

TEST_P(ModuleEditorSuite, EditorClosedDuringAKnobDragLeavesNoGestureOpen)
{
#if ! QUORVEL_HAVE_XTEST
    GTEST_SKIP() << "built without the X test extension (libxtst-dev) to move the mouse";
#else
    const auto& row = GetParam();
    GestureCount gestures(plugin->instance());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    auto mouse = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        host::pumpMessages(30);
    };
    auto button = [&](bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
        host::pumpMessages(60);
    };

    {
        AudioThread audio(*plugin);
        auto window = std::make_unique<host::EditorWindow>(*plugin);
        ASSERT_TRUE(window->isOpen());
        // Mapped, embedded and painted (on a busy machine this takes a while).
        bool painted = false;
        for (int wait = 0; wait < 200 && ! painted; ++wait)
        {
            host::pumpMessages(25);
            const auto pixels = window->grab();
            painted = pixels.isValid() && pixels.getPixelAt(row.knobX, row.knobY).getBrightness() > 0.05f;
        }
        ASSERT_TRUE(painted) << "the editor never showed its knob";
        host::pumpMessages(50);
        // Tests beside this one keep the machine busy: the editor may take a while to see the
        // press; one it never saw is let go and made again.
        auto waitFor = [](const std::function<bool()>& condition) {
            for (int wait = 0; wait < 100 && ! condition(); ++wait)
                host::pumpMessages(20);
            return condition();
        };
        for (int attempt = 0; attempt < 5 && gestures.begins.load() == 0; ++attempt)
        {
            if (attempt > 0)
            {
                button(false);
                host::pumpMessages(200);
            }
            mouse(row.knobX + attempt, row.knobY);
            button(true);
            for (int step = 1; step <= 5; ++step)
                mouse(row.knobX + attempt, row.knobY - 6 * step);
            waitFor([&] { return gestures.begins.load() > 0; });
        }
        ASSERT_EQ(gestures.begins.load(), 1) << "the drag must have reached the knob";
        for (int step = 6; step < 40 && gestures.changes.load() == 0; ++step)
            mouse(row.knobX, row.knobY - 6 * step);
        EXPECT_TRUE(waitFor([&] { return gestures.changes.load() > 0; }));

        window.reset();  // the host closes the editor, the button still down
        EXPECT_TRUE(waitFor([&] { return gestures.ends.load() == gestures.begins.load(); }));
    }
    button(false);
    mouse(500, 500);
    XCloseDisplay(display);
    EXPECT_EQ(gestures.ends.load(), gestures.begins.load());
#endif
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleEditorSuite, ::testing::ValuesIn(builtModules()), rowName);
} // namespace modulesuite
