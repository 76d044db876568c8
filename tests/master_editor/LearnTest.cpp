// The LEARN button of the chain-mastering editor: what a click writes, what the ticks show of
// the processor's learn, and that a click never leaves "learn" raised.

#include "EditorFixture.h"
#include "ParameterHost.h"
#include "Programme.h"

#include <optional>

namespace
{
using Call = std::optional<QuorvelMasterEditor::LearnButtonCall>;

// Wraps one expected call to the learn button, a shown state and a progress, as an engaged
// optional, so a table row can mix calls with std::nullopt for ticks that must make no call.
Call call(int state, double progress)
{
    return QuorvelMasterEditor::LearnButtonCall { state, progress };
}

// One scenario: statuses are fed to learnButtonCallFor one per editor tick, and expected[i] is the
// call that tick must produce, or std::nullopt when the button must be left as it is. Both vectors
// must have the same length.
struct Sequence
{
    const char* name;
    std::vector<LearnStatus> statuses;  // one per tick
    std::vector<Call> expected;
};

LearnStatus status(LearnState state, double progress = 0.0)
{
    return LearnStatus { state, progress };
}

// A LearnState value outside the three named states used in this file, to check the fallback taken
// for a state the mapping does not name.
LearnStatus unknownState()
{
    return LearnStatus { static_cast<LearnState>(7), 0.0 };
}

const auto idle = LearnState::idle;
const auto listening = LearnState::listening;
const auto setting = LearnState::settingLevels;

// Traced through the first row: idle after idle makes no call; listening shows 1 with its
// progress; settingLevels shows 2 with progress forced to 0; idle right after settingLevels shows
// 3 (learned); idle after idle again makes no call. The second row shows that idle after listening
// goes back to 0. The fourth row treats the unknown state as idle both as the new state and as the
// previous one.
const Sequence sequences[] = {
    { "a learn that runs to the end flashes learned once",
      { status(idle), status(listening, 0.1), status(listening, 0.6), status(setting, 1.0), status(setting, 1.0),
        status(idle), status(idle) },
      { std::nullopt, call(1, 0.1), call(1, 0.6), call(2, 0.0), call(2, 0.0), call(3, 0.0), std::nullopt } },
    { "a learn that ends without levels goes back to idle",
      { status(idle), status(listening, 0.3), status(idle) },
      { std::nullopt, call(1, 0.3), call(0, 0.0) } },
    { "listening straight into a new listen keeps showing progress",
      { status(listening, 0.9), status(listening, 0.0) },
      { call(1, 0.9), call(1, 0.0) } },
    { "an unknown state counts as idle",
      { status(setting), unknownState(), unknownState(), status(listening, 0.5), unknownState() },
      { call(2, 0.0), call(3, 0.0), std::nullopt, call(1, 0.5), call(0, 0.0) } },
};
} // namespace

TEST(MasterEditorLearn, ButtonStateFollowsSequencesOfLearnStates)
{
    for (const auto& s : sequences)
    {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.statuses.size(), s.expected.size());
        // The previous learn state starts as idle (0), so a first idle status makes no call, as in
        // the first row.
        int last = 0;
        for (size_t i = 0; i < s.statuses.size(); ++i)
        {
            const auto got = QuorvelMasterEditor::learnButtonCallFor(s.statuses[i], last);
            const auto& want = s.expected[i];
            ASSERT_EQ(got.has_value(), want.has_value()) << "tick " << i;
            if (want)
            {
                EXPECT_EQ(got->state, want->state) << "tick " << i;
                EXPECT_EQ(got->progress, want->progress) << "tick " << i;
            }
            // The previous value passed on is the processor's learn state of this tick, not the
            // state the button showed.
            last = static_cast<int>(s.statuses[i].state);
        }
    }
}

// The click raises "learn" in its own begin/end gesture. The first tick lowers it in a second
// gesture. A further tick must not write again, so the change count stays at 2.
TEST(MasterEditorLearn, ClickRaisesLearnUntilTheNextTick)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    testkit::HostRecorder host(e.parameter("learn"));

    e.learnButton().onClick();
    EXPECT_EQ(host.changedValues(), std::vector<float>({ 1.0f }));
    EXPECT_EQ(host.begins(), 1);
    EXPECT_EQ(host.ends(), 1);

    e.editor->timerCallback();
    EXPECT_EQ(host.changedValues(), std::vector<float>({ 1.0f, 0.0f }));
    EXPECT_EQ(host.begins(), 2);
    EXPECT_EQ(host.ends(), 2);
    EXPECT_TRUE(host.changesInsideGestures());

    // Later ticks leave the parameter alone.
    e.editor->timerCallback();
    EXPECT_EQ(host.changes(), 2);
}

// States 1, 2 and 3 stand for listening, setting levels and the learned flash. While any of them
// is shown, a click must neither change the parameter nor open a gesture.
TEST(MasterEditorLearn, ClickWhileTheButtonIsBusyDoesNothing)
{
    for (const int shown : { 1, 2, 3 })
    {
        editortest::OpenEditor e;
        ASSERT_NE(e.editor, nullptr);
        testkit::HostRecorder host(e.parameter("learn"));
        e.learnButton().setState(shown, 0.5);
        e.learnButton().onClick();
        EXPECT_EQ(host.changes(), 0) << "showing " << shown;
        EXPECT_EQ(host.begins(), 0) << "showing " << shown;
    }
}

// The recorder is attached after the host's write, so it counts only what the editor does
// afterwards. The editor lowers "learn" only after its own click, so neither a tick nor closing
// touches a value the host set.
TEST(MasterEditorLearn, LearnSetByTheHostIsNotResetByTheEditor)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    e.parameter("learn").setValueNotifyingHost(1.0f);
    testkit::HostRecorder host(e.parameter("learn"));
    e.editor->timerCallback();
    e.close();
    EXPECT_EQ(host.changes(), 0);
    EXPECT_EQ(e.parameter("learn").getValue(), 1.0f);
}

// With no tick between the click and close(), closing the editor is what writes the 0, in a second
// gesture.
TEST(MasterEditorLearn, ClosingBeforeTheNextTickLowersLearn)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    testkit::HostRecorder host(e.parameter("learn"));
    e.learnButton().onClick();
    e.close();
    // The host's state can never keep "learn" at 1 from a click.
    EXPECT_EQ(host.changedValues(), std::vector<float>({ 1.0f, 0.0f }));
    EXPECT_EQ(host.begins(), 2);
    EXPECT_EQ(host.ends(), 2);
    EXPECT_EQ(e.parameter("learn").getValue(), 0.0f);
}

namespace
{
// Runs the processor over `input` in 512-sample blocks, ticking the processor's and the
// editor's timers every 50 ms of audio as the message thread would, and records what the
// learn button shows after each editor tick.
std::vector<int> runLearn(editortest::OpenEditor& e, const testkit::Stereo& input, double rate,
                          std::vector<double>& progressSeen)
{
    // Returns the run-length-compressed sequence of shown states and fills progressSeen with the
    // processor's progress on each tick that shows listening.
    std::vector<int> shown;
    const int block = 512;
    // At 48 kHz this is 2400 samples. Blocks of 512 add up to 2560 after five blocks, and the 160
    // left over carries forward, so ticks fall after four or five blocks and average one per 50
    // ms.
    const int samplesPerTick = static_cast<int>(rate / 20.0);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    const int total = static_cast<int>(input.left.size());
    for (int offset = 0; offset < total; offset += block)
    {
        const int n = std::min(block, total - offset);
        // The last block may be shorter than 512. It is resized without keeping content or
        // reallocating, and every sample in it is overwritten below.
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, static_cast<float>(input.left[static_cast<size_t>(offset + i)]));
            buffer.setSample(1, i, static_cast<float>(input.right[static_cast<size_t>(offset + i)]));
        }
        e.processor.processBlock(buffer, midi);
        sinceTick += n;
        if (sinceTick >= samplesPerTick)
        {
            sinceTick -= samplesPerTick;
            e.processor.timerCallback();
            e.editor->timerCallback();
            const int state = e.learnButton().getState();
            // Only changes are recorded, so a 16 s run yields a short list such as {1, 2, 3}.
            if (shown.empty() || shown.back() != state)
                shown.push_back(state);
            if (state == 1)
                progressSeen.push_back(e.processor.getLearnStatus().progress);
        }
    }
    return shown;
}
} // namespace

TEST(MasterEditorLearn, LearnRunOverProgrammeShowsListeningSettingLevelsThenLearned)
{
    const double rate = 48000.0;
    auto input = testkit::programme(rate, 16.0);
    testkit::scaleToLufs(input, rate, -20.0);

    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    e.processor.prepareToPlay(rate, 512);
    e.learnButton().onClick();

    std::vector<double> progress;
    const auto shown = runLearn(e, input, rate, progress);
    // The learned flash stays up here: its fade needs the message loop, which does not run.
    EXPECT_EQ(shown, std::vector<int>({ 1, 2, 3 }));
    // The editor lowered "learn" on the first tick after the click, long before the learn
    // finished.
    EXPECT_EQ(e.raw("learn"), 0.0f);
    // Sixteen seconds gives about 320 ticks, most of them while listening. More than 100 progress
    // samples is enough to judge the start value and the ordering.
    ASSERT_GT(progress.size(), 100u);
    EXPECT_LT(progress.front(), 0.02);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// Twelve seconds of digital silence must end the listen without setting levels, so the button goes
// from listening straight back to idle (0) and never shows 2 or 3.
TEST(MasterEditorLearn, LearnOverSilenceReturnsFromListeningToIdle)
{
    const double rate = 48000.0;
    const auto quiet = testkit::silence(static_cast<int>(rate * 12.0));
    const testkit::Stereo input { quiet, quiet };

    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    e.processor.prepareToPlay(rate, 512);
    e.learnButton().onClick();

    std::vector<double> progress;
    const auto shown = runLearn(e, input, rate, progress);
    EXPECT_EQ(shown, std::vector<int>({ 1, 0 }));
}
