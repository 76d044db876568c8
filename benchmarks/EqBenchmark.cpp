#include "QuorvelEq.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace
{
namespace eq = fx::QuorvelEq;

// The default band layout (cuts, shelves and four bells) with every band on and the bells and
// shelves boosting or cutting, so every band runs a real design rather than the identity.
void switchEverythingOn(eq::QuorvelEq& effect)
{
    effect.sampleRate = 48000.0f;
    for (int b = 0; b < eq::numBands; ++b)
    {
        effect.setParameterValue(eq::parameterIndex(b, eq::onField), 1.0f);
        effect.setParameterValue(eq::parameterIndex(b, eq::gainField), b % 2 == 0 ? 0.3f : 0.7f);
    }
}

// Items are stereo frames. The coefficient redesign runs once per block, so the short block
// shows its share of the cost.
template <typename Sample>
void eqStereo(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    eq::QuorvelEq effect;
    switchEverythingOn(effect);

    std::vector<Sample> left(static_cast<size_t>(blockSize)), right(left.size());
    std::uint32_t noise = 12345u;
    for (size_t i = 0; i < left.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        left[i] = static_cast<Sample>(static_cast<double>(noise) / 4294967296.0 - 0.5);
        right[i] = -left[i];
    }
    std::vector<Sample> outLeft(left.size()), outRight(left.size());

    // The same input block every time, into separate outputs: filtering one buffer over and
    // over would drive its level up or down and measure something else. Same cost as in place.
    Sample* inputs[2] = { left.data(), right.data() };
    Sample* outputs[2] = { outLeft.data(), outRight.data() };
    for (auto _ : state)
    {
        if constexpr (std::is_same_v<Sample, float>)
            effect.processFloatBlock(inputs, outputs, blockSize);
        else
            effect.processDoubleBlock(inputs, outputs, blockSize);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
} // namespace

BENCHMARK_TEMPLATE(eqStereo, float)->Arg(512)->Arg(32);
BENCHMARK_TEMPLATE(eqStereo, double)->Arg(512)->Arg(32);
