/*
 * Times the bus compressor block by block: each pass copies a fixed stereo source into working
 * buffers and processes them in place, with one silent buffer as both side-chain inputs. The
 * benchmark argument switches soft clipping off or on, so each precision runs twice.
 */
#include "QuorvelGlue.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <type_traits>
#include <vector>

// The bus compressor on stereo programme in 512-sample blocks at 48 kHz, compressing all the
// time (a -6 dBFS two-tone mix against a -28 dB threshold), in both host precisions. Items
// are stereo frames.
template <typename Sample>
static void glueStereo(benchmark::State& state)
{
    fx::QuorvelGlue::QuorvelGlue glue;
    glue.sampleRate = 48000.0f;
    glue.setParameterValue(fx::QuorvelGlue::QuorvelGlue::threshold, 0.3f);
    glue.setParameterValue(fx::QuorvelGlue::QuorvelGlue::ratio, 0.5f);
    glue.setParameterValue(fx::QuorvelGlue::QuorvelGlue::makeup, 0.25f);
    // The argument, 0 or 1, goes straight in as the normalised softClip value.
    glue.setParameterValue(fx::QuorvelGlue::QuorvelGlue::softClip, static_cast<float>(state.range(0)));

    const int blockSize = 512;
    std::vector<Sample> sourceLeft(blockSize), sourceRight(blockSize), left(blockSize), right(blockSize);
    std::vector<Sample> silentSide(blockSize, Sample(0));
    for (int i = 0; i < blockSize; ++i)
    {
        // Over 512 samples at 48 kHz, 93.75 Hz makes exactly one cycle and 1875 Hz twenty, so
        // repeating the block leaves no jump at its seam.
        const double t = i / 48000.0;
        sourceLeft[static_cast<size_t>(i)] = static_cast<Sample>(0.3 * std::sin(2.0 * 3.14159265 * 93.75 * t)
                                                                 + 0.2 * std::sin(2.0 * 3.14159265 * 1875.0 * t));
        sourceRight[static_cast<size_t>(i)] = static_cast<Sample>(0.8 * sourceLeft[static_cast<size_t>(i)]);
    }

    for (auto _ : state)
    {
        // Processing is in place, so the source must be restored each pass; otherwise the
        // compressed output would be fed back in and the level would drift.
        left = sourceLeft;
        right = sourceRight;
        Sample* inputs[4] = { left.data(), right.data(), silentSide.data(), silentSide.data() };
        Sample* outputs[2] = { left.data(), right.data() };
        if constexpr (std::is_same_v<Sample, float>)
            glue.processFloatBlock(inputs, outputs, blockSize);
        else
            glue.processDoubleBlock(inputs, outputs, blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK_TEMPLATE(glueStereo, double)->ArgName("softClip")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(glueStereo, float)->ArgName("softClip")->Arg(0)->Arg(1);
