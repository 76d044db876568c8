/*
 * Defines the value-parameterised EffectConformance tests that each effect joins through one
 * ConformanceCase. They cover index bounds, clamping, in-place against separate buffers,
 * non-positive block counts, float against double paths, text buffer limits and text round trips.
 * Effects that process are built with prepared, which writes the rate and then runs the case's
 * prepare hook. nudgeParameters moves every parameter 0.05 toward the middle so processing leaves
 * the default path. Every call goes through EffectBase: a block takes four input pointers (left,
 * right, side-chain left, side-chain right) and two outputs.
 */
#include "EffectConformance.h"

#include "EffectText.h"
#include "Signals.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::unique_ptr<EffectBase> prepared(const ConformanceCase& c, float rate)
{
    auto effect = c.create();
    // The rate is written before the hook runs, the order ConformanceCase documents for prepare.
    effect->sampleRate = rate;
    if (c.prepare)
        c.prepare(*effect);
    return effect;
}

// Varies every parameter a little away from its default so processing exercises more than
// the default path, while staying inside the normalised range.
void nudgeParameters(EffectBase& effect, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float v = effect.getParameterValue(i);
        // For example, 0.5 becomes 0.55 and 1.0 becomes 0.95, so a value that starts in [0, 1]
        // stays there.
        effect.setParameterValue(i, v > 0.5f ? v - 0.05f : v + 0.05f);
    }
}
} // namespace

TEST_P(EffectConformance, FreshEffectHasNoRateAndOutOfRangeIndexesReadZero)
{
    const auto& c = GetParam();
    auto effect = c.create();
    EXPECT_EQ(effect->sampleRate, 0.0f);
    // Indexes below zero, at the count and at INT_MIN all read 0 instead of any stored value.
    EXPECT_EQ(effect->getParameterValue(-1), 0.0f);
    EXPECT_EQ(effect->getParameterValue(c.numParameters), 0.0f);
    EXPECT_EQ(effect->getParameterValue(std::numeric_limits<int>::min()), 0.0f);

    std::vector<float> before;
    for (int i = 0; i < c.numParameters; ++i)
        before.push_back(effect->getParameterValue(i));

    // Writes to indexes out of range must change nothing; the snapshot in before catches a write
    // that lands on a real parameter.
    effect->setParameterValue(-1, 0.3f);
    effect->setParameterValue(c.numParameters, 0.3f);
    effect->setParameterValue(std::numeric_limits<int>::max(), 0.3f);

    for (int i = 0; i < c.numParameters; ++i)
        EXPECT_EQ(effect->getParameterValue(i), before[static_cast<size_t>(i)]) << "index " << i;
}

TEST_P(EffectConformance, SetParameterClampsOrStoresAsIs)
{
    const auto& c = GetParam();
    auto effect = c.create();
    for (int i = 0; i < c.numParameters; ++i)
    {
        effect->setParameterValue(i, 1.7f);
        // Clamping effects pin 1.7 to 1 and -3 to 0, while the others store both as given. 0.25
        // reads back exactly in every case.
        EXPECT_EQ(effect->getParameterValue(i), c.clampsValues ? 1.0f : 1.7f) << "index " << i;
        effect->setParameterValue(i, -3.0f);
        EXPECT_EQ(effect->getParameterValue(i), c.clampsValues ? 0.0f : -3.0f) << "index " << i;
        effect->setParameterValue(i, 0.25f);
        EXPECT_EQ(effect->getParameterValue(i), 0.25f) << "index " << i;
        if (c.clampsValues)
        {
            // A clamping effect turns NaN into 0, its lower bound.
            effect->setParameterValue(i, std::numeric_limits<float>::quiet_NaN());
            EXPECT_EQ(effect->getParameterValue(i), 0.0f) << "index " << i;
        }
    }
}

TEST_P(EffectConformance, InPlaceEqualsSeparateOutputs)
{
    const auto& c = GetParam();
    auto inPlace = prepared(c, 48000.0f);
    auto separate = prepared(c, 48000.0f);
    nudgeParameters(*inPlace, c.numParameters);
    nudgeParameters(*separate, c.numParameters);

    const int n = 4096;
    const auto left = testkit::whiteNoise(n, 0.8, 1);
    const auto right = testkit::whiteNoise(n, 0.8, 2);
    const auto side = testkit::whiteNoise(n, 0.5, 3);

    // The in-place run reads and writes l and r. The separate run writes outL and outR, and after
    // the loop its inputs l2 and r2 must still equal the originals.
    std::vector<double> l(left), r(right), sl(side), sr(side);
    std::vector<double> outL(n, 0.0), outR(n, 0.0);
    std::vector<double> l2(left), r2(right), sl2(side), sr2(side);

    // Sixteen blocks of 256 samples, so both instances get the same calls with state carried from
    // block to block.
    for (int offset = 0; offset < n; offset += 256)
    {
        double* in1[4] = { l.data() + offset, r.data() + offset, sl.data() + offset, sr.data() + offset };
        double* out1[2] = { l.data() + offset, r.data() + offset };
        inPlace->processDoubleBlock(in1, out1, 256);

        double* in2[4] = { l2.data() + offset, r2.data() + offset, sl2.data() + offset, sr2.data() + offset };
        double* out2[2] = { outL.data() + offset, outR.data() + offset };
        separate->processDoubleBlock(in2, out2, 256);
    }

    // Dither and noise seeds come from rand(), so two instances may differ by those alone;
    // the difference must stay at the noise floor, far below any processing difference.
    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR(l[static_cast<size_t>(i)], outL[static_cast<size_t>(i)], 1e-12) << "sample " << i;
        ASSERT_NEAR(r[static_cast<size_t>(i)], outR[static_cast<size_t>(i)], 1e-12) << "sample " << i;
    }
    EXPECT_EQ(l2, left);
    EXPECT_EQ(r2, right);
}

TEST_P(EffectConformance, NonPositiveCountsLeaveOutputsUntouched)
{
    const auto& c = GetParam();
    auto effect = prepared(c, 48000.0f);
    // Zero and negative counts must return before writing anything, so the 7.0 sentinel stays in
    // every output slot on both paths.
    for (int count : { 0, -1, -512 })
    {
        std::vector<double> in(8, 0.5), out(8, 7.0);
        double* inputs[4] = { in.data(), in.data(), in.data(), in.data() };
        double* outputs[2] = { out.data(), out.data() };
        effect->processDoubleBlock(inputs, outputs, count);
        EXPECT_EQ(out, std::vector<double>(8, 7.0)) << "count " << count;

        std::vector<float> fin(8, 0.5f), fout(8, 7.0f);
        float* finputs[4] = { fin.data(), fin.data(), fin.data(), fin.data() };
        float* foutputs[2] = { fout.data(), fout.data() };
        effect->processFloatBlock(finputs, foutputs, count);
        EXPECT_EQ(fout, std::vector<float>(8, 7.0f)) << "count " << count;
    }
}

TEST_P(EffectConformance, FloatAndDoublePathsAgree)
{
    const auto& c = GetParam();
    auto asFloat = prepared(c, 48000.0f);
    auto asDouble = prepared(c, 48000.0f);
    nudgeParameters(*asFloat, c.numParameters);
    nudgeParameters(*asDouble, c.numParameters);

    auto fl = testkit::whiteNoise(8192, 0.5, 11), fr = testkit::whiteNoise(8192, 0.5, 12);
    // Float inputs are what a float host delivers: compare both paths on the same samples.
    for (auto* signal : { &fl, &fr })
        for (auto& x : *signal)
            x = static_cast<double>(static_cast<float>(x));
    auto dl = fl, dr = fr;

    // Both paths run in blocks of 512 on the same rounded samples. Any difference beyond the
    // case's tolerance comes from processing precision, not from the input.
    testkit::runEffect<float>(*asFloat, fl, fr, 512);
    testkit::runEffect<double>(*asDouble, dl, dr, 512);

    double worst = 0.0;
    for (size_t i = 0; i < fl.size(); ++i)
        worst = std::max({ worst, std::fabs(fl[i] - dl[i]), std::fabs(fr[i] - dr[i]) });
    EXPECT_LE(worst, c.floatDoubleTolerance);
}

TEST_P(EffectConformance, TextsAreNulTerminatedWithinTheirBuffer)
{
    const auto& c = GetParam();
    auto effect = c.create();

    // The buffer is 32 characters followed by guard bytes that no text may touch.
    char buffer[kEffectTextSize + 8];
    auto fill = [&] { std::memset(buffer, 'x', sizeof(buffer)); };
    auto checkText = [&](const char* what, int index) {
        // A NUL anywhere in the first kEffectTextSize bytes proves the text ends inside its
        // buffer.
        EXPECT_NE(std::memchr(buffer, '\0', kEffectTextSize), nullptr) << what << " " << index;
        for (size_t i = kEffectTextSize; i < sizeof(buffer); ++i)
            EXPECT_EQ(buffer[i], 'x') << what << " " << index << " wrote past its buffer";
    };

    fill();
    EXPECT_TRUE(effect->copyEffectName(buffer));
    EXPECT_STREQ(buffer, c.effectName.c_str());
    // Past the name's terminator, an effect that pads must leave NULs, and one that does not must
    // leave the 'x' fill.
    for (size_t i = c.effectName.size() + 1; i < kEffectTextSize; ++i)
    {
        if (c.padsEffectName)
            EXPECT_EQ(buffer[i], '\0') << "name is not NUL-padded at " << i;
        else
            EXPECT_EQ(buffer[i], 'x') << "name wrote past its terminator at " << i;
    }

    // Every effect must report reservedFlagD true, while reservedFlagE varies by case.
    EXPECT_TRUE(effect->reservedFlagD());
    EXPECT_EQ(effect->reservedFlagE(), c.reservedFlagE);

    for (int i = 0; i < c.numParameters; ++i)
    {
        fill();
        effect->copyParameterName(i, buffer);
        checkText("name", i);
        EXPECT_GT(std::strlen(buffer), 0u) << "parameter " << i << " has no name";
        fill();
        effect->copyParameterUnit(i, buffer);
        checkText("unit", i);
        fill();
        effect->formatParameterValue(i, buffer);
        checkText("value", i);
    }
}

TEST_P(EffectConformance, DefaultTextParsesBackToTheSameText)
{
    const auto& c = GetParam();
    auto effect = c.create();
    for (int i = 0; i < c.numParameters; ++i)
    {
        if (! effect->canParseParameterText(i))
            continue;

        char text[kEffectTextSize];
        effect->formatParameterValue(i, text);
        // A word ("Off", "Auto") has no numeric form to read back, even where the parameter
        // accepts typed numbers.
        float number = 0.0f;
        if (! tryParseFloat(text, number))
            continue;
        // -123 is a sentinel. The round trip requires that parsing the formatted text, setting the
        // result and formatting again gives the same text, so a text of 4.30 must come back as
        // 4.30.
        float value = -123.0f;
        ASSERT_TRUE(effect->parseParameterText(i, text, value)) << "parameter " << i << " text '" << text << "'";
        effect->setParameterValue(i, value);

        char again[kEffectTextSize];
        effect->formatParameterValue(i, again);
        EXPECT_STREQ(again, text) << "parameter " << i;
    }

    // Text with no number must fail for every parameter, including those for which
    // canParseParameterText is false, and must leave the output at 0.625.
    float untouched = 0.625f;
    for (int i = 0; i < c.numParameters; ++i)
    {
        EXPECT_FALSE(effect->parseParameterText(i, "no number", untouched)) << "parameter " << i;
        EXPECT_EQ(untouched, 0.625f);
    }
}
