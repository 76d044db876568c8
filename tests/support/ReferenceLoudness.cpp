/*
 * Wraps one libebur128 state for a fixed channel count and rate, with integrated, short-term,
 * momentary and true-peak modes all enabled at construction so every query below has data. add
 * interleaves planar channel vectors into frames before handing them on; the queries can be made
 * after any number of add calls and cover all frames added so far. The two one-shot helpers build
 * a stereo meter, add a whole signal once and read a single value.
 */
#include "ReferenceLoudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace testkit
{
ReferenceLoudness::ReferenceLoudness(int numChannels, double sampleRate)
    : state(ebur128_init(static_cast<unsigned>(numChannels), static_cast<unsigned long>(sampleRate),
                         EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK)),
      channels(numChannels)
{
}

ReferenceLoudness::~ReferenceLoudness()
{
    ebur128_destroy(&state);
}

void ReferenceLoudness::add(const std::vector<std::vector<double>>& input)
{
    // The frame count comes from the first channel, so every other channel must be at least that
    // long; empty input adds no frames.
    const size_t frames = input.empty() ? 0 : input[0].size();
    std::vector<double> interleaved(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < static_cast<size_t>(channels); ++c)
            interleaved[i * static_cast<size_t>(channels) + c] = input[c][i];
    ebur128_add_frames_double(state, interleaved.data(), frames);
}

double ReferenceLoudness::integratedLufs() const
{
    // The value stays -HUGE_VAL, minus infinity, if the library does not write it.
    double value = -HUGE_VAL;
    ebur128_loudness_global(state, &value);
    return value;
}

double ReferenceLoudness::shortTermLufs() const
{
    double value = -HUGE_VAL;
    ebur128_loudness_shortterm(state, &value);
    return value;
}

double ReferenceLoudness::momentaryLufs() const
{
    double value = -HUGE_VAL;
    ebur128_loudness_momentary(state, &value);
    return value;
}

double ReferenceLoudness::truePeakDb() const
{
    // The library reports linear peaks; starting at 0 and adding 1e-30 keeps the logarithm finite,
    // so silence reads -600 dB.
    double maximum = 0.0;
    for (unsigned c = 0; c < static_cast<unsigned>(channels); ++c)
    {
        double value = 0.0;
        ebur128_true_peak(state, c, &value);
        maximum = std::max(maximum, value);
    }
    return 20.0 * std::log10(maximum + 1e-30);
}

double referenceIntegratedLufs(const std::vector<double>& left, const std::vector<double>& right, double sampleRate)
{
    ReferenceLoudness meter(2, sampleRate);
    meter.add({ left, right });
    return meter.integratedLufs();
}

double referenceTruePeakDb(const std::vector<double>& left, const std::vector<double>& right, double sampleRate)
{
    ReferenceLoudness meter(2, sampleRate);
    meter.add({ left, right });
    return meter.truePeakDb();
}
} // namespace testkit
