/*
 * Builds a deterministic synthetic stereo mix sample by sample from kick, snare, hats, bass and
 * pad, and provides helpers to scale a signal to an integrated loudness taken from the reference
 * meter and to measure its crest factor. All noise comes from one generator seeded by seed, drawn
 * in a fixed order per sample (snare draws only on odd beats), so the same rate, length and seed
 * always give the same samples, and reordering the draws changes the whole signal.
 */
#include "Programme.h"

#include "ReferenceLoudness.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testkit
{
Stereo programme(double rate, double seconds, std::uint32_t seed)
{
    // The length is truncated to whole samples.
    const int n = static_cast<int>(rate * seconds);
    Stereo out { Signal(static_cast<size_t>(n), 0.0), Signal(static_cast<size_t>(n), 0.0) };
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);

    const double beat = 0.5;  // 120 bpm
    const double bassNotes[] = { 55.0, 55.0, 73.42, 65.41 };
    const double padChords[][3] = { { 220.0, 277.18, 329.63 }, { 196.0, 246.94, 293.66 } };
    double kickPhase = 0.0, bassPhase = 0.0;
    double snareTone = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // At 120 bpm a beat is 0.5 s; inBeat, the time since the last beat, drives every envelope,
        // and beatIndex counts beats from the start.
        const double inBeat = std::fmod(t, beat);
        const int beatIndex = static_cast<int>(t / beat);

        // Kick on every beat: a falling sine with a fast decay.
        const double kickFrequency = 50.0 + 90.0 * std::exp(-inBeat * 30.0);
        // The phase is accumulated rather than taken from t because the frequency sweeps, from 140
        // Hz at the beat down towards 50 Hz.
        kickPhase += 2.0 * kPi * kickFrequency / rate;
        const double kick = 0.9 * std::sin(kickPhase) * std::exp(-inBeat * 9.0);

        // Snare on the off beats of each bar, hats on every eighth.
        double snare = 0.0;
        if (beatIndex % 2 == 1)
        {
            // A one-pole low-pass of the noise gives the snare a darker body beside its raw noise.
            snareTone = 0.7 * snareTone + 0.3 * noise(random);
            snare = 0.5 * (0.6 * noise(random) + 0.4 * snareTone) * std::exp(-inBeat * 18.0);
        }
        const double inEighth = std::fmod(t, beat / 2.0);
        const double hat = 0.12 * noise(random) * std::exp(-inEighth * 60.0);

        // Bass: one note per bar, a soft square-ish tone.
        const double bassFrequency = bassNotes[(beatIndex / 4) % 4];
        bassPhase += 2.0 * kPi * bassFrequency / rate;
        const double bass = 0.35 * std::tanh(2.0 * std::sin(bassPhase)) * (0.6 + 0.4 * std::exp(-inBeat * 4.0));

        // Pad: a chord per two bars, slightly detuned between the channels.
        const auto& chord = padChords[(beatIndex / 8) % 2];
        double padLeft = 0.0, padRight = 0.0;
        for (double f : chord)
        {
            padLeft += 0.06 * std::sin(2.0 * kPi * f * t);
            padRight += 0.06 * std::sin(2.0 * kPi * f * 1.003 * t + 0.5);
        }

        const double centre = kick + snare + bass;
        // The hats are panned slightly right (0.8 left, 1.2 right); the drums and bass stay
        // centred.
        out.left[static_cast<size_t>(i)] = centre + padLeft + hat * 0.8;
        out.right[static_cast<size_t>(i)] = centre + padRight + hat * 1.2;
    }
    return out;
}

void scaleToLufs(Stereo& signal, double rate, double targetLufs)
{
    const double measured = referenceIntegratedLufs(signal.left, signal.right, rate);
    // Gain is the dB difference as a linear factor: measured -20 LUFS to target -14 gives
    // 10^(6/20), about 1.995.
    const double gain = std::pow(10.0, (targetLufs - measured) / 20.0);
    for (auto* channel : { &signal.left, &signal.right })
        for (auto& x : *channel)
            x *= gain;
}

double crestFactorDb(const Stereo& signal)
{
    const double p = std::max(peak(signal.left), peak(signal.right));
    // The RMS pools both channels (the mean of their mean squares), while the peak is the larger
    // channel peak.
    const double r = std::sqrt((rms(signal.left) * rms(signal.left) + rms(signal.right) * rms(signal.right)) / 2.0);
    return toDb(p / r);
}
} // namespace testkit
