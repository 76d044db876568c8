#pragma once

// Test signals and measurements shared by every DSP test. Signals are double vectors; the
// helpers that drive an effect convert to the sample type under test.

#include "EffectBase.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace testkit
{
using Signal = std::vector<double>;

constexpr double kPi = 3.14159265358979323846;

// The frequency of FFT bin `bin` for a transform of `fftSize` points: a sine there fits the
// window exactly, so its spectrum has no leakage.
double binFrequency(int bin, int fftSize, double rate);

Signal sine(double frequency, double rate, int numSamples, double amplitude = 1.0, double phase = 0.0);
Signal multiTone(const std::vector<std::pair<double, double>>& frequencyAndAmplitude, double rate, int numSamples);
// Uniform white noise in [-amplitude, amplitude] from a fixed seed.
Signal whiteNoise(int numSamples, double amplitude, std::uint32_t seed);
Signal impulse(int numSamples, int at = 0, double amplitude = 1.0);
Signal step(int numSamples, int at = 0, double amplitude = 1.0);
Signal silence(int numSamples);

double peak(const Signal& x, int start = 0, int count = -1);
double rms(const Signal& x, int start = 0, int count = -1);
double toDb(double gain);
double fromDb(double db);

// Amplitude and phase (radians, sine reference) of one frequency in x[start, start + count),
// by quadrature demodulation. Exact for a pure tone over whole cycles.
struct Tone
{
    double amplitude = 0.0;
    double phase = 0.0;
};
Tone measureTone(const Signal& x, double frequency, double rate, int start, int count);

// Drives an effect with stereo input in blocks of `blockSize` samples, in place, through
// the float or double block operation. Side-chain signals are optional (silence when empty).
template <typename Sample>
void runEffect(EffectBase& effect, Signal& left, Signal& right, int blockSize,
               const Signal* sideLeft = nullptr, const Signal* sideRight = nullptr);

// The same with left and right equal; returns the left output.
template <typename Sample>
Signal runEffectMono(EffectBase& effect, const Signal& input, int blockSize);
} // namespace testkit
