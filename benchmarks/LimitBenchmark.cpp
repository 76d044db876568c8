#include "QuorvelLimit.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

// The limiter in its usual working point: stereo noise driven 6 dB into the ceiling, so both
// stages act on every block. One second of input is cycled in 512-sample blocks at 48 kHz.
static void limitStereo(benchmark::State& state)
{
    constexpr int blockSize = 512;
    constexpr int length = 48000 / blockSize * blockSize;

    fx::QuorvelLimit::QuorvelLimit limit;
    limit.sampleRate = 48000.0f;
    limit.resetState();
    limit.setParameterValue(fx::QuorvelLimit::QuorvelLimit::gain, 0.25f);  // +6 dB
    limit.setParameterValue(fx::QuorvelLimit::QuorvelLimit::truePeak, state.range(0) != 0 ? 1.0f : 0.0f);

    std::mt19937 generator(1);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> inLeft(length), inRight(length), outLeft(blockSize), outRight(blockSize);
    for (int i = 0; i < length; ++i)
    {
        inLeft[static_cast<size_t>(i)] = noise(generator);
        inRight[static_cast<size_t>(i)] = noise(generator);
    }

    int offset = 0;
    for (auto _ : state)
    {
        double* inputs[2] = { inLeft.data() + offset, inRight.data() + offset };
        double* outputs[2] = { outLeft.data(), outRight.data() };
        limit.processDoubleBlock(inputs, outputs, blockSize);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
        offset = offset + blockSize == length ? 0 : offset + blockSize;
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.SetLabel(state.range(0) != 0 ? "True Peak on, stereo frames" : "True Peak off, stereo frames");
}
BENCHMARK(limitStereo)->Arg(1)->Arg(0);
