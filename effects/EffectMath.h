#pragma once

// Small numeric helpers shared by the effect classes, so every effect treats unusable
// values, ring indexes, smoothing and noise the same way.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fx
{
// A normalised parameter clamped to [0, 1]; NaN stores 0.
inline float clampNormalised(float value) noexcept
{
    if (! (value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

// The rate an effect works at when the owner's `sampleRate` is unusable. Hosts and owners can
// hand over anything: NaN, infinities, zero (not yet known), negative or absurdly small or
// large values. A rate is usable when it is finite, greater than 0, at least `lowest` and at
// most highestSampleRate (four times the highest rate any interface runs at; beyond it the
// look-ahead and hold buffers would take gigabytes); otherwise the effect works at `fallback`.
// Every effect decides through this one rule, with its own lowest rate and fallback.
constexpr double highestSampleRate = 3072000.0;
constexpr double lowestSampleRate = 8000.0;
constexpr double fallbackSampleRate = 48000.0;

inline double usableSampleRate(float rate, double lowest = lowestSampleRate, double fallback = fallbackSampleRate) noexcept
{
    const double r = rate;
    return std::isfinite(r) && r > 0.0 && r >= lowest && r <= highestSampleRate ? r : fallback;
}

// Non-finite input samples are processed as silence, so one NaN cannot poison envelopes,
// running sums or filter states for the life of an instance.
inline double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// The largest sample magnitude processed as sound: the largest float. A single-precision host
// cannot hand over more (beyond it a float is infinite); a double-precision host can, up to
// the largest double, which a gain or a filter's own gain carries past what a double holds
// and whose square no double holds at all. So where host samples enter the DSP, NaN,
// infinities and anything beyond this bound are processed as silence, the same in either
// precision; every finite float passes unchanged.
constexpr double largestUsableSample = static_cast<double>(std::numeric_limits<float>::max());
inline double usableSampleOrZero(double x) noexcept { return std::fabs(x) <= largestUsableSample ? x : 0.0; }

// Non-negative remainder for ring-buffer indexes (the % operator keeps the dividend's sign).
inline int wrapIndex(long long index, int size) noexcept
{
    const long long r = index % size;
    return static_cast<int>(r < 0 ? r + size : r);
}

// One-pole glide coefficient for a sub-block of n samples with a 15 ms time constant. Using
// the sub-block's real length keeps the glide independent of the host's block size.
inline double smoothingCoefficient(int numSamples, double rate) noexcept
{
    return std::exp(-static_cast<double>(numSamples) / (0.015 * rate));
}

inline double dbToGain(double db) noexcept { return std::pow(10.0, db / 20.0); }

// The result of a costly mapping, kept while its inputs repeat. Smoothed parameters sit still
// between automation moves, so the powers and exponentials an effect takes of them on every
// sub-block mostly give what they gave last time; this takes them only when an input's bits
// change, so the value is always the one the mapping gives.
template <int inputCount>
class Remembered
{
public:
    template <typename Map, typename... Inputs>
    double operator()(Map map, Inputs... inputs) noexcept
    {
        static_assert(sizeof...(Inputs) == inputCount, "one key per input");
        const double now[inputCount] = { static_cast<double>(inputs)... };
        if (! valid || std::memcmp(now, from, sizeof(now)) != 0)
        {
            std::memcpy(from, now, sizeof(now));
            value = map(inputs...);
            valid = true;
        }
        return value;
    }

private:
    double from[inputCount] {};
    double value = 0.0;
    bool valid = false;
};

// xorshift32 step (logical shifts on an unsigned state).
inline std::uint32_t nextNoise(std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Seeds a noise state from rand(): 2^32 - r modulo 2^32, drawn again while it is below 16386
// (a zero state would stay zero under xorshift).
inline std::uint32_t seedNoiseState() noexcept
{
    std::uint32_t state = 0;
    do
        state = 0u - static_cast<std::uint32_t>(std::rand());
    while (state < 16386u);
    return state;
}

// Replaces a vanishing sample by a tiny noise value so the processing path never runs on
// denormal-sized numbers.
inline double noiseFloorGuard(double x, std::uint32_t state) noexcept
{
    return std::fabs(x) < 1.18e-23 ? static_cast<double>(state) * 1.18e-17 : x;
}

// Floating-point dither scaled to the output's own exponent, for float outputs. The centred
// noise is a signed difference in double: an unsigned wrap would make it one-sided. The scale
// is 2^(e + 62), e being frexp's exponent of the output rounded to float; it is read from the
// exponent bits, which gives the same power as frexp and ldexp (every float is a normal double)
// without two library calls per sample.
inline double addFloatDither(double y, std::uint32_t state) noexcept
{
    const double rounded = static_cast<double>(static_cast<float>(y));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rounded, sizeof(bits));
    const std::uint64_t field = (bits >> 52) & 0x7ffu;
    double scale = 0.0;
    if (rounded == 0.0)
        scale = 4611686018427387904.0; // frexp gives 0 for zero: 2^62
    else if (field == 0x7ffu)
    {
        // Infinity or NaN: whatever the library makes of it.
        int exponent = 0;
        std::frexp(rounded, &exponent);
        scale = std::ldexp(1.0, exponent + 62);
    }
    else
    {
        // frexp's exponent is field - 1022, so the scale's field is field - 1022 + 62 + 1023.
        const std::uint64_t scaleBits = (field + 63u) << 52;
        std::memcpy(&scale, &scaleBits, sizeof(scale));
    }
    const double centred = static_cast<double>(state) - 2147483647.0;
    return y + centred * 5.5e-36 * scale;
}
} // namespace fx
