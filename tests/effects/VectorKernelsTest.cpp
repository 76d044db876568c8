#include "VectorKernels.h"

#include "Biquad.h"
#include "BiquadDesign.h"
#include "TruePeakFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using fx::simd::InstructionSet;
using fx::simd::KernelTable;

namespace
{
// Distance in units in the last place between two finite doubles of the same sign.
double ulpDistance(double a, double b)
{
    if (a == b)
        return 0.0;
    std::int64_t ia = 0, ib = 0;
    std::memcpy(&ia, &a, sizeof(a));
    std::memcpy(&ib, &b, sizeof(b));
    if ((ia < 0) != (ib < 0))
        return 1e30;
    return static_cast<double>(ia > ib ? ia - ib : ib - ia);
}

// Values spread evenly over [low, high] plus random ones, so both the structure of the range
// and the corners between its grid points are covered.
std::vector<double> sweep(double low, double high, int count, std::uint32_t seed)
{
    std::vector<double> x;
    for (int i = 0; i < count; ++i)
        x.push_back(low + (high - low) * i / (count - 1));
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(low, high);
    for (int i = 0; i < count; ++i)
        x.push_back(uniform(generator));
    return x;
}

// Logarithmically spread positive values over [low, high].
std::vector<double> logSweep(double low, double high, int count, std::uint32_t seed)
{
    std::vector<double> x = sweep(std::log(low), std::log(high), count, seed);
    for (double& v : x)
        v = std::exp(v);
    return x;
}

std::vector<const KernelTable*> availableSets()
{
    std::vector<const KernelTable*> sets;
    for (InstructionSet set : { InstructionSet::baseline, InstructionSet::avx2 })
        if (const KernelTable* table = fx::simd::kernelsFor(set))
            sets.push_back(table);
    return sets;
}

class VectorKernels : public ::testing::TestWithParam<InstructionSet>
{
protected:
    void SetUp() override
    {
        table = fx::simd::kernelsFor(GetParam());
        if (table == nullptr)
            GTEST_SKIP() << "this processor cannot run the set";
    }

    // Largest ulp distance of a kernel's results from the reference's over x. Odd lengths
    // exercise the padded last register.
    template <typename Kernel, typename Reference>
    double worstUlps(const std::vector<double>& x, Kernel kernel, Reference reference)
    {
        std::vector<double> y(x.size());
        kernel(x.data(), y.data(), static_cast<int>(x.size()));
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, ulpDistance(y[i], reference(x[i])));
        return worst;
    }

    const KernelTable* table = nullptr;
};
} // namespace

// The ranges are those the effects use: gains from -200 to +100 dB and curve exponents for
// exp, levels from the 1e-30 floors to far above full scale for the logarithm.
TEST_P(VectorKernels, ExponentialIsWithinOneUlpOfTheLibrary)
{
    const auto x = sweep(-700.0, 700.0, 20001, 1);
    EXPECT_LE(worstUlps(x, [&](const double* a, double* b, int n) { table->exponential(a, b, n, 1.0); },
                        [](double v) { return std::exp(v); }),
              1.0);
    const auto small = sweep(-2.0, 2.0, 20001, 2);
    EXPECT_LE(worstUlps(small, [&](const double* a, double* b, int n) { table->exponential(a, b, n, 1.0); },
                        [](double v) { return std::exp(v); }),
              1.0);
    // With a scale the product is rounded first, as the effects' own exp(c x) always was.
    const double scale = -0.11512925464970228;
    EXPECT_LE(worstUlps(sweep(-100.0, 200.0, 20001, 3),
                        [&](const double* a, double* b, int n) { table->exponential(a, b, n, scale); },
                        [&](double v) { return std::exp(scale * v); }),
              1.0);
    // Far below the smallest normal the result flushes to zero instead of overflowing.
    const double deep[] = { -800.0, -1e6, 0.0 };
    double out[3];
    table->exponential(deep, out, 3, 1.0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 1.0);
}

// 20 log10 x: the logarithm itself is within one ulp; the conversion to decibels adds one
// rounding, so the measured bound against 20 * log10(x) is 2 ulps (values near 0 dB, where the
// result is tiny, are compared in absolute terms instead).
TEST_P(VectorKernels, DecibelsAgreeWithTheLibrary)
{
    const auto x = logSweep(1e-30, 1e30, 20001, 4);
    std::vector<double> y(x.size());
    table->decibels(x.data(), y.data(), static_cast<int>(x.size()));
    double worst = 0.0, worstAbsolute = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double want = 20.0 * std::log10(x[i]);
        if (std::fabs(want) > 1.0)
            worst = std::max(worst, ulpDistance(y[i], want));
        else
            worstAbsolute = std::max(worstAbsolute, std::fabs(y[i] - want));
    }
    EXPECT_LE(worst, 2.0);
    EXPECT_LE(worstAbsolute, 4.0 * 1.1102230246251565e-16);

    const double exact[] = { 1.0, 10.0, 0.1 };
    double out[3];
    table->decibels(exact, out, 3);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 20.0, 4e-15);
    EXPECT_NEAR(out[2], -20.0, 4e-15);
}

// The clipping curve over the inputs the charge effect feeds it (drive up to 500 on full-scale
// audio) and every exponent it uses, against the curve through the library's pow. The curve is
// exp of a product with a logarithm, so one ulp in the logarithm of a large value becomes many
// in the result: the former per-sample code (the library's exp and log in the same formula)
// measured up to 16 ulps from pow, and the kernels measure the same (relative 3.6e-15), never
// more than one ulp beyond that former code at any exponent.
TEST_P(VectorKernels, RoundedClipIsAsCloseToTheCurveAsTheLibraryFormula)
{
    const auto x = sweep(-600.0, 600.0, 20001, 5);
    auto small = logSweep(1e-13, 1.0, 2001, 6);
    std::vector<double> inputs = x;
    for (double v : small)
    {
        inputs.push_back(v);
        inputs.push_back(-v);
    }
    std::vector<double> y(inputs.size());
    for (double p : { 1.2, 2.0, 2.4, 3.89, 7.3 })
    {
        table->roundedClip(inputs.data(), y.data(), static_cast<int>(inputs.size()), p, 1.0 / p);
        double worst = 0.0, worstLibrary = 0.0;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const double v = inputs[i];
            const double magnitude = std::fabs(v);
            const double want = magnitude < 1e-12 ? v : v / std::pow(1.0 + std::pow(magnitude, p), 1.0 / p);
            const double library = magnitude < 1e-12
                                     ? v
                                     : v * std::exp(-(1.0 / p) * std::log(1.0 + std::exp(p * std::log(magnitude))));
            worst = std::max(worst, ulpDistance(y[i], want));
            worstLibrary = std::max(worstLibrary, ulpDistance(library, want));
        }
        EXPECT_LE(worst, 16.0) << "exponent " << p;
        EXPECT_LE(worst, worstLibrary + 1.0) << "exponent " << p;
    }
}

// The soft-knee law against the library's log10, exp and log1p, in absolute dB: its values
// reach some 100 dB, and near the knee's foot they fall towards 0, where a relative bound means
// nothing. Measured worst: about 3e-14 dB.
TEST_P(VectorKernels, SoftKneeReductionMatchesTheLibraryToBillionthsOfADecibel)
{
    auto levels = logSweep(1e-30, 1e3, 20001, 7);
    levels.push_back(0.0);
    std::vector<double> y(levels.size());
    const double cases[][3] = { { -20.0, 6.0, 0.9 }, { 10.0, 7.6, 1.09 }, { -63.9, 5.6, 0.855 } };
    for (const auto& c : cases)
    {
        table->softKneeReduction(levels.data(), y.data(), static_cast<int>(levels.size()), c[0], c[1], c[2]);
        double worst = 0.0;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            double u = (20.0 * std::log10(levels[i] + 1e-30) - c[0]) / c[1];
            if (u <= 30.0)
                u = std::log1p(std::exp(u));
            worst = std::max(worst, std::fabs(y[i] - c[1] * c[2] * u));
        }
        EXPECT_LE(worst, 1e-12) << "threshold " << c[0];
    }
}

// Each output of both channels against the direct polyphase sums in long double, for runs of
// every length up to 64 (so every split between whole registers and the tail occurs).
TEST_P(VectorKernels, TruePeaksMatchTheDirectSums)
{
    const auto& taps = fx::truePeakTaps();
    std::mt19937 generator(8);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double worst = 0.0;
    for (int n = 1; n <= 64; ++n)
    {
        std::vector<double> lines[2];
        for (auto& line : lines)
        {
            line.resize(static_cast<size_t>(23 + n));
            for (double& v : line)
                v = uniform(generator);
        }
        std::vector<double> peaks[2] = { std::vector<double>(static_cast<size_t>(n)),
                                         std::vector<double>(static_cast<size_t>(n)) };
        table->truePeaks(lines[0].data(), lines[1].data(), n, peaks[0].data(), peaks[1].data());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                long double want = 0.0L;
                for (int k = 0; k < fx::truePeakPhases; ++k)
                {
                    long double sum = 0.0L;
                    for (int j = 0; j < fx::truePeakTapsPerPhase; ++j)
                        sum += static_cast<long double>(taps[static_cast<size_t>(k)][static_cast<size_t>(j)])
                             * lines[c][static_cast<size_t>(i + 23 - j)];
                    want = std::max(want, std::fabs(sum));
                }
                worst = std::max(worst, std::fabs(peaks[c][static_cast<size_t>(i)] - static_cast<double>(want)));
            }
    }
    // 24 products of inputs within +-1 and taps summing to 1: a few ulps of the largest term.
    EXPECT_LE(worst, 1e-15);
}

// The interpolator folds each phase with its mirror (phase 3 with 0, phase 2 with 1), which is
// exact only if the mirror's taps are the same numbers in reverse order, bit for bit.
TEST(TruePeakTaps, MirroredPhasesAreEachOthersReverseAndEveryPhaseHasUnityGain)
{
    const auto& taps = fx::truePeakTaps();
    for (int k = 0; k < fx::truePeakPhases; ++k)
    {
        long double sum = 0.0L;
        for (int j = 0; j < fx::truePeakTapsPerPhase; ++j)
        {
            EXPECT_EQ(taps[static_cast<size_t>(k)][static_cast<size_t>(j)],
                      taps[static_cast<size_t>(fx::truePeakPhases - 1 - k)][static_cast<size_t>(fx::truePeakTapsPerPhase - 1 - j)])
                << "phase " << k << " tap " << j;
            sum += taps[static_cast<size_t>(k)][static_cast<size_t>(j)];
        }
        // Each tap divided by the phase's sum: a few ulps of rounding from exactly 1.
        EXPECT_NEAR(static_cast<double>(sum), 1.0, 4e-16) << "phase " << k;
    }
}

// The stereo cascade against the transposed direct form II in long double, with the chain's
// stage and tone sections and the charge effect's character sections (the 24 Hz high-pass has
// its poles closest to the unit circle, where rounding grows most), over runs of odd lengths so
// the states carry across calls, for every count of sections the kernel holds. Left and right
// run different signals through their own states. The high-pass sections turn each step's
// rounding into a slowly decaying error: measured worst 1.2e-12 of the reference's peak
// (baseline; 6.6e-13 with AVX2), about -240 dB.
TEST_P(VectorKernels, BiquadCascadeFollowsTheExactRecursion)
{
    constexpr double rate = 48000.0;
    Biquad designs[4];
    fx::cookbook::highPass(designs[0], 24.0, 0.5411961, rate);
    fx::cookbook::highPass(designs[1], 24.0, 1.30656296, rate);
    fx::cookbook::lowShelf(designs[2], 100.0, 0.707, -1.5, rate);
    fx::cookbook::peak(designs[3], 3000.0, 0.9, 6.0, rate);

    constexpr int length = 24000;
    std::mt19937 generator(9);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> input[2] = { std::vector<double>(length), std::vector<double>(length) };
    for (auto& channel : input)
        for (double& v : channel)
            v = uniform(generator);

    for (int count = 0; count <= 4; ++count)
    {
        Biquad sections[4] = { designs[0], designs[1], designs[2], designs[3] };
        Biquad* pointers[4] = { &sections[0], &sections[1], &sections[2], &sections[3] };
        std::vector<double> left = input[0], right = input[1];
        for (int start = 0, run = 1; start < length; start += run, run = run % 61 + 2)
            table->biquadCascade(pointers, count, left.data() + start, right.data() + start,
                                 std::min(run, length - start));

        double worst = 0.0, peak = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            long double z1[4] = {}, z2[4] = {};
            const std::vector<double>& got = c == 0 ? left : right;
            for (int i = 0; i < length; ++i)
            {
                long double x = input[c][static_cast<size_t>(i)];
                for (int k = 0; k < count; ++k)
                {
                    const Biquad& q = designs[k];
                    const long double y = q.b0 * x + z1[k];
                    z1[k] = q.b1 * x - q.a1 * y + z2[k];
                    z2[k] = q.b2 * x - q.a2 * y;
                    x = y;
                }
                worst = std::max(worst, static_cast<double>(std::fabs(got[static_cast<size_t>(i)] - x)));
                peak = std::max(peak, static_cast<double>(std::fabs(x)));
            }
        }
        EXPECT_LE(worst, 1.5e-12 * peak) << count << " sections";
        if (count == 0)
        {
            EXPECT_EQ(worst, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, VectorKernels, ::testing::Values(InstructionSet::baseline, InstructionSet::avx2),
                         [](const ::testing::TestParamInfo<InstructionSet>& setInfo) {
                             return std::string(setInfo.param == InstructionSet::avx2 ? "avx2" : "baseline");
                         });

// The two sets compute the same true peaks up to rounding, and the chosen set is one of them.
TEST(VectorKernelSets, BothSetsAgreeAndTheChoiceIsOneOfThem)
{
    const auto sets = availableSets();
    ASSERT_FALSE(sets.empty());
    const KernelTable& chosen = fx::simd::kernels();
    EXPECT_TRUE(std::find(sets.begin(), sets.end(), &chosen) != sets.end());
    if (sets.size() < 2)
        GTEST_SKIP() << "only the baseline runs here";

    std::mt19937 generator(9);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> line(23 + 64);
    for (double& v : line)
        v = uniform(generator);
    std::vector<double> a(64), b(64), unusedA(64), unusedB(64);
    sets[0]->truePeaks(line.data(), line.data(), 64, a.data(), unusedA.data());
    sets[1]->truePeaks(line.data(), line.data(), 64, b.data(), unusedB.data());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-15);
}
