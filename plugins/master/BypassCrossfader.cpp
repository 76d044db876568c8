#include "BypassCrossfader.h"

#include <algorithm>
#include <cstring>

void BypassCrossfader::setDelay(int numSamples, int maximumRun)
{
    delaySamples = std::max(numSamples, 0);
    runCapacity = std::max(maximumRun, 1);
    lineLeft.assign(static_cast<size_t>(delaySamples + runCapacity), 0.0);
    lineRight.assign(lineLeft.size(), 0.0);
    current = target;
    step = 0.0;
}

void BypassCrossfader::reset()
{
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0);
    std::fill(lineRight.begin(), lineRight.end(), 0.0);
    current = target;
    step = 0.0;
}

void BypassCrossfader::fadeTo(double newTarget, double fadeSamples)
{
    target = newTarget;
    step = (target - current) / std::max(fadeSamples, 1.0);
}

void BypassCrossfader::process(const double* dryLeft, const double* dryRight, double* left, double* right,
                               int numSamples)
{
    for (int start = 0; start < numSamples; start += runCapacity)
    {
        const int n = std::min(numSamples - start, runCapacity);
        takeDry(dryLeft + start, dryRight + start, n);
        mix(left + start, right + start, left + start, right + start, n);
    }
}

void BypassCrossfader::takeDry(const double* dryLeft, const double* dryRight, int numSamples) noexcept
{
    const auto n = static_cast<size_t>(std::clamp(numSamples, 0, runCapacity));
    std::memcpy(lineLeft.data() + delaySamples, dryLeft, n * sizeof(double));
    std::memcpy(lineRight.data() + delaySamples, dryRight, n * sizeof(double));
}

void BypassCrossfader::mix(const double* wetLeft, const double* wetRight, double* outLeft, double* outRight,
                           int numSamples) noexcept
{
    const int n = std::clamp(numSamples, 0, runCapacity);
    // The dry sample that meets output i is line[i]: the delay's samples, then the run's own.
    const double* dryL = lineLeft.data();
    const double* dryR = lineRight.data();
    // The running values are worked on in locals: the output stores could alias the members,
    // which would otherwise be reloaded on every sample.
    double weight = current;
    double increment = step;
    if (increment == 0.0)
    {
        // Settled (nearly always): one weight for the whole run, a loop the compiler vectorises.
        for (int i = 0; i < n; ++i)
        {
            const double dl = dryL[i], dr = dryR[i];
            outLeft[i] = (wetLeft[i] - dl) * weight + dl;
            outRight[i] = (wetRight[i] - dr) * weight + dr;
        }
    }
    else
    {
        const double goal = target;
        for (int i = 0; i < n; ++i)
        {
            if (increment != 0.0)
            {
                weight += increment;
                if ((increment > 0.0 && weight >= goal) || (increment < 0.0 && weight <= goal))
                {
                    weight = goal;
                    increment = 0.0;
                }
            }
            const double dl = dryL[i], dr = dryR[i];
            outLeft[i] = (wetLeft[i] - dl) * weight + dl;
            outRight[i] = (wetRight[i] - dr) * weight + dr;
        }
        current = weight;
        step = increment;
    }
    // The newest dry samples become the delay of the next run.
    if (delaySamples > 0)
    {
        std::memmove(lineLeft.data(), lineLeft.data() + n, static_cast<size_t>(delaySamples) * sizeof(double));
        std::memmove(lineRight.data(), lineRight.data() + n, static_cast<size_t>(delaySamples) * sizeof(double));
    }
}
