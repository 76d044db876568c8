#include "QuorvelLimitProcessor.h"

#include "QuorvelLimit.h"
#include "QuorvelLimitEditor.h"

#include <cmath>

namespace
{
using Limit = fx::QuorvelLimit::QuorvelLimit;

const SingleEffectProcessor::Identity limitIdentity { "Quorvel Limit", "QuorvelLimit", false };

// The knob texts follow the effect's own mappings of the normalised values.
const std::vector<EffectParameter> table {
    { "gain", "Gain", 0.0f, "GAIN", [](double v) { return "+" + quorvel::formatDecibels(24.0 * v); } },
    { "ceiling", "Ceiling", 1.0f, "CEILING", quorvel::formatCeiling },
    { "attack", "Attack", 0.527f, "ATTACK",
      [](double v) { return juce::String(10.0 * std::exp(3.4012 * v), 0) + " ms"; } },
    { "release", "Release", 0.5f, "RELEASE",
      [](double v) { return juce::String(0.25 * std::exp(2.7726 * v), 2) + "x"; } },
    { "translink", "Trans Link", 0.7f, "TR LINK", quorvel::formatPercent },
    { "truepeak", "True Peak", 1.0f, "TRUE PEAK", quorvel::formatOnOff },
    { "delta", "Delta", 0.0f, "DELTA", quorvel::formatOnOff },
    { "output", "Output", 0.5f, "OUTPUT", quorvel::formatTrimDecibels },
};

EffectHooks limitHooks()
{
    EffectHooks h;
    h.resetState = [](EffectBase& e) { static_cast<Limit&>(e).resetState(); };
    // The delay the limiter really runs with: below its lowest usable rate it works as at
    // 48 kHz, and a latency computed from the host's rate would misalign the track.
    h.latencySamples = [](EffectBase& e) { return static_cast<Limit&>(e).getLatencySamples(); };
    h.meterValue = [](const EffectBase& e) {
        return static_cast<const Limit&>(e).blockGainReductionDb.load(std::memory_order_relaxed);
    };
    return h;
}
} // namespace

QuorvelLimitProcessor::QuorvelLimitProcessor()
    : ScratchEffectProcessor(limitIdentity, table, std::make_unique<Limit>(), limitHooks())
{
}

const std::vector<EffectParameter>& QuorvelLimitProcessor::parameterTable()
{
    return table;
}

juce::AudioProcessorEditor* QuorvelLimitProcessor::createEditor()
{
    return new QuorvelLimitEditor(*this);
}
