/*
 * Tests the text helpers behind the effects' names, units and values. tryParseFloat accepts a
 * leading number, with whitespace before it and unit text after it. It rejects empty text, text
 * without a number, values outside float range and non-finite values, and on rejection it leaves
 * its output as it was. The fx copy and print helpers must keep every write inside kEffectTextSize
 * bytes, truncating where needed.
 */
#include "EffectText.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(TryParseFloat, TableOfTexts)
{
    struct Case
    {
        const char* text;
        bool parses;
        float expected;
    };
    const Case cases[] = {
        { " 12.5dB", true, 12.5f },
        { "-3", true, -3.0f },
        { "\t+0.25 ms", true, 0.25f },
        { "1e3Hz", true, 1000.0f },
        { "", false, 0.0f },
        { "dB", false, 0.0f },
        { "   ", false, 0.0f },
        { "1e50", false, 0.0f },   // overflows float
        { "1e-50", false, 0.0f },  // underflows float
        { "nan", false, 0.0f },
        { "NaN", false, 0.0f },
        { "inf", false, 0.0f },
        { "-infinity", false, 0.0f },
    };

    for (const auto& c : cases)
    {
        float value = 42.0f;
        // On a failed parse the value must stay at 42, so a caller keeps its previous value.
        EXPECT_EQ(tryParseFloat(c.text, value), c.parses) << "'" << c.text << "'";
        EXPECT_EQ(value, c.parses ? c.expected : 42.0f) << "'" << c.text << "'";
    }

    float value = 42.0f;
    // A null text fails like an empty one, with the value left alone.
    EXPECT_FALSE(tryParseFloat(nullptr, value));
    EXPECT_EQ(value, 42.0f);
}

TEST(EffectText, FixedWordsArePaddedAndNumbersBounded)
{
    char buffer[kEffectTextSize + 4];
    std::memset(buffer, 'x', sizeof(buffer));
    fx::copyEffectText(buffer, "QuorvelCharge");
    EXPECT_STREQ(buffer, "QuorvelCharge");
    // copyEffectText fills from the word's end up to kEffectTextSize with NULs and writes nothing
    // beyond.
    for (size_t i = std::strlen("QuorvelCharge"); i < kEffectTextSize; ++i)
        EXPECT_EQ(buffer[i], '\0');
    EXPECT_EQ(buffer[kEffectTextSize], 'x');

    std::memset(buffer, 'x', sizeof(buffer));
    // The text is cut to kEffectTextSize - 1 characters plus its terminator, and the byte after
    // the buffer is untouched.
    fx::printEffectText(buffer, "%.1f", 1e40);  // would need 42 characters
    EXPECT_EQ(std::strlen(buffer), kEffectTextSize - 1);
    EXPECT_EQ(buffer[kEffectTextSize], 'x');
}

TEST(EffectText, WordsCopiedWithTheirNulOnlyLeaveTheRestOfTheBuffer)
{
    char buffer[kEffectTextSize + 4];
    std::memset(buffer, 'x', sizeof(buffer));
    fx::copyEffectWord(buffer, "Mono");
    EXPECT_STREQ(buffer, "Mono");
    // copyEffectWord writes the four letters of "Mono" and one NUL, five bytes, and leaves every
    // later byte as it was.
    for (size_t i = 5; i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], 'x') << "byte " << i;

    std::memset(buffer, 'x', sizeof(buffer));
    fx::copyEffectWord(buffer, "");
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');

    std::memset(buffer, 'x', sizeof(buffer));
    // Forty characters are cut to kEffectTextSize - 1 plus the terminator, with nothing written
    // past the buffer.
    fx::copyEffectWord(buffer, "a word of forty characters, far too long");
    EXPECT_EQ(std::strlen(buffer), kEffectTextSize - 1);
    EXPECT_EQ(buffer[kEffectTextSize], 'x');
}
