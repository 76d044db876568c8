#pragma once

// Dual-stage true-peak limiter with a 2 ms look-ahead.
//
// Stage 1 (per channel) turns the detected peak into the gain that keeps it under the
// threshold, holds the smallest gain over the look-ahead window and smooths it with two
// cascaded moving averages, so the gain is fully down when the delayed peak arrives.
// Stage 2 is one envelope shared by both channels: it follows the larger stage-1 reduction
// with the "Attack" time, holds for 25 ms and releases with a time that shortens for
// programme with a high peak-to-mean power ratio. A final clamp keeps every sample within
// the ceiling. Latency: lround(0.002 rate) + 11 samples.

#include "EffectBase.h"
#include "EffectMath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace fx::QuorvelLimit
{
// Minimum of the last `window` pushed values in constant time per push and without
// data-dependent branches: the pushes are cut into blocks of `window` values; the minimum of a
// window is the smaller of the running minimum of the current block (its newest values) and
// the minimum of the previous block's tail from the window's start on, and those tail minima
// are computed once per block as the block completes. Before `window` values were pushed the
// missing ones count as +infinity, so the minimum is that of the values pushed so far.
class SlidingMinimum
{
public:
    // Empties the window and sets its length; allocates only when the window grows.
    void reset(int windowLength);

    // Pushes a value and returns the minimum of the last `window` pushed values.
    double push(double value) noexcept;

    // Pushed values the window spans right now (at most its length).
    int size() const noexcept { return filled; }

private:
    // The tail minima of the block just completed.
    void closeBlock() noexcept;

    std::vector<double> block;  // the current block's values
    std::vector<double> tail;   // tail[j]: minimum of the previous block's values j .. window - 1
    double runningMinimum = 0.0;
    int position = 0;           // index of the next value within the current block
    int window = 1;
    int filled = 0;
};

inline double SlidingMinimum::push(double value) noexcept
{
    const int p = position;
    block[static_cast<size_t>(p)] = value;
    runningMinimum = p == 0 ? value : std::min(runningMinimum, value);
    // The window holds values 0 .. p of this block and p + 1 .. window - 1 of the previous.
    const double result = p + 1 == window ? runningMinimum : std::min(runningMinimum, tail[static_cast<size_t>(p + 1)]);
    filled = filled < window ? filled + 1 : window;

    if (p + 1 == window)
    {
        closeBlock();
        position = 0;
    }
    else
        position = p + 1;
    return result;
}

// The look-ahead path of one channel: detection history, stage-1 minimum and averages.
struct LimitChannelState
{
    static constexpr int historyLength = 24;
    static constexpr int peakDelayLength = 12;

    SlidingMinimum minimum;

    std::vector<double> averageA;
    int indexA = 0;
    double sumA = 0.0;
    std::vector<double> averageB;
    int indexB = 0;
    double sumB = 0.0;

    // Longest run of inputs detected together (one parameter sub-block).
    static constexpr int maxRun = 32;

    // The last historyLength - 1 inputs before the current run (oldest first), then the run:
    // every interpolation window of the run is one contiguous slice, so the dot products need
    // no index wrapping and neighbouring outputs can be computed side by side. The sample peak
    // that lines up with the interpolator's group delay (peakDelayLength samples back) is read
    // from it too.
    std::array<double, historyLength - 1 + maxRun> line {};
};

class QuorvelLimit final : public EffectBase
{
public:
    // Parameter indexes; the order is a contract with the owners' parameter layouts.
    enum Parameter
    {
        gain,
        ceiling,
        attack,
        release,
        link,
        truePeak,
        delta,
        output,
        numParameters
    };

    QuorvelLimit();

    bool copyEffectName(char* dest) override;
    bool reservedFlagE() override { return true; }

    void processFloatBlock(float** inputs, float** outputs, int numSamples) override;
    void processDoubleBlock(double** inputs, double** outputs, int numSamples) override;

    float getParameterValue(int index) override;
    void setParameterValue(int index, float value) override;

    void copyParameterUnit(int index, char* dest) override;
    void copyParameterName(int index, char* dest) override;
    void formatParameterValue(int index, char* dest) override;
    bool parseParameterText(int index, const char* text, float& value) override;
    bool canParseParameterText(int index) override;

    // Derives every size from the working rate and clears all processing state. The only
    // operation that allocates (when the sizes grow).
    void resetState();

    // Samples by which the audio is delayed, as set by the last resetState: the rate it ran
    // at (an unusable rate runs as 48 kHz) decides it, not the rate the owner asked for.
    int getLatencySamples() const noexcept { return delayLength; }

    // Largest reduction (dB, never negative) applied during the last process call.
    std::atomic<double> blockGainReductionDb { 0.0 };

private:

    double workingRate() const noexcept;
    // Stage 1 of both channels over a run: holds, then averages twice, each gain that meets the
    // threshold (`needed`); the result is floored at the level floor.
    void stageOneGains(const double* neededLeft, const double* neededRight, double* gainsLeft, double* gainsRight,
                       int n) noexcept;

    template <typename Sample>
    void processSamples(Sample** inputs, Sample** outputs, int numSamples);

    std::array<float, numParameters> parameters {};
    std::array<double, numParameters> smoothedValues {};
    bool smoothingPrimed = false;

    // The sub-block's gains and coefficients, taken again only when what they follow from
    // (smoothed values, sub-block length, rate, release time) changes.
    struct RememberedSettings
    {
        Remembered<2> glide, threshold, attack, releaseCoefficient;
        Remembered<1> inputGain, outputGain, ceilingGain, release;
    } remembered;

    double preparedSampleRate = 0.0;
    int lookAhead = 0;
    int delayLength = 0;
    int holdSamples = 0;
    int averageLengthA = 1;
    int averageLengthB = 1;

    LimitChannelState left;
    LimitChannelState right;

    std::vector<double> delayLeft;
    std::vector<double> delayRight;
    int delayWritePosition = 0;

    double peakPower = 0.0;
    double meanPower = 0.0;
    double releaseEnvelopeDb = 0.0;
    int holdCounter = 0;
};
} // namespace fx::QuorvelLimit
