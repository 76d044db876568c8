#include "LoudnessAnalyser.h"
#include "MasterChain.h"
#include "QuorvelCharge.h"
#include "QuorvelClip.h"
#include "QuorvelLimit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// The mastering chain as a host drives it: 48 kHz stereo in 512-sample blocks, every module in
// circuit with learned-looking settings (all three tone filters on, a push into the clipper),
// the input and output analysers running. The parts below run the chain's pieces alone with
// the chain's default effect settings, to show where the time goes.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 48000 / blockSize * blockSize;

// A second of programme around -14 LUFS: a bass line, a kick every half second and noise.
struct Programme
{
    std::vector<double> left, right;
    Programme() : left(length), right(length)
    {
        std::mt19937 generator(5);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double beat = std::fmod(t, 0.5);
            const double kick = 0.6 * std::sin(2.0 * pi * 60.0 * t) * std::exp(-beat * 12.0);
            const double bass = 0.2 * std::sin(2.0 * pi * 55.0 * t);
            left[static_cast<size_t>(i)] = kick + bass + 0.08 * noise(generator);
            right[static_cast<size_t>(i)] = kick + bass + 0.08 * noise(generator);
        }
    }
};

const Programme& programme()
{
    static const Programme p;
    return p;
}

void countFrames(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * blockSize);
    // Seconds of audio per second of processing: the real-time factor.
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
}
} // namespace

static void chainWhole(benchmark::State& state)
{
    MasterChain chain;
    chain.prepare(rate, blockSize);
    ChainSettings s;
    s.stageGainDb = 2.0;
    s.stageWidth = 0.9;
    s.toneLowDb = -1.5;
    s.tonePresenceDb = 1.5;
    s.toneHighDb = 2.0;
    chain.setSettings(s);
    chain.setPush(4.0);

    const Programme& p = programme();
    std::vector<double> left(blockSize), right(blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        std::copy_n(p.left.data() + offset, blockSize, left.data());
        std::copy_n(p.right.data() + offset, blockSize, right.data());
        chain.process(left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        offset = offset + blockSize == length ? 0 : offset + blockSize;
    }
    countFrames(state);
    state.SetLabel("all modules in, analysers running, stereo frames");
}
BENCHMARK(chainWhole);

// One loudness analyser; the chain runs two (input and output), three during a learn.
static void chainPartAnalyser(benchmark::State& state)
{
    LoudnessAnalyser analyser;
    analyser.prepare(rate);
    const Programme& p = programme();
    int offset = 0;
    for (auto _ : state)
    {
        analyser.process(p.left.data() + offset, p.right.data() + offset, blockSize);
        offset = offset + blockSize == length ? 0 : offset + blockSize;
    }
    countFrames(state);
    state.SetLabel("one loudness analyser");
}
BENCHMARK(chainPartAnalyser);

// The three effects with the values the chain's default settings map to.
static void chainPartEffect(benchmark::State& state)
{
    std::unique_ptr<EffectBase> effect;
    std::vector<float> values;
    switch (state.range(0))
    {
        case 0:
            effect = std::make_unique<fx::QuorvelCharge::QuorvelCharge>();
            values = { 0.5f, 0.5f, 3.5f / 9, 3.0f / 9, 3.5f / 9, 0.5f, 5.5f / 9, 1.0f, 0.5f, 0, 0, 0.5f, 0.7f, 0.5f };
            state.SetLabel("charge effect");
            break;
        case 1:
            effect = std::make_unique<fx::QuorvelClip::QuorvelClip>();
            values = { 4.0f / 48 + 0.5f, 23.0f / 24, 0.35f, 0.5f, 0.5f, 1, 0.5f, 0, 0 };
            state.SetLabel("clip effect, push +4 dB");
            break;
        default:
            effect = std::make_unique<fx::QuorvelLimit::QuorvelLimit>();
            values = { 0, 22.5f / 24, static_cast<float>(std::log(6.0) / 3.4012),
                       static_cast<float>(std::log(4.0) / 2.7726), 0.7f, 1, 0, 0.5f };
            state.SetLabel("limit effect, true peak");
            break;
    }
    effect->sampleRate = static_cast<float>(rate);
    for (size_t i = 0; i < values.size(); ++i)
        effect->setParameterValue(static_cast<int>(i), values[i]);

    const Programme& p = programme();
    // Drive the output stages as the push does.
    const double drive = state.range(0) == 0 ? 1.0 : 1.6;
    std::vector<double> inLeft(length), inRight(length), silent(blockSize, 0.0), outLeft(blockSize), outRight(blockSize);
    for (int i = 0; i < length; ++i)
    {
        inLeft[static_cast<size_t>(i)] = drive * p.left[static_cast<size_t>(i)];
        inRight[static_cast<size_t>(i)] = drive * p.right[static_cast<size_t>(i)];
    }
    int offset = 0;
    for (auto _ : state)
    {
        double* inputs[4] = { inLeft.data() + offset, inRight.data() + offset, silent.data(), silent.data() };
        double* outputs[2] = { outLeft.data(), outRight.data() };
        effect->processDoubleBlock(inputs, outputs, blockSize);
        benchmark::DoNotOptimize(outLeft.data());
        offset = offset + blockSize == length ? 0 : offset + blockSize;
    }
    countFrames(state);
}
BENCHMARK(chainPartEffect)->Arg(0)->Arg(1)->Arg(2);
