#include "ChainHelpers.h"

#include "AnalyserHelpers.h"
#include "ReferenceLoudness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using chaintest::samples;
using testkit::Signal;
using testkit::Stereo;

namespace
{
constexpr int block = 512;

Stereo slice(const Stereo& s, size_t from, size_t to)
{
    return { Signal(s.left.begin() + static_cast<long>(from), s.left.begin() + static_cast<long>(to)),
             Signal(s.right.begin() + static_cast<long>(from), s.right.begin() + static_cast<long>(to)) };
}

Stereo joined(const Stereo& a, const Stereo& b)
{
    Stereo s = a;
    s.left.insert(s.left.end(), b.left.begin(), b.left.end());
    s.right.insert(s.right.end(), b.right.begin(), b.right.end());
    return s;
}

void expectSameSettings(const ChainSettings& a, const ChainSettings& b)
{
    EXPECT_EQ(a.stageGainDb, b.stageGainDb);
    EXPECT_EQ(a.stageWidth, b.stageWidth);
    EXPECT_EQ(a.compression, b.compression);
    EXPECT_EQ(a.attack, b.attack);
    EXPECT_EQ(a.release, b.release);
    EXPECT_EQ(a.saturation, b.saturation);
    EXPECT_EQ(a.satMode, b.satMode);
    EXPECT_EQ(a.character, b.character);
    EXPECT_EQ(a.charMode, b.charMode);
    EXPECT_EQ(a.detectorHp, b.detectorHp);
    EXPECT_EQ(a.mix, b.mix);
    EXPECT_EQ(a.toneLowDb, b.toneLowDb);
    EXPECT_EQ(a.tonePresenceDb, b.tonePresenceDb);
    EXPECT_EQ(a.presenceQ, b.presenceQ);
    EXPECT_EQ(a.toneHighDb, b.toneHighDb);
    EXPECT_EQ(a.clipCeilingDb, b.clipCeilingDb);
    EXPECT_EQ(a.clipKnee, b.clipKnee);
    EXPECT_EQ(a.clipTilt, b.clipTilt);
    EXPECT_EQ(a.clipBias, b.clipBias);
    EXPECT_EQ(a.limitCeilingDb, b.limitCeilingDb);
    EXPECT_EQ(a.limitAttackMs, b.limitAttackMs);
    EXPECT_EQ(a.limitRelease, b.limitRelease);
    EXPECT_EQ(a.limitTruePeak, b.limitTruePeak);
    EXPECT_EQ(a.targetLufs, b.targetLufs);
}

ChainSettings unusualSettings()
{
    ChainSettings s;
    s.stageGainDb = 3.0;
    s.stageWidth = 0.6;
    s.compression = 2.0;
    s.toneLowDb = -1.0;
    s.toneHighDb = 2.0;
    s.clipCeilingDb = -2.0;
    s.limitCeilingDb = -3.0;
    s.targetLufs = -12.0;
    return s;
}
} // namespace

// The whole learn on a mix at three levels, for both profiles: ten seconds of listening set the
// stage gain from the heard loudness; four seconds ahead of the clipper then set the push so
// that the programme meets the profile's target; the limiter holds the output's true peak.
//
// The clipper and limiter stand bypassed through the learn: they come after the level
// measurement, so the learn is the same, and meanwhile the output is, a latency later, exactly
// the signal the measurement saw. They are switched in once the push is set.
struct LearnCase
{
    double inputLufs;
    bool reel;
};

void PrintTo(const LearnCase& c, std::ostream* os)
{
    *os << (c.reel ? "reel" : "studio") << " at " << c.inputLufs << " LUFS";
}

class MasterChainLearnTimeline : public ::testing::TestWithParam<LearnCase>
{
};

TEST_P(MasterChainLearnTimeline, StageGainPushAndCeiling)
{
    const double rate = 48000.0;
    const size_t listen = static_cast<size_t>(samples(10.0, rate));
    const size_t level = static_cast<size_t>(samples(4.0, rate));
    const double offset = analysertest::rlbNormalisationDb(rate);
    const LoudnessProfile profile = GetParam().reel ? reelProfile() : studioProfile();

    // One mix for all six cases, scaled to each level.
    static const Stereo mix = testkit::programme(rate, 15.5, 7);
    Stereo in = mix;
    testkit::scaleToLufs(in, rate, GetParam().inputLufs);

    MasterChain chain;
    chain.setBypass(MasterChain::clipIndex, true);
    chain.setBypass(MasterChain::limitIndex, true);
    chain.prepare(rate, block);
    chain.setProfile(profile);
    chain.startLearn();
    EXPECT_EQ(chain.getLearnState(), LearnState::listening);
    Stereo out = in;
    chaintest::run(chain, out, block, 0, listen);

    const ChainSettings learned = chain.computeLearned();
    ASSERT_EQ(chain.getLearnState(), LearnState::settingLevels);
    expectSameSettings(chain.getSettings(), learned);
    EXPECT_EQ(learned.targetLufs, profile.targetLufs);

    const Stereo heard = slice(in, 0, listen);
    const double heardLufs = testkit::referenceIntegratedLufs(heard.left, heard.right, rate);
    EXPECT_NEAR(learned.stageGainDb, profile.stageTargetLufs - (heardLufs + offset), 0.1);

    // The level phase ends after exactly four seconds of signal.
    size_t ended = 0;
    for (size_t start = listen; start < listen + 2 * level && ended == 0; start += block)
    {
        chaintest::run(chain, out, block, start, block);
        if (chain.getLearnState() == LearnState::idle)
            ended = start + block;
    }
    ASSERT_EQ(ended, listen + level);
    EXPECT_GT(std::fabs(chain.getPushDb()), 0.5);

    const size_t latency = static_cast<size_t>(chain.getLatencySamples());
    const Stereo measured = slice(out, listen + latency, ended + latency);
    const double aheadOfClip = testkit::referenceIntegratedLufs(measured.left, measured.right, rate);
    EXPECT_NEAR(aheadOfClip + offset + chain.getPushDb(), profile.targetLufs, 0.15);

    chain.setBypass(MasterChain::clipIndex, false);
    chain.setBypass(MasterChain::limitIndex, false);
    chaintest::run(chain, out, block, ended, SIZE_MAX);
    const size_t faded = ended + latency + static_cast<size_t>(samples(0.01, rate));
    const Stereo limited = slice(out, faded, out.left.size());
    EXPECT_LE(testkit::referenceTruePeakDb(limited.left, limited.right, rate), learned.limitCeilingDb + 0.1);
    // The push brings the output near the target; the clipper and limiter take a little off.
    EXPECT_NEAR(testkit::referenceIntegratedLufs(limited.left, limited.right, rate), profile.targetLufs, 2.0);
}

INSTANTIATE_TEST_SUITE_P(ThreeLevelsTwoProfiles, MasterChainLearnTimeline,
                         ::testing::Values(LearnCase { -35.0, false }, LearnCase { -20.0, false },
                                           LearnCase { -8.0, false }, LearnCase { -35.0, true },
                                           LearnCase { -20.0, true }, LearnCase { -8.0, true }),
                         [](const ::testing::TestParamInfo<LearnCase>& p) {
                             return std::string(p.param.reel ? "reel" : "studio") + "_minus"
                                 + std::to_string(static_cast<int>(-p.param.inputLufs)) + "Lufs";
                         });

// Digital silence gives no valid integrated loudness: the learn returns to idle and changes
// nothing, and no level phase follows.
TEST(MasterChainLearn, SilenceDuringListeningChangesNothing)
{
    const double rate = 48000.0;
    MasterChain chain;
    chain.prepare(rate, block);
    const ChainSettings before = unusualSettings();
    chain.setSettings(before);
    chain.setPush(2.5);
    chain.setProfile(reelProfile());

    chain.startLearn();
    Stereo silence = chaintest::same(Signal(static_cast<size_t>(samples(10.0, rate)), 0.0));
    chaintest::run(chain, silence, block);
    const ChainSettings result = chain.computeLearned();
    EXPECT_EQ(chain.getLearnState(), LearnState::idle);
    expectSameSettings(result, before);
    expectSameSettings(chain.getSettings(), before);

    Stereo loud = testkit::programme(rate, 5.0);
    chaintest::run(chain, loud, block);
    EXPECT_EQ(chain.getLearnState(), LearnState::idle);
    EXPECT_EQ(chain.getPushDb(), 2.5);
    expectSameSettings(chain.getSettings(), before);
}

// The level phase in isolation: with stage, charge and tone bypassed, the signal ahead of the
// clipper is the input, so the push follows from the input's loudness.
TEST(MasterChainLearn, LevelPhaseSetsThePush)
{
    const double rate = 48000.0;
    const int levelSamples = samples(4.0, rate); // 375 blocks of 512
    const double offset = analysertest::rlbNormalisationDb(rate);
    Stereo listening = testkit::programme(rate, 1.0, 9);
    testkit::scaleToLufs(listening, rate, -18.0);
    const Stereo phrase = testkit::programme(rate, 4.0, 10);

    struct Case
    {
        const char* name;
        double lufs;          // of the four seconds measured; NAN for the infrasonic tone
        double expectedPush;  // NAN: unchanged
    };
    const Case cases[] = {
        { "-20 LUFS under a -9.5 target", -20.0, 10.5 - offset },
        { "-14 LUFS", -14.0, 4.5 - offset },
        { "-40 LUFS, push stops at +24", -40.0, 24.0 },
        { "+16 LUFS, push stops at -24", 16.0, -24.0 },
        // 5 Hz carries power (so it counts as signal) but hardly any loudness: no gating block
        // passes and the short-term loudness is below -70 LUFS.
        { "inaudible infrasound leaves the push", NAN, NAN },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterChain chain;
        chaintest::prepareWithModules(chain, rate, block, { MasterChain::clipIndex, MasterChain::limitIndex });
        chain.setPush(3.0);
        chain.startLearn();
        Stereo l = listening;
        chaintest::run(chain, l, block);
        chain.computeLearned();
        ASSERT_EQ(chain.getLearnState(), LearnState::settingLevels);
        EXPECT_EQ(chain.getSettings().targetLufs, -9.5);

        Stereo measured;
        if (std::isnan(c.lufs))
        {
            measured = chaintest::same(testkit::sine(5.0, rate, levelSamples, 0.01));
        }
        else
        {
            measured = phrase;
            testkit::scaleToLufs(measured, rate, c.lufs);
        }
        chaintest::run(chain, measured, block, 0, static_cast<size_t>(levelSamples - block));
        EXPECT_EQ(chain.getLearnState(), LearnState::settingLevels);
        chaintest::run(chain, measured, block, static_cast<size_t>(levelSamples - block), block);
        EXPECT_EQ(chain.getLearnState(), LearnState::idle);
        if (std::isnan(c.expectedPush))
            EXPECT_EQ(chain.getPushDb(), 3.0);
        else
            EXPECT_NEAR(chain.getPushDb(), c.expectedPush, 0.02);
    }
}

// Silence does not count towards the four seconds: the level phase waits through it.
TEST(MasterChainLearn, LevelPhaseWaitsThroughSilence)
{
    const double rate = 48000.0;
    Stereo in = testkit::programme(rate, 7.0, 4);
    testkit::scaleToLufs(in, rate, -16.0);
    MasterChain chain;
    chain.prepare(rate, block);
    chain.startLearn();
    chaintest::run(chain, in, block, 0, static_cast<size_t>(samples(2.0, rate)));
    chain.computeLearned();
    ASSERT_EQ(chain.getLearnState(), LearnState::settingLevels);

    // Two seconds of programme, six of silence, then programme until the phase ends.
    const size_t twoSeconds = static_cast<size_t>(samples(2.0, rate));
    Stereo rest = joined(joined(slice(in, twoSeconds, 2 * twoSeconds),
                                chaintest::same(Signal(static_cast<size_t>(samples(6.0, rate)), 0.0))),
                         slice(in, 2 * twoSeconds, in.left.size()));
    size_t ended = 0;
    const size_t silenceEnd = twoSeconds + static_cast<size_t>(samples(6.0, rate));
    for (size_t start = 0; start < rest.left.size() && ended == 0; start += block)
    {
        chaintest::run(chain, rest, block, start, block);
        if (chain.getLearnState() == LearnState::idle)
            ended = start + block;
    }
    ASSERT_GT(ended, silenceEnd);
    // The filters' and the compressor's decay at the start of the silence counts a few
    // blocks; the phase ends once four seconds of signal have passed, no later.
    const double signalSeconds = static_cast<double>(ended - silenceEnd + twoSeconds) / rate;
    EXPECT_LE(signalSeconds, 4.0 + 1e-9);
    EXPECT_GT(signalSeconds, 3.9);
    EXPECT_NE(chain.getPushDb(), 0.0);
}

// reset and prepare abandon a learn at once; the settings and the push in force stay.
TEST(MasterChainLearn, ResetAbandonsTheLearn)
{
    const double rate = 48000.0;
    Stereo in = testkit::programme(rate, 3.0, 2);
    testkit::scaleToLufs(in, rate, -20.0);
    for (bool inLevelPhase : { false, true })
        for (bool viaPrepare : { false, true })
        {
            SCOPED_TRACE(std::string(inLevelPhase ? "level phase" : "listening") + (viaPrepare ? ", prepare" : ", reset"));
            MasterChain chain;
            chain.prepare(rate, block);
            chain.setSettings(unusualSettings());
            chain.setPush(-4.0);
            chain.startLearn();
            Stereo s = in;
            chaintest::run(chain, s, block, 0, static_cast<size_t>(samples(2.0, rate)));
            ChainSettings inForce = chain.getSettings();
            if (inLevelPhase)
            {
                inForce = chain.computeLearned();
                ASSERT_EQ(chain.getLearnState(), LearnState::settingLevels);
            }
            if (viaPrepare)
                chain.prepare(rate, block);
            else
                chain.reset();
            EXPECT_EQ(chain.getLearnState(), LearnState::idle);
            EXPECT_EQ(chain.getPushDb(), -4.0);
            expectSameSettings(chain.getSettings(), inForce);

            chaintest::run(chain, s, block, static_cast<size_t>(samples(2.0, rate)), SIZE_MAX);
            EXPECT_EQ(chain.getLearnState(), LearnState::idle);
            EXPECT_EQ(chain.getPushDb(), -4.0);
        }
}
