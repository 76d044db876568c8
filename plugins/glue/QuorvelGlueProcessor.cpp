#include "QuorvelGlueProcessor.h"

#include "QuorvelGlue.h"
#include "QuorvelGlueEditor.h"

#include <cmath>

namespace
{
using Glue = fx::QuorvelGlue::QuorvelGlue;

const SingleEffectProcessor::Identity glueIdentity { "Quorvel Glue", "QuorvelGlue", true };

// The knob texts follow the effect's own mappings. The ratio bands and the automatic release
// are decided on the value in single precision, as the effect stores and compares it: a
// parameter at 0.9 holds the float 0.89999998, which the effect runs as Auto.
bool below(double value, float bound)
{
    return static_cast<float>(value) < bound;
}

juce::String formatRatio(double value)
{
    return below(value, 0.33f) ? "2:1" : (below(value, 0.67f) ? "4:1" : "10:1");
}

juce::String formatAttackMilliseconds(double value)
{
    return juce::String(std::pow(1000.0, value) * 0.03, 2) + " ms";
}

juce::String formatReleaseSeconds(double value)
{
    if (! below(value, 0.9f))
        return "Auto";
    return juce::String(std::pow(12.0, value / 0.9) * 0.1, 2) + " s";
}

// Range in the framework's plain number form: "60 dB", "18 dB", "7.5 dB".
juce::String formatRangeDecibels(double value)
{
    return juce::String(value * 60.0) + " dB";
}

juce::String formatHighPassHertz(double value)
{
    return juce::String(static_cast<long long>(std::round(std::pow(25.0, value) * 20.0))) + " Hz";
}

// The effect's own defaults; 0.3 and 0.2 are the same single-precision constants.
const std::vector<EffectParameter> table {
    { "threshold", "Threshold", 0.5f, "THRESHOLD", [](double v) { return quorvel::formatDecibels((v - 1.0) * 40.0); } },
    { "ratio", "Ratio", 0.0f, "RATIO", formatRatio },
    { "attack", "Attack", 0.3f, "ATTACK", formatAttackMilliseconds },
    { "release", "Release", 0.5f, "RELEASE", formatReleaseSeconds },
    { "makeup", "Makeup", 0.0f, "MAKEUP", [](double v) { return quorvel::formatDecibels(v * 24.0); } },
    { "range", "Range", 1.0f, "RANGE", formatRangeDecibels },
    { "drywet", "Dry/Wet", 1.0f, "DRY/WET", quorvel::formatPercent },
    { "sidechain", "SideChn", 0.0f, "SC", quorvel::formatOnOff },
    { "schpf", "SC HPF", 0.2f, "SC HPF", formatHighPassHertz },
    { "softclip", "SoftClip", 0.0f, "CLIP", quorvel::formatOnOff },
};

EffectHooks glueHooks()
{
    EffectHooks h;
    // No reset hook: the glue effect keeps its state through prepare and host resets.
    h.meterValue = [](const EffectBase& e) {
        return static_cast<const Glue&>(e).gainReductionDb.load(std::memory_order_relaxed);
    };
    return h;
}
} // namespace

QuorvelGlueProcessor::QuorvelGlueProcessor()
    : ScratchEffectProcessor(glueIdentity, table, std::make_unique<Glue>(), glueHooks())
{
}

juce::AudioProcessorEditor* QuorvelGlueProcessor::createEditor()
{
    return new QuorvelGlueEditor(*this);
}
