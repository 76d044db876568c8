// Every effect decides through one rule what to do with the rate its owner writes: NaN,
// infinities, zero, negative, tiny and absurdly large rates all work as the effect's fallback
// rate, exactly, and the instance works normally once a usable rate arrives.

#include "EffectMath.h"
#include "QuorvelCharge.h"
#include "QuorvelClip.h"
#include "QuorvelEq.h"
#include "QuorvelGlue.h"
#include "QuorvelLimit.h"
#include "QuorvelUtility.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using testkit::Signal;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

struct EffectCase
{
    std::string name;
    // A fresh instance with settings under which the rate shapes the output.
    std::function<std::unique_ptr<EffectBase>()> make;
    float fallback;
    // The lowest usable rate: below it (and at or below 0) the fallback applies.
    float lowest;
};

std::vector<EffectCase> effectCases()
{
    using Charge = fx::QuorvelCharge::QuorvelCharge;
    using Clip = fx::QuorvelClip::QuorvelClip;
    using Limit = fx::QuorvelLimit::QuorvelLimit;
    using Glue = fx::QuorvelGlue::QuorvelGlue;
    using Utility = fx::QuorvelUtility::QuorvelUtility;
    using Eq = fx::QuorvelEq::QuorvelEq;
    namespace eq = fx::QuorvelEq;
    return {
        { "charge",
          [] {
              std::srand(5); // the same noise-floor states in every instance
              auto e = std::make_unique<Charge>();
              e->setParameterValue(Charge::compress, 0.7f);
              e->setParameterValue(Charge::character, 0.8f);
              e->setParameterValue(Charge::detectorHighPass, 0.5f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          44100.0f, std::numeric_limits<float>::denorm_min() },
        { "clip",
          [] {
              auto e = std::make_unique<Clip>();
              e->setParameterValue(Clip::input, 0.7f);
              e->setParameterValue(Clip::tilt, 0.9f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          48000.0f, 8000.0f },
        { "limit",
          [] {
              auto e = std::make_unique<Limit>();
              e->setParameterValue(Limit::gain, 0.5f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          48000.0f, 8000.0f },
        { "glue",
          [] {
              std::srand(5);
              auto e = std::make_unique<Glue>();
              e->setParameterValue(Glue::threshold, 0.3f);
              e->setParameterValue(Glue::sideChainHighPass, 0.8f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          48000.0f, 8000.0f },
        { "utility",
          [] {
              auto e = std::make_unique<Utility>();
              e->setParameterValue(Utility::dcFilter, 1.0f);
              e->setParameterValue(Utility::bassMono, 1.0f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          48000.0f, 8000.0f },
        { "eq",
          [] {
              auto e = std::make_unique<Eq>();
              e->setParameterValue(eq::parameterIndex(3, eq::gainField), 0.9f);
              e->setParameterValue(eq::parameterIndex(0, eq::onField), 1.0f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          48000.0f, 8000.0f },
    };
}

// Stereo programme through a fresh instance at `rate`, double precision, 256-sample blocks.
std::pair<Signal, Signal> render(const EffectCase& c, float rate, const Signal& left, const Signal& right)
{
    auto effect = c.make();
    effect->sampleRate = rate;
    Signal l = left, r = right;
    testkit::runEffect<double>(*effect, l, r, 256);
    return { l, r };
}

bool allFinite(const Signal& x)
{
    for (double v : x)
        if (! std::isfinite(v))
            return false;
    return true;
}
} // namespace

TEST(UnusableSampleRate, TheRuleItself)
{
    struct Case
    {
        float rate;
        double expected;
    };
    const Case cases[] = {
        { notANumber, 48000.0 },       { infinite, 48000.0 },     { -infinite, 48000.0 },      { 0.0f, 48000.0 },
        { -44100.0f, 48000.0 }, { 1e-30f, 48000.0 },  { 7999.0f, 48000.0 },   { 8000.0f, 8000.0 },
        { 44100.0f, 44100.0 },  { 768000.0f, 768000.0 }, { 3072000.0f, 3072000.0 }, { 3.1e6f, 48000.0 },
        { 1e30f, 48000.0 },     { std::numeric_limits<float>::max(), 48000.0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx::usableSampleRate(c.rate), c.expected) << "rate " << c.rate;

    // With a lowest rate of 0 (the charge effect) every finite positive rate up to the top is
    // used as given.
    EXPECT_EQ(fx::usableSampleRate(1e-30f, 0.0, 44100.0), static_cast<double>(1e-30f));
    EXPECT_EQ(fx::usableSampleRate(0.0f, 0.0, 44100.0), 44100.0);
    EXPECT_EQ(fx::usableSampleRate(notANumber, 0.0, 44100.0), 44100.0);
    EXPECT_EQ(fx::usableSampleRate(infinite, 0.0, 44100.0), 44100.0);
}

TEST(UnusableSampleRate, EveryEffectWorksAtItsFallbackAndRecovers)
{
    const Signal left = testkit::whiteNoise(3000, 0.5, 3);
    Signal right = testkit::sine(70.0, 48000.0, 3000, 0.6);
    for (size_t i = 0; i < right.size(); ++i)
        right[i] += 0.2 * left[(i * 7) % left.size()];

    for (const EffectCase& c : effectCases())
    {
        const auto atFallback = render(c, c.fallback, left, right);
        // The rate matters under these settings, so an equal output below is a real check.
        const auto atOther = render(c, 96000.0f, left, right);
        ASSERT_NE(atOther.first, atFallback.first) << c.name;

        std::vector<float> unusable = { notANumber, infinite, -infinite, 0.0f, -48000.0f, 1e30f, std::numeric_limits<float>::max() };
        if (c.lowest > 1.0f)
            unusable.insert(unusable.end(), { 1e-30f, 1.0f, 7999.0f });
        for (float rate : unusable)
        {
            const auto out = render(c, rate, left, right);
            EXPECT_EQ(out.first, atFallback.first) << c.name << " at rate " << rate;
            EXPECT_EQ(out.second, atFallback.second) << c.name << " at rate " << rate;
        }
    }
}

// Whatever rate an instance ran at (including the absurd positive rates the charge effect takes
// as given), its output stays finite, and once a usable rate arrives it passes programme at a
// sane level.
TEST(UnusableSampleRate, AfterAnyRateTheInstanceStillWorks)
{
    const Signal left = testkit::whiteNoise(2000, 0.5, 4);
    const Signal right = testkit::whiteNoise(2000, 0.5, 5);
    for (const EffectCase& c : effectCases())
        for (float rate : { notANumber, infinite, -infinite, 0.0f, -1.0f, 1e-30f, 1.0f, 7999.0f, 1e30f })
        {
            auto effect = c.make();
            effect->sampleRate = rate;
            Signal l = left, r = right;
            testkit::runEffect<double>(*effect, l, r, 256);
            EXPECT_TRUE(allFinite(l) && allFinite(r)) << c.name << " at rate " << rate;

            effect->sampleRate = 48000.0f;
            Signal l2 = left, r2 = right;
            testkit::runEffect<double>(*effect, l2, r2, 256);
            EXPECT_TRUE(allFinite(l2) && allFinite(r2)) << c.name << " after rate " << rate;
            EXPECT_GT(testkit::rms(l2, 1000), 0.01) << c.name << " after rate " << rate;
            EXPECT_LT(testkit::peak(l2, 1000), 4.0) << c.name << " after rate " << rate;
        }
}
