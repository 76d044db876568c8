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
#include <iterator>
#include <memory>
#include <string>
#include <utility>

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
          // Measured 1.56e-13: exp and log rounding through the curve at drive up to 500.
          2e-13 },
        { "clip",
          [] {
              auto e = std::make_unique<Clip>();
              e->setParameterValue(Clip::input, 0.75f);
              e->setParameterValue(Clip::tilt, 0.8f);
              e->setParameterValue(Clip::bias, 0.8f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          // Measured 4.0e-12: the anti-aliased curve divides differences of its
          // antiderivative by input spacings down to 1e-6, which magnifies rounding.
          5e-12 },
        { "limit",
          [] {
              auto e = std::make_unique<Limit>();
              e->setParameterValue(Limit::gain, 0.5f);
              return std::unique_ptr<EffectBase>(std::move(e));
          },
          // Measured 1.2e-14.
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

// The clipper's AVX2 copy carries its emphasis filters' history from call to call, and starts
// from the filters' own state after a redesign or a call through the baseline. Blocks that cut
// the sub-blocks anywhere (down to single frames), a tilt that moves (a redesign on every
// sub-block while it glides) and the set switched from block to block must all give the
// baseline's output within rounding.
TEST(InstructionSets, ClipAgreesWhileTheTiltMovesAndTheSetsAlternate)
{
    if (fx::simd::kernelsFor(InstructionSet::avx2) == nullptr)
        GTEST_SKIP() << "this processor runs only the baseline";
    SetGuard guard;

    enum class Sets
    {
        baseline,
        avx2,
        alternating
    };
    auto render = [](Sets sets) {
        fx::QuorvelClip::QuorvelClip clip;
        using Clip = fx::QuorvelClip::QuorvelClip;
        clip.sampleRate = 48000.0f;
        clip.setParameterValue(Clip::input, 0.75f);
        clip.setParameterValue(Clip::bias, 0.8f);
        Signal left, right;
        programme(left, right);
        const int sizes[] = { 1, 2, 3, 5, 31, 33, 64, 100, 509 };
        for (size_t start = 0, block = 0; start < left.size(); ++block)
        {
            if (block % 7 == 0)
                clip.setParameterValue(Clip::tilt, static_cast<float>(block / 7 % 5) / 4.0f);
            const bool avx2 = sets == Sets::avx2 || (sets == Sets::alternating && block % 2 == 1);
            fx::simd::selectInstructionSet(avx2 ? InstructionSet::avx2 : InstructionSet::baseline);
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(sizes[block % std::size(sizes)]),
                                                            left.size() - start));
            double* channels[2] = { left.data() + start, right.data() + start };
            clip.processDoubleBlock(channels, channels, n);
            start += static_cast<size_t>(n);
        }
        return std::make_pair(left, right);
    };

    const auto reference = render(Sets::baseline);
    for (const Sets sets : { Sets::avx2, Sets::alternating })
    {
        const auto out = render(sets);
        const double worst =
            std::max(largestDifference(out.first, reference.first), largestDifference(out.second, reference.second));
        // Measured 1.43e-11 for both: the rounding of the test above, magnified by the curve's
        // divided differences where the drive and the moving tilt bring neighbours close.
        EXPECT_LE(worst, 2e-11) << (sets == Sets::avx2 ? "avx2" : "alternating");
        EXPECT_NE(out.first, reference.first);
    }
}
