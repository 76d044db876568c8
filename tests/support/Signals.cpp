/*
 * Generates double-precision test signals, measures peak, RMS and a single tone over an optional
 * window, and drives an EffectBase block by block. The measurements share range, which clamps a
 * start/count window to the signal; a count of -1 means to the end. runEffect copies each block
 * into scratch buffers of the sample type under test, runs the float or double block operation in
 * place, and copies the result back. Only the float and double instantiations at the end are
 * provided.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testkit
{
double binFrequency(int bin, int fftSize, double rate)
{
    // For example, bin 10 of a 1024-point transform at 48 kHz is 468.75 Hz.
    return rate * bin / fftSize;
}

Signal sine(double frequency, double rate, int numSamples, double amplitude, double phase)
{
    Signal x(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(2.0 * kPi * frequency * i / rate + phase);
    return x;
}

Signal multiTone(const std::vector<std::pair<double, double>>& frequencyAndAmplitude, double rate, int numSamples)
{
    Signal x(static_cast<size_t>(numSamples), 0.0);
    for (const auto& [frequency, amplitude] : frequencyAndAmplitude)
    {
        // Each tone is generated in full, then added sample by sample.
        const Signal tone = sine(frequency, rate, numSamples, amplitude);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += tone[i];
    }
    return x;
}

Signal whiteNoise(int numSamples, double amplitude, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> distribution(-amplitude, amplitude);
    Signal x(static_cast<size_t>(numSamples));
    for (auto& sample : x)
        sample = distribution(generator);
    return x;
}

Signal impulse(int numSamples, int at, double amplitude)
{
    Signal x(static_cast<size_t>(numSamples), 0.0);
    // An out-of-range position gives silence rather than an error.
    if (at >= 0 && at < numSamples)
        x[static_cast<size_t>(at)] = amplitude;
    return x;
}

Signal step(int numSamples, int at, double amplitude)
{
    Signal x(static_cast<size_t>(numSamples), 0.0);
    // A negative at fills the whole signal; an at past the end leaves it silent.
    for (int i = std::max(0, at); i < numSamples; ++i)
        x[static_cast<size_t>(i)] = amplitude;
    return x;
}

Signal silence(int numSamples)
{
    return Signal(static_cast<size_t>(numSamples), 0.0);
}

static std::pair<size_t, size_t> range(const Signal& x, int start, int count)
{
    // A negative start clamps to 0 and a start past the end gives an empty range; size 100, start
    // 90, count 20 gives [90, 100).
    const size_t first = std::min(x.size(), static_cast<size_t>(std::max(0, start)));
    const size_t last = count < 0 ? x.size() : std::min(x.size(), first + static_cast<size_t>(count));
    return { first, last };
}

double peak(const Signal& x, int start, int count)
{
    const auto [first, last] = range(x, start, count);
    double result = 0.0;
    for (size_t i = first; i < last; ++i)
        result = std::max(result, std::fabs(x[i]));
    return result;
}

double rms(const Signal& x, int start, int count)
{
    const auto [first, last] = range(x, start, count);
    // An empty window returns 0 instead of dividing by zero; peak likewise returns 0.
    if (last <= first)
        return 0.0;
    double sum = 0.0;
    for (size_t i = first; i < last; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(last - first));
}

double toDb(double gain) { return 20.0 * std::log10(gain); }
double fromDb(double db) { return std::pow(10.0, db / 20.0); }

Tone measureTone(const Signal& x, double frequency, double rate, int start, int count)
{
    const auto [first, last] = range(x, start, count);
    double inPhase = 0.0, quadrature = 0.0;
    for (size_t i = first; i < last; ++i)
    {
        // The reference uses the absolute index i, so the phase is relative to sample 0 of the
        // whole signal, not to start.
        const double w = 2.0 * kPi * frequency * static_cast<double>(i) / rate;
        inPhase += x[i] * std::sin(w);
        quadrature += x[i] * std::cos(w);
    }
    const double n = static_cast<double>(last - first);
    Tone tone;
    // For A sin(wi + φ) over whole cycles, inPhase sums to nA/2 cos φ and quadrature to nA/2 sin
    // φ, so 2/n times their length gives A and atan2 gives φ.
    tone.amplitude = 2.0 * std::hypot(inPhase, quadrature) / n;
    tone.phase = std::atan2(quadrature, inPhase);
    return tone;
}

template <typename Sample>
void runEffect(EffectBase& effect, Signal& left, Signal& right, int blockSize,
               const Signal* sideLeft, const Signal* sideRight)
{
    const size_t total = left.size();
    // The scratch buffers are sized once to blockSize and reused for every block.
    std::vector<Sample> l(static_cast<size_t>(blockSize)), r(l.size()), sl(l.size()), sr(l.size());

    for (size_t offset = 0; offset < total; offset += static_cast<size_t>(blockSize))
    {
        // The last block may be shorter: 1000 samples in blocks of 256 run as 256, 256, 256 and
        // 232.
        const size_t n = std::min(static_cast<size_t>(blockSize), total - offset);
        for (size_t i = 0; i < n; ++i)
        {
            l[i] = static_cast<Sample>(left[offset + i]);
            r[i] = static_cast<Sample>(right[offset + i]);
            // A side-chain signal is read only when it is non-empty, and then it must be at least
            // as long as left.
            sl[i] = sideLeft != nullptr && ! sideLeft->empty() ? static_cast<Sample>((*sideLeft)[offset + i]) : Sample(0);
            sr[i] = sideRight != nullptr && ! sideRight->empty() ? static_cast<Sample>((*sideRight)[offset + i]) : Sample(0);
        }

        // The inputs are the main pair and then the side pair; the outputs alias l and r, so the
        // effect writes over its own input.
        Sample* inputs[4] = { l.data(), r.data(), sl.data(), sr.data() };
        Sample* outputs[2] = { l.data(), r.data() };
        if constexpr (std::is_same_v<Sample, float>)
            effect.processFloatBlock(inputs, outputs, static_cast<int>(n));
        else
            effect.processDoubleBlock(inputs, outputs, static_cast<int>(n));

        for (size_t i = 0; i < n; ++i)
        {
            // In a float run the output keeps float rounding after conversion back to double.
            left[offset + i] = static_cast<double>(l[i]);
            right[offset + i] = static_cast<double>(r[i]);
        }
    }
}

template <typename Sample>
Signal runEffectMono(EffectBase& effect, const Signal& input, int blockSize)
{
    Signal left = input, right = input;
    runEffect<Sample>(effect, left, right, blockSize);
    return left;
}

template void runEffect<float>(EffectBase&, Signal&, Signal&, int, const Signal*, const Signal*);
template void runEffect<double>(EffectBase&, Signal&, Signal&, int, const Signal*, const Signal*);
template Signal runEffectMono<float>(EffectBase&, const Signal&, int);
template Signal runEffectMono<double>(EffectBase&, const Signal&, int);
} // namespace testkit
