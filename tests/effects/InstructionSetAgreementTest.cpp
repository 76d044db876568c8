// The effects through the baseline and the AVX2 kernels agree to within rounding: the two sets
// evaluate the same formulas, the AVX2 one with fused multiply-adds and its own exp and log
// rounding, so outputs differ by a few ulps of the signal and nothing a listener could hear.

#include "QuorvelCharge.h"
#include "QuorvelClip.h"
#include "QuorvelGlue.h"
#include "QuorvelLimit.h"
#include "Signals.h"
#include "VectorKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using fx::simd::InstructionSet;
using testkit::Signal;

namespace
{
// Restores the set in use when a test ends, whatever it selected.
struct SetGuard
{
    InstructionSet original = fx::simd::kernels().instructionSet;
    ~SetGuard() { fx::simd::selectInstructionSet(original); }
};

struct Case
{
    std::string name;
    std::function<std::unique_ptr<EffectBase>()> make;
    // The bound the two sets are held to: the largest difference measured over this programme,
    // rounded up (all of them lie below -200 dBFS).
    double bound;
};

// Loud, dense programme: noise and a low tone, well into every effect's working range.
void programme(Signal& left, Signal& right)
{
    left = testkit::whiteNoise(48000, 0.7, 21);
    right = testkit::sine(55.0, 48000.0, 48000, 0.8);
    const Signal extra = testkit::whiteNoise(48000, 0.3, 22);
    for (size_t i = 0; i < right.size(); ++i)
        right[i] += extra[i];
}

std::pair<Signal, Signal> render(const Case& c, InstructionSet set)
{
    fx::simd::selectInstructionSet(set);
    auto effect = c.make();
    effect->sampleRate = 48000.0f;
    Signal left, right;
    programme(left, right);
    testkit::runEffect<double>(*effect, left, right, 512);
    return { left, right };
}

double largestDifference(const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}
} // namespace

TEST(InstructionSets, EffectsAgreeWithinRounding)
{
    if (fx::simd::kernelsFor(InstructionSet::avx2) == nullptr)
        GTEST_SKIP() << "this processor runs only the baseline";
    SetGuard guard;

    using Charge = fx::QuorvelCharge::QuorvelCharge;
    using Clip = fx::QuorvelClip::QuorvelClip;
    using Limit = fx::QuorvelLimit::QuorvelLimit;
    using Glue = fx::QuorvelGlue::QuorvelGlue;
    const Case cases[] = {
        { "charge",
          [] {
              std::srand(9);
              auto e = std::make_unique<Charge>();
              e->setParameterValue(Charge::compress, 0.8f);
              e->setParameterValue(Charge::saturation, 0.7f);
              e->setParameterValue(Charge::character, 0.6f);
              e->setParameterValue(Charge::stereoMode, 0.9f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          // Measured 1.24e-13: exp and log rounding through the curve at drive up to 500.
          2e-13 },
        { "clip",
          [] {
              auto e = std::make_unique<Clip>();
              e->setParameterValue(Clip::input, 0.75f);
              e->setParameterValue(Clip::tilt, 0.8f);
              e->setParameterValue(Clip::bias, 0.8f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          // Measured 4.1e-12: the anti-aliased curve divides differences of its
          // antiderivative by input spacings down to 1e-6, which magnifies rounding.
          5e-12 },
        { "limit",
          [] {
              auto e = std::make_unique<Limit>();
              e->setParameterValue(Limit::gain, 0.5f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          // Measured 1.6e-14.
          2e-14 },
        { "glue",
          [] {
              std::srand(9);
              auto e = std::make_unique<Glue>();
              e->setParameterValue(Glue::threshold, 0.2f);
              e->setParameterValue(Glue::ratio, 1.0f);
              e->setParameterValue(Glue::release, 1.0f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          // Measured 1.4e-17: only the gain's exponential differs.
          2e-17 },
    };
    for (const Case& c : cases)
    {
        const auto a = render(c, InstructionSet::baseline);
        const auto b = render(c, InstructionSet::avx2);
        const double worst = std::max(largestDifference(a.first, b.first), largestDifference(a.second, b.second));
        EXPECT_LE(worst, c.bound) << c.name;
        // Not the same bits: the comparison really ran both sets.
        EXPECT_NE(a.first, b.first) << c.name;
    }
}
