#include "QuorvelClip.h"
#include "QuorvelLimit.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// The bare effects as `plugin-host bench` drives their modules: default parameters, float
// stereo white noise peaking at -6 dBFS, 1024-sample blocks at 48 kHz, in place. The difference
// between the two figures is what the module's frame costs.
template <typename Effect>
static void bareEffectAsHosted(benchmark::State& state)
{
    constexpr int blockSize = 1024;
    constexpr int length = 48000;

    Effect effect;
    effect.sampleRate = 48000.0f;
    effect.resetState();

    std::mt19937 generator(1);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<float> noise[2] { std::vector<float>(length), std::vector<float>(length) };
    for (int i = 0; i < length; ++i)
        for (auto& channel : noise)
            channel[static_cast<size_t>(i)] = static_cast<float>(uniform(generator));

    std::vector<float> left(blockSize), right(blockSize);
    size_t position = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t i = 0; i < blockSize; ++i, position = position + 1 == length ? 0 : position + 1)
        {
            left[i] = noise[0][position];
            right[i] = noise[1][position];
        }
        state.ResumeTiming();
        float* channels[2] = { left.data(), right.data() };
        effect.processFloatBlock(channels, channels, blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK_TEMPLATE(bareEffectAsHosted, fx::QuorvelLimit::QuorvelLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(bareEffectAsHosted, fx::QuorvelClip::QuorvelClip)->Unit(benchmark::kMicrosecond);
