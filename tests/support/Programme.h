#pragma once

// A synthetic mix for chain and learn tests: kick, snare and hats, a bass line and a pad,
// stereo, deterministic for a seed. Its crest factor is about 14 dB, like mixed programme.

#include "Signals.h"

namespace testkit
{
struct Stereo
{
    Signal left, right;
};

Stereo programme(double rate, double seconds, std::uint32_t seed = 1);

// Scales both channels so that their integrated loudness (libebur128) is targetLufs.
void scaleToLufs(Stereo& signal, double rate, double targetLufs);

double crestFactorDb(const Stereo& signal);
} // namespace testkit
