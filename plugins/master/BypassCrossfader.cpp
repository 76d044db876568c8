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
    // The running values are worked on in locals: the output stores could alias the members,
    // which would otherwise be reloaded on every sample.
    double weight = current;
    double increment = step;
    const double goal = target;
    int index = writeIndex;
    const int length = delaySamples;
    double* ringLeft = delayLeft.data();
    double* ringRight = delayRight.data();
    for (int i = 0; i < numSamples; ++i)
    {
        double dl = dryLeft[i], dr = dryRight[i];
        if (length > 0)
        {
            std::swap(dl, ringLeft[index]);
            std::swap(dr, ringRight[index]);
            index = index + 1 == length ? 0 : index + 1;
        }
        if (increment != 0.0)
        {
            weight += increment;
            if ((increment > 0.0 && weight >= goal) || (increment < 0.0 && weight <= goal))
            {
                weight = goal;
                increment = 0.0;
            }
        }
        left[i] = (left[i] - dl) * weight + dl;
        right[i] = (right[i] - dr) * weight + dr;
    }
    current = weight;
    step = increment;
    writeIndex = index;
}
