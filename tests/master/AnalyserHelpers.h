#pragma once

// Driving a LoudnessAnalyser in test programmes, and the offset that separates its loudness
// from the reference meter's.

#include "LoudnessAnalyser.h"
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The analyser's test access: files gating blocks directly (hours of them in a moment) and
// shows the store, so the integration can be checked against the plain formula.
struct LoudnessAnalyserProbe
{
    static void appendGatingBlock(LoudnessAnalyser& analyser, double meanSquare)
    {
        analyser.appendGatingBlock(meanSquare);
    }
    static const loudness::GatingBlockStore& gatingBlocks(const LoudnessAnalyser& analyser)
    {
        return analyser.gatingBlocks;
    }
};

namespace analysertest
{
// Feeds the signal in chunks, as a host's blocks would arrive.
inline void feed(LoudnessAnalyser& analyser, const testkit::Signal& left, const testkit::Signal& right,
                 int chunk = 512)
{
    const int total = static_cast<int>(std::min(left.size(), right.size()));
    for (int start = 0; start < total; start += chunk)
        analyser.process(left.data() + start, right.data() + start, std::min(chunk, total - start));
}

inline AnalysisResult measure(const testkit::Signal& left, const testkit::Signal& right, double rate)
{
    LoudnessAnalyser analyser;
    analyser.prepare(rate);
    feed(analyser, left, right);
    return analyser.getResults();
}

// The reference meter keeps the RLB high-pass numerator at 1, -2, 1; ours divides it by
// a0 = 1 + K/Q + K^2 so its pass band has unity gain. Our readings are lower by this much.
inline double rlbNormalisationDb(double rate)
{
    const double k = std::tan(testkit::kPi * 38.13547087602444 / rate);
    const double q = 0.5003270373238773;
    return -20.0 * std::log10(1.0 + k / q + k * k);
}

// Concatenates segments.
inline testkit::Signal join(const std::vector<testkit::Signal>& parts)
{
    testkit::Signal all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline int samples(double seconds, double rate)
{
    return static_cast<int>(std::lround(seconds * rate));
}
// The integrated loudness exactly as written: every block's level, the absolute gate, the
// relative threshold from the mean of what passed, both gates again, the mean of the rest.
struct PlainIntegrated
{
    bool valid = false;
    double lufs = -100.0;
};
inline PlainIntegrated plainIntegrated(const std::vector<double>& blocks)
{
    const auto level = [](double z) { return 10.0 * std::log10(z + 1e-30) - 0.691; };
    double sum = 0.0;
    long long count = 0;
    for (double z : blocks)
        if (level(z) > -70.0)
        {
            sum += z;
            ++count;
        }
    PlainIntegrated result;
    if (count == 0)
        return result;
    const double threshold = level(sum / static_cast<double>(count)) - 10.0;
    sum = 0.0;
    count = 0;
    for (double z : blocks)
        if (level(z) > -70.0 && level(z) > threshold)
        {
            sum += z;
            ++count;
        }
    if (count > 0)
    {
        result.valid = true;
        result.lufs = level(sum / static_cast<double>(count));
    }
    return result;
}
} // namespace analysertest
