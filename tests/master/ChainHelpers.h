#pragma once

// Driving a MasterChain in tests: a stereo signal in host blocks, module choices made before
// prepare (so the crossfaders stand at their targets), and the click measure.

#include "MasterChain.h"
#include "Programme.h"
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace chaintest
{
// Prepares the chain with only the listed modules in circuit; the others pass their
// delay-compensated dry signal from the first sample on.
inline void prepareWithModules(MasterChain& chain, double rate, int blockSize, std::initializer_list<int> inCircuit)
{
    for (int m = 0; m < MasterChain::numModules; ++m)
        chain.setBypass(m, std::find(inCircuit.begin(), inCircuit.end(), m) == inCircuit.end());
    chain.prepare(rate, blockSize);
}

// Processes [start, start + count) of the signal in place, in host blocks.
inline void run(MasterChain& chain, testkit::Stereo& s, int blockSize, size_t start = 0, size_t count = SIZE_MAX)
{
    const size_t end = std::min(s.left.size(), count == SIZE_MAX ? s.left.size() : start + count);
    for (size_t i = start; i < end; i += static_cast<size_t>(blockSize))
    {
        const int n = static_cast<int>(std::min(static_cast<size_t>(blockSize), end - i));
        chain.process(s.left.data() + i, s.right.data() + i, n);
    }
}

inline testkit::Stereo processed(MasterChain& chain, testkit::Stereo s, int blockSize)
{
    run(chain, s, blockSize);
    return s;
}

inline testkit::Stereo same(const testkit::Signal& x)
{
    return { x, x };
}

// Largest |x[i+1] - 2 x[i] + x[i-1]| for i in [from, to): a step or a kink in the signal
// shows up here far above what a smooth waveform gives.
inline double maxSecondDifference(const testkit::Signal& x, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size() - 1); ++i)
        m = std::max(m, std::fabs(x[i + 1] - 2.0 * x[i] + x[i - 1]));
    return m;
}

inline int samples(double seconds, double rate)
{
    return static_cast<int>(std::lround(seconds * rate));
}
} // namespace chaintest
