#include "QuorvelClipProcessor.h"

#include "QuorvelClip.h"
#include "QuorvelClipEditor.h"

#include <cmath>

namespace
{
using Clip = fx::QuorvelClip::QuorvelClip;

const SingleEffectProcessor::Identity clipIdentity { "Quorvel Clip", "QuorvelClip", false };

// The oversampled clipper and its inverse emphasis delay the audio by the same 6 samples at
// every rate.
constexpr int latency = 6;

// Bias in whole percent of its +-100 % span, signed.
juce::String formatBias(double value)
{
    const auto n = static_cast<int>(std::round(200.0 * (value - 0.5)));
    return (n > 0 ? "+" : "") + juce::String(n) + "%";
}

// The knob texts follow the effect's own mappings of the normalised values.
const std::vector<EffectParameter> table {
    { "input", "Input", 0.5f, "INPUT", quorvel::formatTrimDecibels },
    { "ceiling", "Ceiling", 1.0f, "CEILING", quorvel::formatCeiling },
    { "knee", "Knee", 0.35f, "KNEE", quorvel::formatPercent },
    { "tilt", "Tilt", 0.5f, "TILT", quorvel::formatPercent },
    { "bias", "Bias", 0.5f, "BIAS", formatBias },
    { "mix", "Mix", 1.0f, "MIX", quorvel::formatPercent },
    { "output", "Output", 0.5f, "OUTPUT", quorvel::formatTrimDecibels },
    { "autogain", "Auto Gain", 0.0f, "AUTO GAIN", quorvel::formatOnOff },
    { "delta", "Delta", 0.0f, "DELTA", quorvel::formatOnOff },
};

EffectHooks clipHooks()
{
    EffectHooks h;
    h.resetState = [](EffectBase& e) { static_cast<Clip&>(e).resetState(); };
    h.latencySamples = [](EffectBase&) { return latency; };
    h.meterValue = [](const EffectBase& e) {
        return static_cast<const Clip&>(e).shaveDb.load(std::memory_order_relaxed);
    };
    return h;
}
} // namespace

QuorvelClipProcessor::QuorvelClipProcessor() : ScratchEffectProcessor(clipIdentity, table, std::make_unique<Clip>(), clipHooks())
{
}

const std::vector<EffectParameter>& QuorvelClipProcessor::parameterTable()
{
    return table;
}

juce::AudioProcessorEditor* QuorvelClipProcessor::createEditor()
{
    return new QuorvelClipEditor(*this);
}
