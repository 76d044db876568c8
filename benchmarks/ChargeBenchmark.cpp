#include "QuorvelCharge.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int blockSize = 512;

// Stereo programme-like input: two detuned tones with a slow level swing, so the compressor
// attacks and releases and the saturation works across its curve.
template <typename Sample>
std::vector<Sample> programme(double frequency, int numSamples)
{
    std::vector<Sample> x(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / 48000.0;
        const double swing = 0.3 + 0.25 * std::sin(2.0 * 3.141592653589793 * 3.0 * t);
        x[static_cast<size_t>(i)] = static_cast<Sample>(swing * std::sin(2.0 * 3.141592653589793 * frequency * t));
    }
    return x;
}

// The chain's settings in spirit: moderate compression and saturation, character on, so
// every per-sample stage is in the measurement.
void configure(fx::QuorvelCharge::QuorvelCharge& charge)
{
    using C = fx::QuorvelCharge::QuorvelCharge;
    charge.sampleRate = 48000.0f;
    charge.resetState();
    charge.setParameterValue(C::compress, 0.5f);
    charge.setParameterValue(C::saturation, 0.4f);
    charge.setParameterValue(C::character, 0.6f);
}

template <typename Sample>
void chargeStereo(benchmark::State& state)
{
    fx::QuorvelCharge::QuorvelCharge charge;
    configure(charge);
    const int total = blockSize * 64;
    const auto left = programme<Sample>(110.0, total), right = programme<Sample>(164.0, total);
    std::vector<Sample> sideLeft(blockSize, Sample(0)), sideRight(blockSize, Sample(0));
    std::vector<Sample> outLeft(blockSize), outRight(blockSize);

    int offset = 0;
    for (auto _ : state)
    {
        Sample* inputs[4] = { const_cast<Sample*>(left.data()) + offset, const_cast<Sample*>(right.data()) + offset,
                              sideLeft.data(), sideRight.data() };
        Sample* outputs[2] = { outLeft.data(), outRight.data() };
        if constexpr (std::is_same_v<Sample, float>)
            charge.processFloatBlock(inputs, outputs, blockSize);
        else
            charge.processDoubleBlock(inputs, outputs, blockSize);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
        offset = (offset + blockSize) % total;
    }
    // Items are stereo frames; the frames/s counter is the figure to compare with real time.
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_TEMPLATE(chargeStereo, double)->Name("ChargeStereoDouble512");
BENCHMARK_TEMPLATE(chargeStereo, float)->Name("ChargeStereoFloat512");
