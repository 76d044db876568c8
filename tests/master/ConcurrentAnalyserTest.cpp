// The message thread reads the meters' analysers while the audio thread feeds them. These
// tests run both at once; under ThreadSanitizer (scripts/test) they must also report no race.
// The suite name is what the sanitizer stage selects.

#include "AnalyserHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace
{
// Fails the test (from the reading thread) unless the profile fields belong together.
void expectWholeProfile(const LoudnessProfile& p)
{
    const LoudnessProfile studio = studioProfile(), reel = reelProfile();
    const LoudnessProfile& expected = std::strcmp(p.name, "reel") == 0 ? reel : studio;
    EXPECT_STREQ(p.name, expected.name);
    EXPECT_EQ(p.targetLufs, expected.targetLufs);
    EXPECT_EQ(p.tiltTarget, expected.tiltTarget);
    EXPECT_EQ(p.stageTargetLufs, expected.stageTargetLufs);
}
} // namespace

TEST(ConcurrentLoudnessAnalyser, ReadsWhileTheAudioThreadProcessesResetsAndSwitchesProfiles)
{
    // Identical channels: the mid then carries exactly the stereo pair's power, so a side
    // measure other than exactly 0 would mean the two rings were read from different blocks.
    const double rate = 48000.0;
    const int seconds = 8;
    testkit::Signal x = testkit::whiteNoise(seconds * 48000, 0.1, 7);
    const testkit::Signal tone = testkit::sine(200.0, rate, seconds * 48000, 0.2);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += tone[i];

    LoudnessAnalyser analyser;
    analyser.prepare(rate);
    std::atomic<bool> done { false };

    std::thread audio([&] {
        const int block = 256;
        int blocks = 0;
        for (size_t start = 0; start + block <= x.size(); start += block, ++blocks)
        {
            analyser.setProfile(blocks % 2 == 0 ? reelProfile() : studioProfile());
            analyser.process(x.data() + start, x.data() + start, block);
            if (blocks % 500 == 499)
                analyser.reset();
            if (blocks == 800)
                analyser.prepare(44100.0);
        }
        done.store(true);
    });

    int reads = 0;
    while (! done.load())
    {
        const AnalysisResult r = analyser.getResults();
        ++reads;
        ASSERT_EQ(r.sideMeasureDb, 0.0);
        if (r.shortTermLufs != -100.0)
        {
            EXPECT_GT(r.shortTermLufs, -40.0);
            EXPECT_LT(r.shortTermLufs, 0.0);
        }
        if (r.integratedValid)
        {
            EXPECT_GT(r.integratedLufs, -40.0);
            EXPECT_LT(r.integratedLufs, 0.0);
        }
        EXPECT_TRUE(std::isfinite(r.truePeakMaxDb));
        EXPECT_TRUE(std::isfinite(r.tiltDb));
        EXPECT_GE(r.subShare, 0.0);
        EXPECT_LE(r.subShare, 1.0);

        // Both profile-dependent suggestions come from one and the same profile.
        const double reference = r.integratedValid ? r.integratedLufs : r.shortTermLufs;
        const double stageTarget = r.suggestedStageGainDb + reference;
        const bool reel = std::fabs(stageTarget - reelProfile().stageTargetLufs) < 1e-6;
        if (! reel)
        {
            ASSERT_NEAR(stageTarget, studioProfile().stageTargetLufs, 1e-6);
        }
        const double tiltTarget = (reel ? reelProfile() : studioProfile()).tiltTarget;
        ASSERT_EQ(r.suggestedHighShelfDb, LoudnessAnalyser::highShelfSuggestionFor(tiltTarget, r.tiltDb));

        expectWholeProfile(analyser.getProfile());
    }
    audio.join();
    EXPECT_GT(reads, 10);
}

TEST(ConcurrentLoudnessAnalyser, GatingStoreGrowsAndRestartsUnderAReader)
{
    // Three hours of gating blocks: the store opens new pieces while being read, and a reset
    // in the middle makes it reuse them.
    LoudnessAnalyser analyser;
    analyser.prepare(48000.0);
    std::atomic<bool> done { false };
    const int total = 3 * loudness::GatingBlockStore::pieceSize + 500;

    std::thread audio([&] {
        std::mt19937 generator(17);
        std::uniform_real_distribution<double> level(-30.0, -10.0);
        for (int i = 0; i < total; ++i)
        {
            if (i == 50000)
                analyser.reset();
            // Stands in for the processor's timer, which prepares the storage on its own
            // thread; here the reader may be descheduled for longer than an hour of blocks.
            if (i % 1000 == 0)
                analyser.prepareStorage();
            LoudnessAnalyserProbe::appendGatingBlock(analyser, std::pow(10.0, (level(generator) + 0.691) / 10.0));
        }
        done.store(true);
    });

    int reads = 0, valid = 0;
    while (! done.load())
    {
        const AnalysisResult r = analyser.getResults();
        ++reads;
        if (r.integratedValid)
        {
            ++valid;
            ASSERT_GE(r.integratedLufs, -30.0);
            ASSERT_LE(r.integratedLufs, -10.0);
        }
    }
    audio.join();
    EXPECT_GT(reads, 0);

    const AnalysisResult last = analyser.getResults();
    ASSERT_TRUE(last.integratedValid);
    EXPECT_EQ(LoudnessAnalyserProbe::gatingBlocks(analyser).size(), total - 50000);
}
