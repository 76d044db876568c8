#include "TypedEntry.h"

#include <cmath>
#include <cwctype>
#include <limits>

namespace quorvel
{
namespace
{

constexpr int gridSteps = 256;
constexpr double gridStep = 1.0 / gridSteps;
constexpr double numberLimit = 1e9;

bool isDecimalDigit(juce::juce_wchar c)
{
    return std::iswdigit(static_cast<wint_t>(c)) != 0;
}

// Reads the leading number and leaves `end` just behind it.
std::optional<double> readLeadingNumber(const juce::String& text, juce::CharPointer_UTF8& end)
{
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        const auto c = *p;
        const bool startsNumber =
            isDecimalDigit(c) || ((c == '+' || c == '-' || c == '.') && isDecimalDigit(p[1]));
        if (startsNumber)
        {
            const double value = juce::CharacterFunctions::readDoubleValue(p);
            end = p;
            if (std::isnan(value))
                return std::nullopt;
            return juce::jlimit(-numberLimit, numberLimit, value);
        }
        ++p;
    }
    return std::nullopt;
}

double gridPoint(double lo, double span, int i)
{
    return span * i * gridStep + lo;
}

} // namespace

std::optional<double> parseLeadingNumber(const juce::String& text)
{
    auto end = text.getCharPointer();
    return readLeadingNumber(text, end);
}

std::optional<double> parseScaledNumber(const juce::String& text)
{
    auto end = text.getCharPointer();
    auto number = readLeadingNumber(text, end);
    if (!number)
        return std::nullopt;
    end = end.findEndOfWhitespace();
    if (*end == 'k' || *end == 'K')
        return juce::jlimit(-numberLimit, numberLimit, *number * 1000.0);
    return number;
}

double findClosestValue(const ValueFormatter& formatter, double target, double lo, double hi)
{
    double best = lo;
    double bestError = std::numeric_limits<double>::max();
    const double span = hi - lo;
    for (int i = 0; i <= gridSteps; ++i)
    {
        const double x = gridPoint(lo, span, i);
        const auto number = parseScaledNumber(formatter(x));
        const double error = number ? std::abs(*number - target) : std::numeric_limits<double>::max();
        // Strictly smaller: among equally close points the first one wins.
        if (error < bestError)
        {
            best = x;
            bestError = error;
        }
    }
    return best;
}

std::optional<double> valueFromText(const juce::String& text, const ValueFormatter& formatter,
                                    double min, double max, double interval)
{
    const auto typed = text.trim();
    if (typed.isEmpty() || !formatter || !(min < max))
        return std::nullopt;

    const double span = max - min;
    double result = 0.0;

    const bool numeric = formatter(gridPoint(min, span, gridSteps / 2)).containsAnyOf("0123456789");
    if (numeric)
    {
        const auto target = parseScaledNumber(typed);
        if (!target)
            return std::nullopt;
        // A coarse pass over the whole range, then a fine pass one coarse step either side:
        // 515 formatter calls resolve the range to 1/65536 of its span.
        const double coarse = findClosestValue(formatter, *target, min, max);
        const double step = span * gridStep;
        result = findClosestValue(formatter, *target, juce::jmax(coarse - step, min),
                                  juce::jmin(coarse + step, max));
    }
    else
    {
        // Words: the typed text may be the start of a word. The middle of the first run of
        // matching points is taken, so "Off"/"On" land inside their halves, not on the edge.
        int first = -1;
        int last = -1;
        for (int i = 0; i <= gridSteps; ++i)
        {
            const bool matches = formatter(gridPoint(min, span, i)).trim().startsWithIgnoreCase(typed);
            if (matches)
            {
                if (first < 0)
                    first = i;
                last = i;
            }
            else if (first >= 0)
            {
                break;
            }
        }
        if (first < 0)
            return std::nullopt;
        result = gridPoint(min, span, (first + last) / 2);
    }

    if (interval > 0.0)
        result = min + interval * std::round((result - min) / interval);

    return juce::jlimit(min, max, result);
}

} // namespace quorvel
