#pragma once

// Small numeric helpers shared by the effect classes, so every effect treats unusable
// values, ring indexes, smoothing and noise the same way.

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace fx
{
// A normalised parameter clamped to [0, 1]; NaN stores 0.
inline float clampNormalised(float value) noexcept
{
    if (! (value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

// Non-finite input samples are processed as silence, so one NaN cannot poison envelopes,
// running sums or filter states for the life of an instance.
inline double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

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
// noise is a signed difference in double: an unsigned wrap would make it one-sided.
inline double addFloatDither(double y, std::uint32_t state) noexcept
{
    int exponent = 0;
    std::frexp(static_cast<double>(static_cast<float>(y)), &exponent);
    const double centred = static_cast<double>(state) - 2147483647.0;
    return y + centred * 5.5e-36 * std::ldexp(1.0, exponent + 62);
}
} // namespace fx
