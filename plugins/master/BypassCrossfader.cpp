#include "BypassCrossfader.h"

#include <algorithm>

void BypassCrossfader::setDelay(int numSamples)
{
    delaySamples = std::max(numSamples, 0);
    delayLeft.assign(static_cast<size_t>(std::max(delaySamples, 1)), 0.0);
    delayRight.assign(delayLeft.size(), 0.0);
    writeIndex = 0;
    current = target;
    step = 0.0;
}

void BypassCrossfader::reset()
{
    std::fill(delayLeft.begin(), delayLeft.end(), 0.0);
    std::fill(delayRight.begin(), delayRight.end(), 0.0);
    current = target;
    writeIndex = 0;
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
    for (int i = 0; i < numSamples; ++i)
    {
        double dl = dryLeft[i], dr = dryRight[i];
        if (delaySamples > 0)
        {
            std::swap(dl, delayLeft[static_cast<size_t>(writeIndex)]);
            std::swap(dr, delayRight[static_cast<size_t>(writeIndex)]);
            writeIndex = (writeIndex + 1) % delaySamples;
        }

        if (step != 0.0)
        {
            current += step;
            if ((step > 0.0 && current >= target) || (step < 0.0 && current <= target))
            {
                current = target;
                step = 0.0;
            }
        }

        left[i] = (left[i] - dl) * current + dl;
        right[i] = (right[i] - dr) * current + dr;
    }
}
