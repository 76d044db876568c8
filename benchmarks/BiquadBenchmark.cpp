#include "Biquad.h"

#include <benchmark/benchmark.h>

#include <vector>

// Reference cost of one stereo second-order section, the building block of the equaliser,
// the chain's stage and tone sections and the charge effect's character filters.
static void stereoBiquad(benchmark::State& state)
{
    Biquad b;
    b.setCoefficients(0.2, 0.4, 0.2, -0.3, 0.1);
    std::vector<double> left(512, 0.25), right(512, -0.25);
    for (auto _ : state)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = b.processLeft(left[i]);
            right[i] = b.processRight(right[i]);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(left.size()));
}
BENCHMARK(stereoBiquad);
