#include "AnalyserHelpers.h"
#include "GatingBlockStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using loudness::GatingBlockStore;

namespace
{
double meanSquareOf(double lufs)
{
    return std::pow(10.0, (lufs + 0.691) / 10.0);
}

void expectMatchesPlainFormula(const GatingBlockStore& store, const std::vector<double>& blocks)
{
    const auto expected = analysertest::plainIntegrated(blocks);
    const auto actual = store.integrate();
    ASSERT_EQ(actual.valid, expected.valid) << "after " << blocks.size() << " blocks";
    EXPECT_NEAR(actual.lufs, expected.lufs, 1e-9) << "after " << blocks.size() << " blocks";
}
} // namespace

TEST(GatingBlockStore, IntegrationEqualsThePlainFormulaOnEveryKindOfProgramme)
{
    struct Case
    {
        const char* name;
        int blocks;
        std::function<double(std::mt19937&, int)> level; // LUFS of block i
    };
    const std::vector<Case> cases = {
        // Wide spread across both gates, into the open top bin and below -70.
        { "spread", 6000, [](std::mt19937& g, int) { return std::uniform_real_distribution<double>(-95.0, 45.0)(g); } },
        // Programme-like: mostly near -14 with quiet passages.
        { "programme", 6000, [](std::mt19937& g, int i) {
              return (i / 300) % 5 == 4 ? std::normal_distribution<double>(-45.0, 8.0)(g)
                                        : std::normal_distribution<double>(-14.0, 3.0)(g); } },
        // Half the blocks crowd the relative threshold itself: with the other half at -20, a
        // block at -20 + 10 log10(0.05 / 0.95) sits exactly on it. The threshold falls inside a
        // full bin and every decision is a close one.
        { "crowded threshold", 6000, [](std::mt19937& g, int i) {
              return i % 2 == 0 ? -20.0
                                : -20.0 + 10.0 * std::log10(0.05 / 0.95)
                                      + std::uniform_real_distribution<double>(-0.003, 0.003)(g); } },
        // The same, crowded ten thousand times closer: the store has to refine that range
        // several levels deep.
        { "crowded to a millionth of an LU", 6000, [](std::mt19937& g, int i) {
              return i % 2 == 0 ? -20.0
                                : -20.0 + 10.0 * std::log10(0.05 / 0.95)
                                      + std::uniform_real_distribution<double>(-1e-6, 1e-6)(g); } },
        // Identical blocks right on the threshold (to rounding): refined to the deepest level.
        { "identical blocks on the threshold", 6000, [](std::mt19937&, int i) {
              return i % 2 == 0 ? -20.0 : -20.0 + 10.0 * std::log10(0.05 / 0.95); } },
        // One level throughout: every block passes, or none.
        { "steady", 3000, [](std::mt19937&, int) { return -23.0; } },
        { "all under the absolute gate", 500, [](std::mt19937& g, int) {
              return std::uniform_real_distribution<double>(-200.0, -70.5)(g); } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 generator(1234);
        GatingBlockStore store;
        std::vector<double> blocks;
        for (int i = 0; i < c.blocks; ++i)
        {
            const double z = meanSquareOf(c.level(generator, i));
            if (i % 1000 == 0)
                store.prepareAhead(); // as the processor's timer does, far more often
            store.append(z);
            blocks.push_back(z);
            if (i < 400 || i % 97 == 0 || i == c.blocks - 1)
                expectMatchesPlainFormula(store, blocks);
        }
        EXPECT_EQ(store.size(), c.blocks);

        if (std::string(c.name) == "crowded threshold")
        {
            // The case is what it claims: a quarter of the blocks or more lie within 0.01 LU
            // of the threshold, and some fall on either side of it.
            double sum = 0.0;
            for (double z : blocks)
                sum += z;
            const double threshold = 10.0 * std::log10(sum / blocks.size()) - 0.691 - 10.0;
            int near = 0, above = 0;
            for (double z : blocks)
            {
                const double l = 10.0 * std::log10(z) - 0.691;
                near += std::fabs(l - threshold) < 0.01 ? 1 : 0;
                above += std::fabs(l - threshold) < 0.01 && l > threshold ? 1 : 0;
            }
            EXPECT_GT(near, c.blocks / 4);
            EXPECT_GT(above, 0);
            EXPECT_LT(above, near);
        }
    }
}

TEST(GatingBlockStore, ExtremeMeanSquares)
{
    struct Case
    {
        const char* name;
        std::vector<double> blocks;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        { "digital silence", { 0.0, 0.0, 0.0 } },
        { "silence and a tone", { 0.0, meanSquareOf(-23.0), 0.0 } },
        { "far above full scale", { 1e300, 1e-3, 1e299 } },
        { "an infinite block", { inf, 1e-3 } },
        { "right at the absolute gate", { meanSquareOf(-70.0), std::nextafter(meanSquareOf(-70.0), 1.0) } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GatingBlockStore store;
        for (double z : c.blocks)
            store.append(z);
        const auto expected = analysertest::plainIntegrated(c.blocks);
        const auto actual = store.integrate();
        EXPECT_EQ(actual.valid, expected.valid);
        if (std::isfinite(expected.lufs))
            EXPECT_NEAR(actual.lufs, expected.lufs, 1e-9);
        else
            EXPECT_EQ(actual.lufs, expected.lufs);
    }
}

TEST(GatingBlockStore, GrowsPastItsFirstPiecesAndStartsAfreshAfterClear)
{
    std::mt19937 generator(99);
    std::normal_distribution<double> level(-16.0, 5.0);
    GatingBlockStore store;
    std::vector<double> blocks;
    const int total = 2 * GatingBlockStore::pieceSize + 1000;
    for (int i = 0; i < total; ++i)
    {
        const double z = meanSquareOf(level(generator));
        if (i % 1000 == 0)
            store.prepareAhead(); // as the processor's timer does, far more often
        store.append(z);
        blocks.push_back(z);
    }
    expectMatchesPlainFormula(store, blocks);
    for (int i : { 0, GatingBlockStore::pieceSize - 1, GatingBlockStore::pieceSize, total - 1 })
        EXPECT_EQ(store.at(i), blocks[static_cast<size_t>(i)]);
    EXPECT_TRUE(std::isnan(store.at(total)));
    EXPECT_TRUE(std::isnan(store.at(-1)));

    // After clear none of the earlier blocks may count, although their storage is reused.
    store.clear();
    EXPECT_EQ(store.size(), 0);
    EXPECT_FALSE(store.integrate().valid);
    blocks.clear();
    for (int i = 0; i < GatingBlockStore::pieceSize + 50; ++i)
    {
        const double z = meanSquareOf(-40.0 + 0.001 * (i % 1000));
        if (i % 1000 == 0)
            store.prepareAhead(); // as the processor's timer does, far more often
        store.append(z);
        blocks.push_back(z);
    }
    expectMatchesPlainFormula(store, blocks);
}

TEST(GatingBlockStore, ADayOfProgrammeStillEqualsThePlainFormula)
{
    // 864000 blocks: 24 h of 100 ms hops, programme-like with quiet passages and some passages
    // parked right on the relative threshold.
    std::mt19937 generator(2024);
    std::normal_distribution<double> loud(-14.0, 3.0), quiet(-45.0, 8.0);
    std::uniform_real_distribution<double> jitter(-0.001, 0.001);
    GatingBlockStore store;
    std::vector<double> blocks;
    blocks.reserve(864000);
    for (int i = 0; i < 864000; ++i)
    {
        const int passage = (i / 3000) % 7;
        const double lufs = passage == 5 ? quiet(generator) : passage == 6 ? -24.9 + jitter(generator) : loud(generator);
        const double z = meanSquareOf(lufs);
        if (i % 1000 == 0)
            store.prepareAhead(); // as the processor's timer does, far more often
        store.append(z);
        blocks.push_back(z);
        if (i == 35999 || i == 431999)
            expectMatchesPlainFormula(store, blocks);
    }
    expectMatchesPlainFormula(store, blocks);
}
