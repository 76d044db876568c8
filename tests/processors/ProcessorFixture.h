#pragma once

// Every module's processor in process, made fresh for each run, with a setting moved away from
// its default so that processing is audible, and run over a schedule of blocks as a host would
// send them: blocks of audio, blocks of no samples, and blocks while the host bypasses it.

#include "QuorvelChargeProcessor.h"
#include "QuorvelClipProcessor.h"
#include "QuorvelEqProcessor.h"
#include "QuorvelGlueProcessor.h"
#include "QuorvelLimitProcessor.h"
#include "QuorvelMasterProcessor.h"
#include "QuorvelUtilityProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace processortest
{
struct Module
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    const char* changedId;  // a parameter moved before the first block
    float changedTo;        // normalised
    bool monoLayouts;       // takes a mono main input
    bool sideChain;
    bool reportsLatency;
};

inline const std::vector<Module>& modules()
{
    static const std::vector<Module> all {
        { "Quorvel Master", [] { return std::make_unique<QuorvelMasterProcessor>(); }, "stage_gain", 0.8f, false, false, true },
        { "Quorvel EQ", [] { return std::make_unique<QuorvelEqProcessor>(); }, "output", 0.7f, true, false, false },
        { "Quorvel Utility", [] { return std::make_unique<QuorvelUtilityProcessor>(); }, "gain", 0.7f, true, false, false },
        { "Quorvel Charge", [] { return std::make_unique<QuorvelChargeProcessor>(); }, "compression", 0.7f, true, true, false },
        { "Quorvel Glue", [] { return std::make_unique<QuorvelGlueProcessor>(); }, "threshold", 0.2f, true, true, false },
        { "Quorvel Limit", [] { return std::make_unique<QuorvelLimitProcessor>(); }, "gain", 0.5f, true, false, true },
        { "Quorvel Clip", [] { return std::make_unique<QuorvelClipProcessor>(); }, "input", 0.8f, true, false, true },
    };
    return all;
}

using Set = juce::AudioChannelSet;

struct Layout
{
    Set in, out;
    Set side;  // disabled where the module has no side chain or it is off
};

inline std::vector<Layout> layoutsOf(const Module& m)
{
    std::vector<Layout> layouts { { Set::stereo(), Set::stereo(), Set::disabled() } };
    if (m.monoLayouts)
    {
        layouts.push_back({ Set::mono(), Set::stereo(), Set::disabled() });
        layouts.push_back({ Set::mono(), Set::mono(), Set::disabled() });
    }
    if (m.sideChain)
    {
        layouts.push_back({ Set::stereo(), Set::stereo(), Set::stereo() });
        layouts.push_back({ Set::mono(), Set::stereo(), Set::mono() });
    }
    return layouts;
}

inline std::string describe(const Module& m, const Layout& l, bool doublePrecision)
{
    return (juce::String(m.name) + ", " + l.in.getDescription() + " in, " + l.out.getDescription() + " out"
            + (l.side.isDisabled() ? juce::String() : ", side chain " + l.side.getDescription())
            + (doublePrecision ? ", double" : ", float"))
        .toStdString();
}

enum class Kind
{
    audio,
    empty,     // no samples
    bypassed,  // audio while the host bypasses the module
};

struct Step
{
    Kind kind;
    int size = 0;
};

constexpr double rate = 48000.0;
constexpr int preparedBlockSize = 256;

// What goes in on channel `c` at sample `t`: two tones, different on every channel.
inline double input(int c, long long t)
{
    const double s = static_cast<double>(t) / rate, twoPi = 2.0 * juce::MathConstants<double>::pi;
    return 0.5 * std::sin(twoPi * (220.0 + 170.0 * c) * s) + 0.2 * std::sin(twoPi * (3100.0 + 500.0 * c) * s);
}

template <typename Sample>
struct Run
{
    int latency = 0;
    int inputChannels = 0;
    std::vector<std::vector<Sample>> in, out;  // main input and output channels, every sample played
};

template <typename Sample>
Run<Sample> run(const Module& m, const Layout& l, const std::vector<Step>& steps)
{
    std::srand(7);  // the same noise-floor seeds in every instance
    auto processor = m.make();
    Run<Sample> result;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(l.in);
    if (m.sideChain)
        buses.inputBuses.add(l.side);
    buses.outputBuses.add(l.out);
    if (! processor->setBusesLayout(buses))
    {
        ADD_FAILURE() << "layout refused";
        return result;
    }
    processor->setProcessingPrecision(std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                      : juce::AudioProcessor::singlePrecision);
    processor->prepareToPlay(rate, preparedBlockSize);
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter); ranged != nullptr && ranged->paramID == m.changedId)
            ranged->setValueNotifyingHost(m.changedTo);

    result.latency = processor->getLatencySamples();
    result.inputChannels = processor->getMainBusNumInputChannels();
    const int channels = juce::jmax(processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    result.in.assign(static_cast<size_t>(result.inputChannels), {});
    result.out.assign(static_cast<size_t>(processor->getMainBusNumOutputChannels()), {});
    juce::MidiBuffer midi;
    long long played = 0;
    for (const auto& step : steps)
    {
        const int n = step.kind == Kind::empty ? 0 : step.size;
        juce::AudioBuffer<Sample> buffer(channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, static_cast<Sample>(input(c, played + i)));
        for (int c = 0; c < result.inputChannels; ++c)
            result.in[static_cast<size_t>(c)].insert(result.in[static_cast<size_t>(c)].end(), buffer.getReadPointer(c),
                                                     buffer.getReadPointer(c) + n);
        if (step.kind == Kind::bypassed)
            processor->processBlockBypassed(buffer, midi);
        else
            processor->processBlock(buffer, midi);
        for (size_t c = 0; c < result.out.size(); ++c)
            result.out[c].insert(result.out[c].end(), buffer.getReadPointer(static_cast<int>(c)),
                                 buffer.getReadPointer(static_cast<int>(c)) + n);
        played += n;
    }
    processor->releaseResources();
    return result;
}

// Calls `check(module, layout, sample)` for every module, layout and precision; `sample` is a
// float or a double zero, naming the precision by its type.
template <typename Check>
void forEveryCase(Check&& check)
{
    for (const auto& m : modules())
        for (const auto& l : layoutsOf(m))
        {
            {
                SCOPED_TRACE(describe(m, l, false));
                check(m, l, 0.0f);
            }
            SCOPED_TRACE(describe(m, l, true));
            check(m, l, 0.0);
        }
}
} // namespace processortest
