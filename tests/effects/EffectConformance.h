#pragma once

// What every effect owes its owners, checked by one value-parameterised suite. Each effect's
// own test file joins it with one line:
//
//   INSTANTIATE_TEST_SUITE_P(Charge, EffectConformance, ::testing::Values(ConformanceCase { ... }));

#include "EffectBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

struct ConformanceCase
{
    std::string effectName;                               // what copyEffectName writes
    std::function<std::unique_ptr<EffectBase>()> create;  // a fresh effect, sample rate 0
    int numParameters = 0;
    bool clampsValues = false;                            // charge, clip, limit clamp to [0, 1]
    bool reservedFlagE = false;
    // Called after the rate is written and before processing (resetState where there is one).
    std::function<void(EffectBase&)> prepare;
    // Largest difference allowed between the float and double paths on a -6 dBFS noise input.
    double floatDoubleTolerance = 1e-6;
    // copyEffectName pads the rest of the 32-character buffer with NULs; some effects write
    // only the name and its terminator.
    bool padsEffectName = true;
};

inline std::ostream& operator<<(std::ostream& out, const ConformanceCase& c)
{
    return out << c.effectName;
}

class EffectConformance : public ::testing::TestWithParam<ConformanceCase>
{
};

// One parameter's texts as a fresh effect writes them; a null text is not checked.
struct ParameterTexts
{
    int index;
    const char* name;
    const char* unit;
    const char* defaultValue;
};

inline void expectParameterTexts(EffectBase& effect, std::initializer_list<ParameterTexts> rows)
{
    char text[32];
    for (const auto& row : rows)
    {
        effect.copyParameterName(row.index, text);
        EXPECT_STREQ(text, row.name) << "index " << row.index;
        effect.copyParameterUnit(row.index, text);
        EXPECT_STREQ(text, row.unit) << "index " << row.index;
        if (row.defaultValue != nullptr)
        {
            effect.formatParameterValue(row.index, text);
            EXPECT_STREQ(text, row.defaultValue) << "index " << row.index;
        }
    }
}
