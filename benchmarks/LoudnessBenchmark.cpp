#include "LoudnessAnalyser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

// Files gating blocks straight into an analyser, so a day of programme takes a moment.
struct LoudnessAnalyserProbe
{
    static void appendGatingBlock(LoudnessAnalyser& analyser, double meanSquare)
    {
        analyser.appendGatingBlock(meanSquare);
    }
};

namespace
{
// Stereo programme: independent noise with a bass tone, at a moderate level.
void makeProgramme(std::vector<double>& left, std::vector<double>& right, int frames)
{
    std::mt19937 generator(3);
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    left.resize(static_cast<size_t>(frames));
    right.resize(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const double bass = 0.3 * std::sin(2.0 * 3.14159265358979323846 * 55.0 * i / 48000.0);
        left[static_cast<size_t>(i)] = bass + noise(generator);
        right[static_cast<size_t>(i)] = bass + noise(generator);
    }
}

// Gating blocks of a day (or an hour) of programme: levels around -14 LUFS with quiet passages.
// The crowded variant is the worst case: every other block sits within a few thousandths of
// an LU of the relative threshold, so the query compares half of all blocks one by one.
void fillGatingBlocks(LoudnessAnalyser& analyser, int blocks, bool crowded)
{
    std::mt19937 generator(11);
    std::normal_distribution<double> loud(-14.0, 3.0), quiet(-45.0, 8.0);
    std::uniform_real_distribution<double> jitter(-0.003, 0.003);
    for (int i = 0; i < blocks; ++i)
    {
        double lufs = (i / 3000) % 6 == 5 ? quiet(generator) : loud(generator);
        if (crowded)
            lufs = i % 2 == 0 ? -20.0 : -20.0 + 10.0 * std::log10(0.05 / 0.95) + jitter(generator);
        if (i % 1000 == 0)
            analyser.prepareStorage(); // the processor's timer does this between blocks
        LoudnessAnalyserProbe::appendGatingBlock(analyser, std::pow(10.0, (lufs + 0.691) / 10.0));
    }
}
} // namespace

// One analyser's process cost; items are stereo frames at 48 kHz, in host-sized blocks.
static void loudnessAnalyserProcess(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    std::vector<double> left, right;
    makeProgramme(left, right, 48000);
    LoudnessAnalyser analyser;
    analyser.prepare(48000.0);
    size_t start = 0;
    for (auto _ : state)
    {
        if (start + static_cast<size_t>(block) > left.size())
            start = 0;
        analyser.process(left.data() + start, right.data() + start, block);
        start += static_cast<size_t>(block);
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(loudnessAnalyserProcess)->Arg(64)->Arg(512);

// getResults after an hour and after a day of programme (36000 and 864000 gating blocks), with
// the spectrum and the short-term ring filled by ten seconds of real programme. The second
// argument selects the crowded worst case.
static void loudnessAnalyserGetResults(benchmark::State& state)
{
    const bool crowded = state.range(1) != 0;
    std::vector<double> left, right;
    makeProgramme(left, right, 48000);
    LoudnessAnalyser analyser;
    analyser.prepare(48000.0);
    // (Not for the crowded case: the programme's own blocks would move the threshold away
    // from the crowd.)
    for (int second = 0; second < (crowded ? 0 : 10); ++second)
        analyser.process(left.data(), right.data(), 48000);
    fillGatingBlocks(analyser, static_cast<int>(state.range(0)), crowded);
    for (auto _ : state)
        benchmark::DoNotOptimize(analyser.getResults());
    state.SetLabel(std::string(state.range(0) == 36000 ? "1 h" : "24 h") + (crowded ? ", crowded threshold" : ""));
}
BENCHMARK(loudnessAnalyserGetResults)
    ->Args({ 36000, 0 })
    ->Args({ 864000, 0 })
    ->Args({ 36000, 1 })
    ->Args({ 864000, 1 })
    ->Unit(benchmark::kMicrosecond);
