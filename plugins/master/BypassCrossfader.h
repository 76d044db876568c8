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
    std::vector<double> delayLeft, delayRight;
    int writeIndex = 0;
    int delaySamples = 0;

    // Sizes the dry delay (allocates) and stands the fade at its target.
    void setDelay(int numSamples);
    // Clears the dry delay and stands the fade at its target (no fade after a reset).
    void reset();
    // Starts a fade towards the target over fadeSamples samples.
    void fadeTo(double newTarget, double fadeSamples);
    // left/right hold the module's output and receive the mix.
    void process(const double* dryLeft, const double* dryRight, double* left, double* right, int numSamples);
};
