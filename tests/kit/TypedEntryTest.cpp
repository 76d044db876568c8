// Typed entry reads text back through the knob's own formatter. Each row gives a formatter and
// range, the typed text, and what must come out: a value (within a tolerance), a value whose
// formatted text must read a given way, or a refusal.

#include "TypedEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using quorvel::ValueFormatter;

namespace
{

juce::String decibelsOneDecimal(double v)
{
    return juce::String(v, 1) + " dB";
}

// The equaliser's band frequency: 20 Hz .. 20 kHz over 0 .. 1, kilohertz written as " k".
juce::String bandFrequency(double v)
{
    const double f = 20.0 * std::pow(1000.0, v);
    if (f >= 1000.0)
        return juce::String(f / 1000.0, 2) + " k";
    return juce::String(std::lround(f)) + " Hz";
}

juce::String drive(double v)
{
    static const char* names[] = { "Clean", "Warm", "Hot" };
    return names[juce::jlimit(0, 2, static_cast<int>(std::lround(v)))];
}

// Two words starting alike, apart: only the first run of matches counts.
juce::String level(double v)
{
    static const char* names[] = { "Low", "Mid", "Loud" };
    return names[juce::jlimit(0, 2, static_cast<int>(std::lround(v)))];
}

juce::String oneDecimal(double v)
{
    return juce::String(v, 1);
}

struct Case
{
    const char* name;
    ValueFormatter formatter;
    double min;
    double max;
    double interval;
    const char* typed;
    std::optional<double> value;   // expected value; nothing for a refusal unless readsAs is set
    double tolerance;
    const char* readsAs = nullptr; // expected formatter text of the result
};

constexpr double exact = 1e-9;

const Case cases[] = {
    // The dB knob over -24 .. +24: the coarse point 12.0, then the first fine point reading 12.0.
    { "dB 12", decibelsOneDecimal, -24, 24, 0, "12", 11.950195, 1e-6 },
    { "dB +12", decibelsOneDecimal, -24, 24, 0, "+12", 11.950195, 1e-6 },
    { "dB 12 dB", decibelsOneDecimal, -24, 24, 0, "12 dB", 11.950195, 1e-6 },
    { "dB padded", decibelsOneDecimal, -24, 24, 0, "  12 dB\t", 11.950195, 1e-6 },
    { "dB negative", decibelsOneDecimal, -24, 24, 0, "-6 dB", std::nullopt, 0, "-6.0 dB" },
    // A minus sign not directly followed by a digit is no sign.
    { "dB minus point", decibelsOneDecimal, -24, 24, 0, "-.5", std::nullopt, 0, "0.5 dB" },
    { "dB text after words", decibelsOneDecimal, -24, 24, 0, "gain 3", std::nullopt, 0, "3.0 dB" },
    // Beyond the range the nearest text is the end's; below the first reading of it.
    { "dB above range", decibelsOneDecimal, -24, 24, 0, "40", std::nullopt, 0, "24.0 dB" },
    { "dB below range", decibelsOneDecimal, -24, 24, 0, "-99", std::nullopt, 0, "-24.0 dB" },
    // Snapping to the interval: the fine result 11.95 becomes 12.
    { "snap 0.5", decibelsOneDecimal, -24, 24, 0.5, "12", 12.0, exact },
    { "snap 0.5 negative", decibelsOneDecimal, -24, 24, 0.5, "-6", -6.0, exact },
    // 9.95 snaps to 10.5 on a 3.5 grid, which is then clamped back into the range.
    { "snap then clamp", oneDecimal, 0, 10, 3.5, "10", 10.0, exact },
    { "snap then clamp far", oneDecimal, 0, 10, 3.5, "50", 10.0, exact },
    // Words.
    { "on/off of", quorvel::formatOnOff, 0, 1, 1, "of", 0.0, exact },
    { "on/off on", quorvel::formatOnOff, 0, 1, 1, "on", 1.0, exact },
    { "on/off o", quorvel::formatOnOff, 0, 1, 1, "o", 1.0, exact },
    { "on/off OFF", quorvel::formatOnOff, 0, 1, 1, "OFF", 0.0, exact },
    { "on/off no match", quorvel::formatOnOff, 0, 1, 1, "yes", std::nullopt, 0 },
    { "on/off number", quorvel::formatOnOff, 0, 1, 1, "1", std::nullopt, 0 },
    // Without an interval the middle of the run is taken: point 63 of 0 .. 127.
    { "on/off no interval", quorvel::formatOnOff, 0, 1, 0, "off", 63.0 / 256.0, exact },
    { "choice warm", drive, 0, 2, 1, "warm", 1.0, exact },
    { "choice h", drive, 0, 2, 1, "h", 2.0, exact },
    { "choice CLEAN", drive, 0, 2, 1, "CLEAN", 0.0, exact },
    { "choice first run", level, 0, 2, 1, "lo", 0.0, exact },
    { "choice later run", level, 0, 2, 1, "lou", 2.0, exact },
    { "choice no match", drive, 0, 2, 1, "cold", std::nullopt, 0 },
    // Percent.
    { "percent 50", quorvel::formatPercent, 0, 1, 0, "50", std::nullopt, 0, "50%" },
    { "percent 50%", quorvel::formatPercent, 0, 1, 0, "50 %", std::nullopt, 0, "50%" },
    { "percent garbage", quorvel::formatPercent, 0, 1, 0, "half", std::nullopt, 0 },
    // Refusals.
    { "empty", decibelsOneDecimal, -24, 24, 0, "", std::nullopt, 0 },
    { "blank", decibelsOneDecimal, -24, 24, 0, "   ", std::nullopt, 0 },
    { "garbage", decibelsOneDecimal, -24, 24, 0, "loud", std::nullopt, 0 },
    { "no formatter", ValueFormatter(), -24, 24, 0, "12", std::nullopt, 0 },
    { "empty range", decibelsOneDecimal, 3, 3, 0, "3", std::nullopt, 0 },
    { "reversed range", decibelsOneDecimal, 24, -24, 0, "3", std::nullopt, 0 },
    // The unit multiplier k, in the typed text and in the formatter's text.
    { "freq 2000", bandFrequency, 0, 1, 0, "2000", std::nullopt, 0, "2.00 k" },
    { "freq 2000 Hz", bandFrequency, 0, 1, 0, "2000 Hz", std::nullopt, 0, "2.00 k" },
    { "freq 2k", bandFrequency, 0, 1, 0, "2k", std::nullopt, 0, "2.00 k" },
    { "freq 2.00 k", bandFrequency, 0, 1, 0, "2.00 k", std::nullopt, 0, "2.00 k" },
    { "freq 2 K", bandFrequency, 0, 1, 0, "2 K", std::nullopt, 0, "2.00 k" },
    { "freq 12.5k", bandFrequency, 0, 1, 0, "12.5k", std::nullopt, 0, "12.50 k" },
    { "freq 20k", bandFrequency, 0, 1, 0, "20k", std::nullopt, 0, "20.00 k" },
    { "freq 440", bandFrequency, 0, 1, 0, "440", std::nullopt, 0, "440 Hz" },
    { "freq 999", bandFrequency, 0, 1, 0, "999 Hz", std::nullopt, 0, "999 Hz" },
    // "1000 Hz" (999.5 .. 1000 Hz) reads 1000 as exactly as "1.00 k" does, and comes first.
    { "freq 1k", bandFrequency, 0, 1, 0, "1k", std::nullopt, 0, "1000 Hz" },
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class TypedEntry : public ::testing::TestWithParam<Case>
{
};

TEST_P(TypedEntry, ReadsTextThroughTheFormatter)
{
    const auto& c = GetParam();
    const auto result = quorvel::valueFromText(c.typed, c.formatter, c.min, c.max, c.interval);

    if (!c.value && c.readsAs == nullptr)
    {
        EXPECT_FALSE(result.has_value()) << "read " << *result;
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_GE(*result, std::min(c.min, c.max));
    EXPECT_LE(*result, std::max(c.min, c.max));
    if (c.value)
    {
        EXPECT_NEAR(*result, *c.value, c.tolerance);
    }
    if (c.readsAs != nullptr)
    {
        EXPECT_EQ(c.formatter(*result), juce::String(c.readsAs)) << "value " << *result;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TypedEntry, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return juce::String(param.param.name)
                                 .replaceCharacters(" +-./%", "______")
                                 .retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
                                 .toStdString();
                         });

// The frequency knob: "2000" must land on the 2 kHz text, not on the last point under 1 kHz
// whose text "1000 Hz" is numerically closest when "2.00 k" is read as 2.
TEST(TypedEntryFrequency, TwoThousandIsTwoKilohertzNotTheTopOfTheHertzRange)
{
    const auto result = quorvel::valueFromText("2000", bandFrequency, 0.0, 1.0, 0.0);
    ASSERT_TRUE(result.has_value());
    const double hertz = 20.0 * std::pow(1000.0, *result);
    EXPECT_GE(hertz, 1995.0);
    EXPECT_LT(hertz, 2005.0);
}

struct NumberCase
{
    const char* text;
    std::optional<double> plain;
    std::optional<double> scaled;
};

const NumberCase numberCases[] = {
    { "12 dB", 12.0, 12.0 },
    { "+12", 12.0, 12.0 },
    { "-3.5", -3.5, -3.5 },
    { "-.5", 0.5, 0.5 },
    { ".25", 0.25, 0.25 },
    { "x-3", -3.0, -3.0 },
    { "ratio 4:1", 4.0, 4.0 },
    { "1e3", 1000.0, 1000.0 },
    { "2e999", 1e9, 1e9 },
    { "-5e20", -1e9, -1e9 },
    { "2k", 2.0, 2000.0 },
    { "2.00 kHz", 2.0, 2000.0 },
    { "2 K", 2.0, 2000.0 },
    { "-1.5k", -1.5, -1500.0 },
    { "3e8k", 3e8, 1e9 },
    { "12 dB k", 12.0, 12.0 },
    { "abc", std::nullopt, std::nullopt },
    { "nan", std::nullopt, std::nullopt },
    { "- .", std::nullopt, std::nullopt },
    { "", std::nullopt, std::nullopt },
    // A typographic minus sign is not a sign; the number after it still reads.
    { "\xe2\x88\x92" "3", 3.0, 3.0 },
};

TEST(ParseLeadingNumber, Table)
{
    for (const auto& c : numberCases)
    {
        SCOPED_TRACE(c.text);
        const auto text = juce::String::fromUTF8(c.text);
        EXPECT_EQ(quorvel::parseLeadingNumber(text), c.plain);
        EXPECT_EQ(quorvel::parseScaledNumber(text), c.scaled);
    }
}

TEST(FindClosestValue, FirstOfEquallyClosePointsWinsAndLoWhenNothingReads)
{
    // Every point of 0 .. 1 reads 0 or 1; the first reading 1 is point 128 (0.5).
    const ValueFormatter rounded = [](double v) { return juce::String(std::lround(v)); };
    EXPECT_DOUBLE_EQ(quorvel::findClosestValue(rounded, 1.0, 0.0, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(quorvel::findClosestValue(rounded, 7.0, 0.0, 1.0), 0.5);
    const ValueFormatter words = [](double) { return juce::String("none"); };
    EXPECT_DOUBLE_EQ(quorvel::findClosestValue(words, 1.0, 0.25, 1.0), 0.25);
}

struct FormatCase
{
    double value;
    const char* onOff;
    const char* percent;
};

TEST(SharedFormatters, OnOffAndPercent)
{
    const FormatCase formatCases[] = {
        { 0.0, "Off", "0%" },     { 0.4999, "Off", "50%" }, { 0.5, "On", "50%" },
        { 1.0, "On", "100%" },    { 0.125, "Off", "13%" },  { 0.115, "Off", "12%" },
        { -0.125, "Off", "-13%" }, { -0.004, "Off", "0%" },  { 2.5, "On", "250%" },
    };
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(quorvel::formatOnOff(c.value), juce::String(c.onOff));
        EXPECT_EQ(quorvel::formatPercent(c.value), juce::String(c.percent));
    }
}

} // namespace
