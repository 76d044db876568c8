#pragma once

#include <vector>

// Fades between a module's output and its delay-compensated input. The dry path is delayed by
// the module's latency, so bypassing a module never changes the chain's latency, and every
// fade takes 10 ms whatever distance it covers.
struct BypassCrossfader
{
    double target = 1.0;   // 1 = module in circuit, 0 = bypassed
    double current = 1.0;  // weight of the module's output in the mix
    double step = 0.0;     // change of current per sample while a fade runs
    // The dry line of each channel: the delay's samples (oldest first), then room for one run
    // of dry input, so the delayed dry signal of a run lies in one piece.
    std::vector<double> lineLeft, lineRight;
    int delaySamples = 0;
    int runCapacity = 0;

    // Sizes the dry delay and the room for runs of up to maximumRun samples (allocates), and
    // stands the fade at its target.
    void setDelay(int numSamples, int maximumRun = 512);
    // Clears the dry delay and stands the fade at its target (no fade after a reset).
    void reset();
    // Starts a fade towards the target over fadeSamples samples.
    void fadeTo(double newTarget, double fadeSamples);
    // left/right hold the module's output and receive the mix.
    void process(const double* dryLeft, const double* dryRight, double* left, double* right, int numSamples);

    // The same in two steps, for owners whose module overwrites its input: takeDry with the
    // module's input before it runs (at most maximumRun samples), then mix with its output and
    // the same count. The output may be the module's output or its input.
    void takeDry(const double* dryLeft, const double* dryRight, int numSamples) noexcept;
    void mix(const double* wetLeft, const double* wetRight, double* outLeft, double* outRight, int numSamples) noexcept;
};
