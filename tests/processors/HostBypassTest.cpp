// The host's bypass. While bypassed, a module plays its main input delayed by exactly the latency
// it reports, since the host goes on compensating for that latency: a module that reports none
// plays it at once, one that reports some keeps its delay. A module with latency keeps
// processing while bypassed, so when the bypass ends it sounds exactly as if it had never been
// bypassed, with nothing left over from before the bypass in its look-ahead.

#include "ProcessorFixture.h"

using namespace processortest;

namespace
{
// Processed, then bypassed, then processed; blocks shorter than the latencies on either side of
// the bypass's start, and one longer than the prepared size within it.
const std::vector<Step> schedule {
    { Kind::audio, 256 },  { Kind::audio, 256 },    { Kind::audio, 256 },    { Kind::audio, 37 },
    { Kind::bypassed, 5 }, { Kind::bypassed, 700 }, { Kind::bypassed, 256 }, { Kind::bypassed, 256 },
    { Kind::audio, 100 },  { Kind::audio, 256 },    { Kind::audio, 256 },
};

template <typename Sample>
void expectBypassKeepsTheLatency(const Module& m, const Layout& l)
{
    const auto bypassed = run<Sample>(m, l, schedule);
    ASSERT_FALSE(bypassed.out.empty());
    EXPECT_EQ(bypassed.latency > 0, m.reportsLatency);

    long long start = 0, bypassStart = -1, bypassEnd = -1;
    for (const auto& step : schedule)
    {
        if (step.kind == Kind::bypassed && bypassStart < 0)
            bypassStart = start;
        start += step.size;
        if (step.kind == Kind::bypassed)
            bypassEnd = start;
    }

    // Bypassed: the input of `latency` samples before (its first samples from before the
    // bypass), exactly; output channels the main input lacks are silent.
    for (size_t c = 0; c < bypassed.out.size(); ++c)
        for (long long t = bypassStart; t < bypassEnd; ++t)
        {
            const long long from = t - bypassed.latency;
            const Sample expected = c < static_cast<size_t>(bypassed.inputChannels) && from >= 0
                                        ? bypassed.in[c][static_cast<size_t>(from)]
                                        : Sample(0);
            if (bypassed.out[c][static_cast<size_t>(t)] != expected)
            {
                ADD_FAILURE() << "channel " << c << " sample " << t << ": " << bypassed.out[c][static_cast<size_t>(t)]
                              << " instead of " << expected;
                break;
            }
        }

    if (! m.reportsLatency)
        return;  // the framework's bypass: the module rests while bypassed
    auto unbypassed = schedule;
    for (auto& step : unbypassed)
        step.kind = Kind::audio;
    const auto reference = run<Sample>(m, l, unbypassed);
    for (size_t c = 0; c < bypassed.out.size(); ++c)
    {
        const std::vector<Sample> after(bypassed.out[c].begin() + bypassEnd, bypassed.out[c].end());
        const std::vector<Sample> expected(reference.out[c].begin() + bypassEnd, reference.out[c].end());
        EXPECT_EQ(after, expected) << "channel " << c << " after the bypass";
    }
}
} // namespace

TEST(HostBypass, PlaysTheInputDelayedByTheReportedLatencyAndReturnsInStep)
{
    forEveryCase([](const Module& m, const Layout& l, auto sample) { expectBypassKeepsTheLatency<decltype(sample)>(m, l); });
}
