#include "TruePeakFilter.h"

#include <cmath>

namespace fx
{
namespace
{
TruePeakTaps design()
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int length = truePeakPhases * truePeakTapsPerPhase;

    double h[length];
    for (int i = 0; i < length; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * pi * i / (length - 1));
        const double x = (i - 47.5) / truePeakPhases;
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
        h[i] = window * sinc;
    }

    // The prototype is symmetric about its middle, so phases 3 and 2 are phases 0 and 1 in
    // reverse order; they are made so bit for bit (rounding in the window and the sums would
    // leave them an ulp apart), which lets an interpolator fold each mirrored pair of phases into
    // half the products.
    TruePeakTaps taps {};
    for (int k = 0; k < truePeakPhases / 2; ++k)
    {
        double sum = 0.0;
        for (int j = 0; j < truePeakTapsPerPhase; ++j)
            sum += h[k + truePeakPhases * j];
        for (int j = 0; j < truePeakTapsPerPhase; ++j)
            taps[static_cast<size_t>(k)][static_cast<size_t>(j)] = h[k + truePeakPhases * j] / sum;
        for (int j = 0; j < truePeakTapsPerPhase; ++j)
            taps[static_cast<size_t>(truePeakPhases - 1 - k)][static_cast<size_t>(truePeakTapsPerPhase - 1 - j)] =
                taps[static_cast<size_t>(k)][static_cast<size_t>(j)];
    }
    return taps;
}
} // namespace

const TruePeakTaps& truePeakTaps()
{
    static const TruePeakTaps taps = design();
    return taps;
}
} // namespace fx
