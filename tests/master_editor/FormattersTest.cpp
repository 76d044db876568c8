// The value texts of the chain-mastering editor: the formatters alone, and the knob each one
// is wired to, read from the knob as the user sees it.

#include "EditorFixture.h"
#include "MasterFormatters.h"
#include "QuorvelKnob.h"
#include "ValueFormatter.h"

#include <cmath>
#include <limits>

namespace
{
using namespace masterformat;

struct FormatCase
{
    const char* name;
    quorvel::ValueFormatter formatter;
    double value;
    const char* expected;
};

const auto satMode = formatChoice({ "Mild", "Moderate", "Hot" });

const FormatCase formatCases[] = {
    { "decibels", formatDecibels, -1.0, "-1.0 dB" },
    { "decibels", formatDecibels, -23.96, "-24.0 dB" },
    { "true peak", formatTruePeakDecibels, -1.5, "-1.5 dBTP" },
    { "true peak", formatTruePeakDecibels, 0.0, "0.0 dBTP" },
    { "one decimal", formatOneDecimal, 5.5, "5.5" },
    { "one decimal", formatOneDecimal, 10.0, "10.0" },
    { "one decimal", formatOneDecimal, 1.04, "1.0" },
    { "milliseconds", formatMilliseconds, 59.5, "60 ms" },
    { "milliseconds", formatMilliseconds, 59.49, "59 ms" },
    { "milliseconds", formatMilliseconds, -10.5, "-11 ms" },
    { "on/off", quorvel::formatOnOff, 0.5, "On" },
    { "on/off", quorvel::formatOnOff, 0.4999, "Off" },
    { "on/off", quorvel::formatOnOff, 1.0, "On" },
    { "rounded percent", formatRoundedPercent, 70.0, "70%" },
    { "rounded percent", formatRoundedPercent, 34.5, "35%" },
    { "rounded percent", formatRoundedPercent, -34.5, "-35%" },
    { "two decimals", formatTwoDecimals, 0.9, "0.90" },
    { "two decimals", formatTwoDecimals, 3.0, "3.00" },
    { "times", formatTimes, 1.0, "1.00x" },
    { "times", formatTimes, 0.25, "0.25x" },
    { "signed decibels", formatSignedDecibels, 0.0, "+0.0 dB" },
    { "signed decibels", formatSignedDecibels, 3.0, "+3.0 dB" },
    { "signed decibels", formatSignedDecibels, -12.0, "-12.0 dB" },
    // The sign follows the unrounded value.
    { "signed percent", formatSignedPercent, 0.4, "+0%" },
    { "signed percent", formatSignedPercent, -0.4, "0%" },
    { "signed percent", formatSignedPercent, -0.6, "-1%" },
    { "signed percent", formatSignedPercent, 0.5, "+1%" },
    { "signed percent", formatSignedPercent, -0.5, "-1%" },
    { "signed percent", formatSignedPercent, -100.0, "-100%" },
    { "percent", quorvel::formatPercent, 0.755, "76%" },
    { "percent", quorvel::formatPercent, 0.005, "1%" },
    { "percent", quorvel::formatPercent, -0.005, "-1%" },
    { "percent", quorvel::formatPercent, 1.0, "100%" },
    { "percent", quorvel::formatPercent, 0.0, "0%" },
    { "choice", satMode, 2.7, "Hot" },
    { "choice", satMode, -1.0, "Mild" },
    { "choice", satMode, 0.5, "Moderate" },
    { "choice", satMode, 1.49, "Moderate" },
    { "choice", satMode, 1.5, "Hot" },
    // Values no parameter can hold still give a defined text.
    { "choice", satMode, std::numeric_limits<double>::quiet_NaN(), "Mild" },
    { "milliseconds", formatMilliseconds, 1.0e12, "2147483647 ms" },
    { "rounded percent", formatRoundedPercent, std::numeric_limits<double>::infinity(), "0%" },
};
} // namespace

TEST(MasterFormatters, TextsOfTheTable)
{
    for (const auto& c : formatCases)
        EXPECT_EQ(c.formatter(c.value), juce::String(c.expected)) << c.name << " of " << c.value;
}

namespace
{
struct KnobCase
{
    int knob;            // position among the editor's knobs, card by card, left to right
    const char* id;      // the parameter it must be bound to
    float value;         // a physical value to set through the host
    const char* expected;
};

// Each knob shows its own parameter through its own formatter: a value other than the
// default, so a knob bound to the wrong parameter or formatter cannot pass by chance.
const KnobCase knobCases[] = {
    { 0, "stage_gain", -3.5f, "-3.5 dB" },
    { 1, "stage_width", 0.25f, "25%" },
    { 2, "charge_compression", 7.0f, "7.0" },
    { 3, "charge_attack", 2.0f, "2.0" },
    { 4, "charge_release", 9.0f, "9.0" },
    { 5, "charge_saturation", 3.0f, "3.0" },
    { 6, "charge_satmode", 2.0f, "Hot" },
    { 7, "charge_character", 1.5f, "1.5" },
    { 8, "charge_charmode", 0.0f, "Fat" },
    { 9, "charge_hp", 0.0f, "Off" },
    { 10, "charge_mix", 45.0f, "45%" },
    { 11, "tone_low", -6.0f, "-6.0 dB" },
    { 12, "tone_presence", 2.0f, "+2.0 dB" },
    { 13, "tone_presenceq", 2.5f, "2.50" },
    { 14, "tone_high", 4.0f, "+4.0 dB" },
    { 15, "clip_ceiling", -6.0f, "-6.0 dB" },
    { 16, "clip_knee", 80.0f, "80%" },
    { 17, "clip_tilt", 20.0f, "20%" },
    { 18, "clip_bias", -40.0f, "-40%" },
    { 19, "limit_ceiling", -3.0f, "-3.0 dBTP" },
    { 20, "limit_attack", 150.0f, "150 ms" },
    { 21, "limit_release", 2.5f, "2.50x" },
    { 22, "limit_truepeak", 0.0f, "Off" },
};

// The defaults as the editor opens.
const char* const defaultTexts[] = { "+0.0 dB", "100%", "5.5",   "4.5",   "4.0",     "4.5",    "Moderate", "6.5",
                                     "Bright",  "100",  "70%",   "+0.0 dB", "+0.0 dB", "0.90", "+0.0 dB",  "-1.0 dB",
                                     "35%",     "50%",  "+0%",   "-1.5 dBTP", "60 ms", "1.00x", "On" };
} // namespace

TEST(MasterEditorKnobs, EachKnobShowsItsParameterThroughItsFormatter)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    std::vector<quorvel::QuorvelKnob*> knobs;
    quorvel::collectKnobs(e.strip(), knobs);
    ASSERT_EQ(knobs.size(), 23u);

    for (size_t i = 0; i < knobs.size(); ++i)
        EXPECT_EQ(knobs[i]->getValueText(), juce::String(defaultTexts[i])) << "knob " << i;

    for (const auto& c : knobCases)
    {
        e.setPhysical(c.id, c.value);
        EXPECT_EQ(knobs[static_cast<size_t>(c.knob)]->getValueText(), juce::String(c.expected)) << c.id;
    }
}
