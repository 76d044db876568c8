#include "QuorvelUtility.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using fx::QuorvelUtility::QuorvelUtility;
namespace U = fx::QuorvelUtility;

// Stereo frames per second through the utility in 512-sample blocks at 48 kHz, pushing all
// twelve parameters before every block as the processor does. `allSections` switches on
// polarity, routing, balance, width, bass mono and the DC filter; otherwise the defaults run.
template <typename Sample>
void utilityBlock(benchmark::State& state)
{
    const bool allSections = state.range(0) != 0;
    QuorvelUtility utility;
    utility.sampleRate = 48000.0f;

    float values[QuorvelUtility::numParameters];
    for (int i = 0; i < QuorvelUtility::numParameters; ++i)
        values[i] = utility.getParameterValue(i);
    if (allSections)
    {
        values[QuorvelUtility::gain] = 0.55f;
        values[QuorvelUtility::phaseLeft] = 1.0f;
        values[QuorvelUtility::mode] = 0.25f;
        values[QuorvelUtility::balanceRight] = 0.4f;
        values[QuorvelUtility::width] = 0.35f;
        values[QuorvelUtility::dcFilter] = 1.0f;
        values[QuorvelUtility::bassMono] = 1.0f;
    }

    constexpr int blockSize = 512;
    // The same input block every time into separate outputs: processing in place would feed
    // the gained output back in until it overflowed.
    std::vector<Sample> left(blockSize), right(blockSize), outLeft(blockSize), outRight(blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        left[static_cast<size_t>(i)] = static_cast<Sample>(0.5 * ((i * 37) % 101 - 50) / 50.0);
        right[static_cast<size_t>(i)] = static_cast<Sample>(0.5 * ((i * 53) % 97 - 48) / 48.0);
    }
    Sample* inputs[2] = { left.data(), right.data() };
    Sample* outputs[2] = { outLeft.data(), outRight.data() };

    for (auto _ : state)
    {
        for (int i = 0; i < QuorvelUtility::numParameters; ++i)
            utility.setParameterValue(i, values[i]);
        if constexpr (sizeof(Sample) == sizeof(float))
            utility.processFloatBlock(inputs, outputs, blockSize);
        else
            utility.processDoubleBlock(inputs, outputs, blockSize);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
} // namespace

BENCHMARK_TEMPLATE(utilityBlock, float)->ArgName("allSections")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(utilityBlock, double)->ArgName("allSections")->Arg(0)->Arg(1);
