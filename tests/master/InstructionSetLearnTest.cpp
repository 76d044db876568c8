// The learn decides the same through the baseline and the AVX2 kernels: the two sets differ by
// rounding only, so every choice the learn makes from the analysis (material class, low shelf,
// width, the rows of the tables) is equal, and the values it measures (stage gain, push, the
// high shelf from the spectral tilt) agree to far below what any control can show.

#include "ChainHelpers.h"
#include "VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using fx::simd::InstructionSet;
using testkit::Stereo;

namespace
{
struct Learned
{
    ChainSettings settings;
    double pushDb = 0.0;
};

Learned learnWith(InstructionSet set, const Stereo& programme, const LoudnessProfile& profile)
{
    fx::simd::selectInstructionSet(set);
    const double rate = 48000.0;
    constexpr int block = 512;
    MasterChain chain;
    chain.prepare(rate, block);
    chain.setProfile(profile);
    chain.startLearn();
    Stereo signal = programme;
    const size_t listen = static_cast<size_t>(chaintest::samples(10.0, rate));
    chaintest::run(chain, signal, block, 0, listen);
    Learned learned;
    learned.settings = chain.computeLearned();
    chaintest::run(chain, signal, block, listen, SIZE_MAX);
    learned.pushDb = chain.getPushDb();
    return learned;
}
} // namespace

TEST(InstructionSets, LearnDecidesTheSame)
{
    if (fx::simd::kernelsFor(InstructionSet::avx2) == nullptr)
        GTEST_SKIP() << "this processor runs only the baseline";
    const InstructionSet original = fx::simd::kernels().instructionSet;

    const Stereo mix = testkit::programme(48000.0, 15.0, 3);
    struct Case
    {
        double lufs;
        bool reel;
    };
    for (const Case& c : { Case { -30.0, false }, Case { -14.0, true }, Case { -8.0, false } })
    {
        Stereo in = mix;
        testkit::scaleToLufs(in, 48000.0, c.lufs);
        const LoudnessProfile profile = c.reel ? reelProfile() : studioProfile();
        const Learned a = learnWith(InstructionSet::baseline, in, profile);
        const Learned b = learnWith(InstructionSet::avx2, in, profile);
        const std::string label = std::to_string(c.lufs) + (c.reel ? " reel" : " studio");

        // Measured differences: at most 4.6e-14 dB; the editor shows hundredths of a decibel.
        EXPECT_NEAR(a.settings.stageGainDb, b.settings.stageGainDb, 1e-13) << label;
        EXPECT_NEAR(a.pushDb, b.pushDb, 1e-13) << label;
        EXPECT_EQ(a.settings.stageWidth, b.settings.stageWidth) << label;
        EXPECT_EQ(a.settings.compression, b.settings.compression) << label;
        EXPECT_EQ(a.settings.saturation, b.settings.saturation) << label;
        EXPECT_EQ(a.settings.satMode, b.settings.satMode) << label;
        EXPECT_EQ(a.settings.charMode, b.settings.charMode) << label;
        EXPECT_EQ(a.settings.detectorHp, b.settings.detectorHp) << label;
        EXPECT_EQ(a.settings.mix, b.settings.mix) << label;
        EXPECT_EQ(a.settings.toneLowDb, b.settings.toneLowDb) << label;
        // Measured: at most 3.6e-15 dB.
        EXPECT_NEAR(a.settings.toneHighDb, b.settings.toneHighDb, 1e-13) << label;
        EXPECT_EQ(a.settings.clipBias, b.settings.clipBias) << label;
        EXPECT_EQ(a.settings.limitTruePeak, b.settings.limitTruePeak) << label;
    }
    fx::simd::selectInstructionSet(original);
}
