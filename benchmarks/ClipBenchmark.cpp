#include "QuorvelClip.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Stereo clipping at 48 kHz in 512-sample blocks: a programme-like mix driven 6 dB into the
// ceiling, so every oversampled sample runs the antiderivative branch, some in the knee.
static void clipStereo512(benchmark::State& state)
{
    fx::QuorvelClip::QuorvelClip clip;
    clip.sampleRate = 48000.0f;
    clip.resetState();
    clip.setParameterValue(fx::QuorvelClip::QuorvelClip::input, 0.625f);

    const int blockSize = 512;
    std::vector<double> sourceLeft(blockSize * 64), sourceRight(sourceLeft.size());
    for (size_t i = 0; i < sourceLeft.size(); ++i)
    {
        const double w = 2.0 * 3.141592653589793 * static_cast<double>(i) / 48000.0;
        sourceLeft[i] = 0.6 * std::sin(110.0 * w) + 0.3 * std::sin(1870.0 * w);
        sourceRight[i] = 0.6 * std::sin(147.0 * w) + 0.3 * std::sin(2630.0 * w);
    }
    std::vector<double> left(blockSize), right(blockSize);

    size_t offset = 0;
    for (auto _ : state)
    {
        std::copy_n(sourceLeft.begin() + static_cast<long>(offset), blockSize, left.begin());
        std::copy_n(sourceRight.begin() + static_cast<long>(offset), blockSize, right.begin());
        offset = (offset + blockSize) % sourceLeft.size();
        double* channels[2] = { left.data(), right.data() };
        clip.processDoubleBlock(channels, channels, blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // Items are stereo frames.
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(clipStereo512);
