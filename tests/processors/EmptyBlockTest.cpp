// Blocks of no samples between blocks of audio, as a host sends them to hand over parameter
// changes while nothing plays: they must change nothing a later block hears, in any module,
// layout or precision. In a build that keeps the framework's assertions, an assertion on the
// way fails the case too (the test main reports it).

#include "ProcessorFixture.h"

using namespace processortest;

namespace
{
template <typename Sample>
void expectEmptyBlocksChangeNothing(const Module& m, const Layout& l)
{
    const std::vector<Step> plain(4, { Kind::audio, preparedBlockSize });
    std::vector<Step> withEmpty;
    for (const auto& step : plain)
        withEmpty.insert(withEmpty.end(), { { Kind::empty }, { Kind::empty }, { Kind::empty }, step });

    const auto expected = run<Sample>(m, l, plain);
    const auto actual = run<Sample>(m, l, withEmpty);
    ASSERT_FALSE(expected.out.empty());
    // The same code on the same samples: the output is the same to the last bit.
    EXPECT_EQ(actual.out, expected.out);
    // The audio was processed, not passed through untouched: every module's changed setting
    // moves the last block's left channel away from what went in.
    const auto& in = expected.in[0];
    const auto& out = expected.out[0];
    bool processed = false;
    for (size_t i = out.size() - preparedBlockSize; i < out.size() && ! processed; ++i)
        processed = std::abs(static_cast<double>(out[i]) - static_cast<double>(in[i])) > 1e-3;
    EXPECT_TRUE(processed);
}
} // namespace

TEST(EmptyBlock, ChangesNothingInAnyModuleLayoutOrPrecision)
{
    forEveryCase([](const Module& m, const Layout& l, auto sample) { expectEmptyBlocksChangeNothing<decltype(sample)>(m, l); });
}
