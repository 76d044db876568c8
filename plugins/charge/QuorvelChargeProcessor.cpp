#include "QuorvelChargeProcessor.h"

#include "QuorvelCharge.h"
#include "QuorvelChargeEditor.h"

#include <algorithm>
#include <array>

namespace
{
using Charge = fx::QuorvelCharge::QuorvelCharge;

const SingleEffectProcessor::Identity chargeIdentity { "Quorvel Charge", "QuorvelCharge", true };

// Input, side-chain and output gain: +-20 dB centred on 0.5.
juce::String formatGainDecibels(double value)
{
    return quorvel::formatDecibels(40.0 * (value - 0.5));
}

// The effect's 1..10 scale of its continuous controls.
juce::String formatOneToTen(double value)
{
    return juce::String(9.0 * value + 1.0, 2);
}

// A mode: thirds of the range, the index the effect itself runs (three times the value, cut
// toward zero, held inside 0..2). Compared rather than converted, so a NaN names the first.
quorvel::ValueFormatter formatThreeWay(std::array<const char*, 3> names)
{
    return [names](double value) {
        const double x = 3.0 * value;
        return juce::String(names[x >= 2.0 ? 2 : (x >= 1.0 ? 1 : 0)]);
    };
}

// The effect's own defaults; 0.3667 and 0.4444 are the same single-precision constants.
const std::vector<EffectParameter> table {
    { "input", "Input", 0.5f, "INPUT", formatGainDecibels },
    { "compression", "Compression", 0.0f, "COMPRESS", formatOneToTen },
    { "attack", "Attack", 0.3667f, "ATTACK", formatOneToTen },
    { "release", "Release", 0.4444f, "RELEASE", formatOneToTen },
    { "saturation", "Saturation", 0.0f, "SAT", formatOneToTen },
    { "satmode", "Sat Mode", 0.0f, "SAT MODE", formatThreeWay({ "Mild", "Moderate", "Hot" }) },
    { "character", "Character", 0.0f, "CHARACTER", formatOneToTen },
    { "charmode", "Char Mode", 0.0f, "CHR MODE", formatThreeWay({ "Fat", "Warm", "Bright" }) },
    { "detectorhp", "Detector HP", 0.0f, "DET HP", formatThreeWay({ "Off", "100 Hz", "300 Hz" }) },
    { "stereomode", "Stereo Mode", 0.0f, "STEREO", formatThreeWay({ "Link", "Dual", "M/S" }) },
    { "sidechain", "Sidechain", 0.0f, "SC", quorvel::formatOnOff },
    { "scgain", "SC Gain", 0.5f, "SC GAIN", formatGainDecibels },
    { "mix", "Mix", 1.0f, "MIX", quorvel::formatPercent },
    { "output", "Output", 0.5f, "OUTPUT", formatGainDecibels },
};

EffectHooks chargeHooks()
{
    EffectHooks h;
    h.resetState = [](EffectBase& e) { static_cast<Charge&>(e).resetState(); };
    // The larger of the two detector channels' reductions (left and right, or mid and side).
    h.meterValue = [](const EffectBase& e) {
        const auto& charge = static_cast<const Charge&>(e);
        return std::max(charge.gainReductionLeftDb.load(std::memory_order_relaxed),
                        charge.gainReductionRightDb.load(std::memory_order_relaxed));
    };
    return h;
}
} // namespace

QuorvelChargeProcessor::QuorvelChargeProcessor()
    : ScratchEffectProcessor(chargeIdentity, table, std::make_unique<Charge>(), chargeHooks())
{
}

juce::AudioProcessorEditor* QuorvelChargeProcessor::createEditor()
{
    return new QuorvelChargeEditor(*this);
}
