#include "QuorvelGlue.h"

#include "EffectConformance.h"
#include "EffectText.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using fx::QuorvelGlue::QuorvelGlue;
using testkit::Signal;

namespace
{
constexpr double kRate = 48000.0;

// Parameter values outside 0..1 extend the mappings, which lets a measurement remove the
// ballistics from the picture: an attack of 1000^-4 x 0.03 ms follows every rise at once, and
// the slowest manual release (about 1.17 s) barely moves between two peaks of a test tone.
constexpr float kInstantAttack = -4.0f;
constexpr float kSlowRelease = 0.89f;

using Settings = std::vector<std::pair<int, float>>;

std::unique_ptr<QuorvelGlue> makeGlue(const Settings& settings, float rate = static_cast<float>(kRate))
{
    auto glue = std::make_unique<QuorvelGlue>();
    glue->sampleRate = rate;
    for (const auto& [index, value] : settings)
        glue->setParameterValue(index, value);
    return glue;
}

Signal constant(int n, double value) { return Signal(static_cast<size_t>(n), value); }

// A tone at half the sample rate: its magnitude is the same on every sample, and a
// first-order high-pass passes it with a constant gain once its state has settled, so the
// detector sees a steady level without any ripple.
Signal nyquistTone(int n, int from, int to, double amplitude)
{
    Signal s(static_cast<size_t>(n), 0.0);
    for (int i = from; i < std::min(to, n); ++i)
        s[static_cast<size_t>(i)] = (i % 2 == 0) ? amplitude : -amplitude;
    return s;
}

// The reduction applied on each sample, read off the output: at full wet and no makeup the
// output is g·x, so g = y / x wherever the input is not tiny.
std::vector<double> appliedReductionDb(const Signal& input, const Signal& output)
{
    std::vector<double> r(input.size(), 0.0);
    for (size_t i = 0; i < input.size(); ++i)
        r[i] = -20.0 * std::log10(output[i] / input[i]);
    return r;
}

// Runs the effect listening to `side` on its side chain with a steady 0.5 on the main input,
// and returns the reduction per sample.
std::vector<double> reductionUnderSideChain(QuorvelGlue& glue, const Signal& side)
{
    glue.setParameterValue(QuorvelGlue::sideChain, 1.0f);
    const Signal input = constant(static_cast<int>(side.size()), 0.5);
    Signal left = input, right = input;
    testkit::runEffect<double>(glue, left, right, 512, &side, &side);
    return appliedReductionDb(input, left);
}

// The detector's high-pass, y[n] = x[n] - s[n], s[n+1] = s[n] + (1 - c)(x[n] - s[n]), has the
// transfer function (1 - z^-1) / (1 - c z^-1) with c = exp(-2 pi fc / fs).
std::complex<double> highPassResponse(double frequency, double corner, double rate)
{
    const double c = std::exp(-2.0 * testkit::kPi * corner / rate);
    const std::complex<double> zInv = std::polar(1.0, -2.0 * testkit::kPi * frequency / rate);
    return (1.0 - zInv) / (1.0 - c * zInv);
}

// Programme material for comparisons between instances. The phases keep every sample away from
// zero, where each instance would put its own noise floor.
Signal twoTones(double low, double high, int n)
{
    Signal x = testkit::sine(low, kRate, n, 0.5, 0.3);
    const Signal y = testkit::sine(high, kRate, n, 0.3, 1.1);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += y[i];
    return x;
}

double cornerOf(float v) { return std::pow(25.0, static_cast<double>(v)) * 20.0; }

double maxOver(const std::vector<double>& x, size_t from, size_t to)
{
    return *std::max_element(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
}

// Reads a fraction of a sampled curve at a fractional sample count by linear interpolation.
double atFractionalCount(const std::vector<double>& curve, size_t start, double count)
{
    const auto whole = static_cast<size_t>(std::floor(count));
    const double t = count - static_cast<double>(whole);
    // After k samples of a change the envelope has moved k times: the k-th output is index start + k - 1.
    const double a = curve[start + whole - 1];
    const double b = curve[start + whole];
    return a + t * (b - a);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Glue, EffectConformance,
                         ::testing::Values(ConformanceCase { "QuorvelGlue", [] { return std::make_unique<QuorvelGlue>(); },
                                                             QuorvelGlue::numParameters, false, false, {}, 1e-7 }));

// The static curve, measured through the effect on steady 1 kHz sines whose high-passed peak is
// the stated detector level and falls on a sample. With an instant attack the envelope meets
// the target on every peak, so the largest reduction is the static curve itself; the fastest
// manual release lets the onset's filter transient fade before the measurement window.
TEST(QuorvelGlue, StaticCurveFollowsTheSoftKneeFormula)
{
    struct Case
    {
        const char* name;
        float thresholdValue;
        float ratioValue;
        float rangeValue;
        double levelDb;
        double expectedDb;
    };
    // Textbook soft knee, width W = 6 dB: below T - W/2 nothing, inside the knee
    // (1 - 1/R)(x - T + W/2)^2 / (2W), above it (x - T)(1 - 1/R).
    const Case cases[] = {
        { "2:1 below the knee", 0.5f, 0.0f, 1.0f, -23.0, 0.0 },
        { "2:1 lower half of the knee", 0.5f, 0.0f, 1.0f, -21.5, 0.09375 },
        { "2:1 at the threshold", 0.5f, 0.0f, 1.0f, -20.0, 0.375 },
        { "2:1 upper half of the knee", 0.5f, 0.0f, 1.0f, -18.5, 0.84375 },
        { "2:1 top of the knee", 0.5f, 0.0f, 1.0f, -17.0, 1.5 },
        { "2:1 straight part", 0.5f, 0.0f, 1.0f, -10.0, 5.0 },
        { "4:1 at the threshold", 0.5f, 0.5f, 1.0f, -20.0, 0.5625 },
        { "4:1 straight part", 0.5f, 0.5f, 1.0f, -10.0, 7.5 },
        { "10:1 straight part", 0.5f, 1.0f, 1.0f, -10.0, 9.0 },
        { "10:1 capped by a 6 dB range", 0.5f, 1.0f, 0.1f, 0.0, 6.0 },
        { "no range, no reduction", 0.5f, 1.0f, 0.0f, 0.0, 0.0 },
        { "threshold -10 dB", 0.75f, 0.0f, 1.0f, 0.0, 5.0 },
        { "threshold -40 dB, 4:1", 0.0f, 0.5f, 1.0f, -6.0, 25.5 },
    };

    const double frequency = 1000.0;  // 48 samples a cycle
    const std::complex<double> h = highPassResponse(frequency, cornerOf(0.2f), kRate);
    const int n = 48000;

    for (const auto& c : cases)
    {
        auto glue = makeGlue({ { QuorvelGlue::threshold, c.thresholdValue },
                               { QuorvelGlue::ratio, c.ratioValue },
                               { QuorvelGlue::range, c.rangeValue },
                               { QuorvelGlue::attack, kInstantAttack },
                               { QuorvelGlue::release, 0.0f } });
        // Amplitude and phase chosen so the high-passed tone peaks at exactly the level on a sample.
        const double amplitude = testkit::fromDb(c.levelDb) / std::abs(h);
        const Signal input = testkit::sine(frequency, kRate, n, amplitude, testkit::kPi / 2.0 - std::arg(h));
        Signal left = input, right = input;
        testkit::runEffect<double>(*glue, left, right, 512);

        double largest = 0.0;
        for (size_t i = 3 * n / 4; i < static_cast<size_t>(n); ++i)
            if (std::fabs(input[i]) > 0.2 * amplitude)
                largest = std::max(largest, -20.0 * std::log10(left[i] / input[i]));
        EXPECT_NEAR(largest, c.expectedDb, 1e-6) << c.name;
        EXPECT_EQ(left, right) << c.name;
    }
}

TEST(QuorvelGlue, AttackReachesTwoThirdsOfAStepInItsTimeConstant)
{
    for (float attackValue : { 0.3f, 0.6f, 1.0f })
    {
        const double tau = std::pow(1000.0, static_cast<double>(attackValue)) * 0.03e-3;
        const int start = 256;
        const int n = start + static_cast<int>(20.0 * tau * kRate) + 2048;
        auto glue = makeGlue({ { QuorvelGlue::attack, attackValue } });
        const auto reduction = reductionUnderSideChain(*glue, nyquistTone(n, start, n, 1.0));

        EXPECT_EQ(reduction[start - 1], 0.0);
        const double settled = reduction.back();
        EXPECT_NEAR(settled, 10.0, 0.05);  // 0 dB against -20 dB at 2:1
        const double reached = atFractionalCount(reduction, start, tau * kRate) / settled;
        EXPECT_NEAR(reached, 1.0 - std::exp(-1.0), 0.002) << "attack value " << attackValue;
    }
}

TEST(QuorvelGlue, ReleaseFallsTwoThirdsOfTheWayInItsTimeConstant)
{
    for (float releaseValue : { 0.0f, 0.45f, 0.8f })
    {
        const double tau = std::pow(12.0, static_cast<double>(releaseValue) / 0.9) * 0.1;
        const int stop = 9600;
        const int n = stop + static_cast<int>(3.0 * tau * kRate);
        auto glue = makeGlue({ { QuorvelGlue::release, releaseValue } });
        const auto reduction = reductionUnderSideChain(*glue, nyquistTone(n, 0, stop, 1.0));

        const double held = reduction[stop - 1];
        EXPECT_NEAR(held, 10.0, 0.05);
        const double fallen = 1.0 - atFractionalCount(reduction, stop, tau * kRate) / held;
        EXPECT_NEAR(fallen, 1.0 - std::exp(-1.0), 0.002) << "release value " << releaseValue;
    }
}

// Under automatic release a short burst lets go with the fast 30 ms envelope, while a long
// stretch of reduction charges the slow envelope (2 s), which then holds the reduction and
// falls with 0.4 s. The meter shows the main envelope only.
TEST(QuorvelGlue, AutomaticReleaseDependsOnHowLongTheReductionLasted)
{
    struct Case
    {
        const char* name;
        double holdSeconds;
        double releaseTau;
        double expectedRemaining;
    };
    const Case cases[] = {
        { "short burst", 0.02, 0.03, std::exp(-1.0) },
        { "long programme", 12.0, 0.4, (1.0 - std::exp(-12.0 / 2.0)) * std::exp(-1.0) },
    };

    for (const auto& c : cases)
    {
        const int stop = static_cast<int>(c.holdSeconds * kRate);
        const int afterTau = static_cast<int>(std::lround(c.releaseTau * kRate));
        const int n = stop + afterTau;
        auto glue = makeGlue({ { QuorvelGlue::release, 0.95f } });
        const auto reduction = reductionUnderSideChain(*glue, nyquistTone(n, 0, stop, 1.0));

        const double held = reduction[stop - 1];
        EXPECT_NEAR(held, 10.0, 0.05) << c.name;
        EXPECT_NEAR(reduction[static_cast<size_t>(n - 1)] / held, c.expectedRemaining, 0.002) << c.name;

        const double meter = glue->gainReductionDb.load();
        EXPECT_NEAR(meter / held, std::exp(-c.releaseTau / 0.03), 0.002) << c.name;
    }
}

// The detector's high-pass, measured through the gain computer: a side-chain sine far above a
// -40 dB threshold at 2:1 gives a reduction of half its overshoot, which reads the detector
// level back. It must follow the first-order response, -3 dB at the corner.
TEST(QuorvelGlue, DetectorHighPassIsFirstOrderWithItsCornerAtMinusThreeDb)
{
    struct Case
    {
        float cornerValue;
        double frequencyOverCorner;
    };
    const Case cases[] = {
        { 0.0f, 1.0 }, { 0.2f, 1.0 }, { 0.5f, 1.0 }, { 1.0f, 1.0 },
        { 0.2f, 0.5 }, { 0.2f, 2.0 }, { 0.2f, 8.0 }, { 1.0f, 0.5 },
    };

    const int n = 96000;
    const size_t from = 48000;
    for (const auto& c : cases)
    {
        const double corner = cornerOf(c.cornerValue);
        const double frequency = corner * c.frequencyOverCorner;
        auto glue = makeGlue({ { QuorvelGlue::threshold, 0.0f },
                               { QuorvelGlue::sideChainHighPass, c.cornerValue },
                               { QuorvelGlue::attack, kInstantAttack },
                               { QuorvelGlue::release, kSlowRelease } });
        const auto reduction = reductionUnderSideChain(*glue, testkit::sine(frequency, kRate, n));
        const double measuredDb = -40.0 + 2.0 * maxOver(reduction, from, static_cast<size_t>(n));

        // The settled tone is |H| sin(w n + arg H); its largest sample in the window is the
        // detector's peak.
        const std::complex<double> h = highPassResponse(frequency, corner, kRate);
        double largestSine = 0.0;
        for (size_t i = from; i < static_cast<size_t>(n); ++i)
            largestSine = std::max(largestSine, std::fabs(std::sin(2.0 * testkit::kPi * frequency / kRate
                                                                   * static_cast<double>(i) + std::arg(h))));
        EXPECT_NEAR(measuredDb, testkit::toDb(std::abs(h) * largestSine), 1e-3)
            << "corner " << corner << " Hz, tone " << frequency << " Hz";

        // The analogue first-order prototype is -3.01 dB at its corner; the discrete filter
        // drifts from it as the corner rises towards the sample rate.
        if (c.frequencyOverCorner == 1.0)
        {
            EXPECT_NEAR(measuredDb, -3.0103, corner <= 100.0 ? 0.06 : 0.3) << "corner " << corner << " Hz";
        }
    }
}

TEST(QuorvelGlue, SilenceGivesOnlyTheNoiseFloorAndNoReduction)
{
    for (float side : { 0.0f, 1.0f })
    {
        for (bool asFloat : { false, true })
        {
            auto glue = makeGlue({ { QuorvelGlue::sideChain, side } });
            Signal left = testkit::silence(48000), right = left;
            if (asFloat)
                testkit::runEffect<float>(*glue, left, right, 512);
            else
                testkit::runEffect<double>(*glue, left, right, 512);

            for (const auto* channel : { &left, &right })
                for (double y : *channel)
                {
                    ASSERT_GT(y, 0.0) << "the output never stays at exact zero";
                    ASSERT_LE(y, 5.1e-8);
                }
            EXPECT_GT(testkit::rms(left), 1e-8);
            EXPECT_EQ(glue->gainReductionDb.load(), 0.0);
        }
    }
}

// Float output = the double result plus dither scaled to the sample's own exponent, then
// rounded to float. Both paths compute in double, so they differ by no more than that.
TEST(QuorvelGlue, FloatAndDoubleAgreeWithinTheDitherBound)
{
    const Settings settings = { { QuorvelGlue::threshold, 0.3f }, { QuorvelGlue::ratio, 0.5f },
                                { QuorvelGlue::makeup, 1.0f },    { QuorvelGlue::dryWet, 0.7f },
                                { QuorvelGlue::attack, 0.1f },    { QuorvelGlue::release, 0.2f } };
    for (float clip : { 0.0f, 1.0f })
    {
        auto asFloat = makeGlue(settings);
        auto asDouble = makeGlue(settings);
        asFloat->setParameterValue(QuorvelGlue::softClip, clip);
        asDouble->setParameterValue(QuorvelGlue::softClip, clip);

        Signal fl = testkit::whiteNoise(48000, 0.5, 5), fr = testkit::whiteNoise(48000, 0.5, 6);
        for (auto* s : { &fl, &fr })
            for (double& x : *s)
                x = static_cast<double>(static_cast<float>(x));
        Signal dl = fl, dr = fr;
        testkit::runEffect<float>(*asFloat, fl, fr, 512);
        testkit::runEffect<double>(*asDouble, dl, dr, 512);

        double largestOutput = 0.0;
        for (size_t i = 0; i < fl.size(); ++i)
        {
            for (auto [f, d] : { std::pair { fl[i], dl[i] }, std::pair { fr[i], dr[i] } })
            {
                int e = 0;
                std::frexp(static_cast<double>(static_cast<float>(d)), &e);
                const double dither = 2147483648.0 * 5.5e-36 * std::ldexp(1.0, e + 62);
                const double halfUlp = std::ldexp(1.0, e - 25);
                ASSERT_LE(std::fabs(f - d), (dither + halfUlp) * 1.0001) << "sample " << i;
                largestOutput = std::max(largestOutput, std::fabs(d));
            }
        }
        if (clip == 0.0f)
        {
            EXPECT_GT(largestOutput, 1.0) << "the comparison should cover more than one exponent";
        }
    }
}

// The dither is centred: averaged over many samples, the float output of a steady value lands
// on that value to a small fraction of a float step, where plain rounding or a one-sided
// dither would sit up to a whole step away.
TEST(QuorvelGlue, FloatDitherIsCentred)
{
    for (double level : { 0.3, 0.7, 0.123456 })
    {
        const Settings settings = { { QuorvelGlue::range, 0.0f }, { QuorvelGlue::makeup, 0.1f } };
        auto asFloat = makeGlue(settings);
        auto asDouble = makeGlue(settings);
        const double x = static_cast<double>(static_cast<float>(level));
        Signal fl = constant(96000, x), fr = fl, dl = fl, dr = fl;
        testkit::runEffect<float>(*asFloat, fl, fr, 512);
        testkit::runEffect<double>(*asDouble, dl, dr, 512);

        const double exact = dl.back();
        ASSERT_EQ(dl.front(), exact);
        int e = 0;
        std::frexp(static_cast<double>(static_cast<float>(exact)), &e);
        const double step = std::ldexp(1.0, e - 24);
        double sum = 0.0;
        for (double y : fl)
            sum += y - exact;
        EXPECT_LT(std::fabs(sum / static_cast<double>(fl.size()) / step), 0.1) << "level " << level;
    }
}

// Makeup acts on the compressed part only; the dry part is the input itself. The reduction is
// pinned to exactly 6 dB by the range, with a side chain far above the threshold.
TEST(QuorvelGlue, MakeupAppliesToTheWetPartOfTheMixOnly)
{
    struct Case
    {
        float mix;
        float makeupValue;
    };
    const Case cases[] = { { 1.0f, 0.0f }, { 1.0f, 0.25f }, { 0.0f, 1.0f }, { 0.5f, 0.25f }, { 0.5f, 0.0f }, { 0.25f, 0.5f } };
    // The range of 0.1 as the single-precision value the host sends: a hair above 6 dB.
    const double reduction = testkit::fromDb(-60.0 * static_cast<double>(0.1f));

    for (const auto& c : cases)
    {
        auto glue = makeGlue({ { QuorvelGlue::ratio, 1.0f }, { QuorvelGlue::range, 0.1f },
                               { QuorvelGlue::dryWet, c.mix }, { QuorvelGlue::makeup, c.makeupValue },
                               { QuorvelGlue::sideChain, 1.0f } });
        const int n = 9600;
        const Signal side = nyquistTone(n, 0, n, 1.0);
        const Signal input = testkit::sine(997.0, kRate, n, 0.25);
        Signal left = input, right = input;
        testkit::runEffect<double>(*glue, left, right, 512, &side, &side);

        const double makeupGain = testkit::fromDb(24.0 * static_cast<double>(c.makeupValue));
        const double expected = reduction * makeupGain * c.mix + (1.0 - c.mix);
        for (size_t i = n / 2; i < static_cast<size_t>(n); ++i)
        {
            if (std::fabs(input[i]) > 0.01)
            {
                ASSERT_NEAR(left[i] / input[i], expected, 1e-9) << "mix " << c.mix << " makeup " << c.makeupValue;
            }
        }
    }
}

// One detector for both channels: a loud left and a quiet right get the same gain, which keeps
// the stereo image where it was.
TEST(QuorvelGlue, DetectorIsLinkedAcrossTheChannels)
{
    const Signal loud = testkit::sine(440.0, kRate, 24000, 0.8);
    const Signal quiet = testkit::sine(3000.0, kRate, 24000, 0.01);
    for (bool loudOnLeft : { true, false })
    {
        auto glue = makeGlue({});
        const Signal& inLeft = loudOnLeft ? loud : quiet;
        const Signal& inRight = loudOnLeft ? quiet : loud;
        Signal left = inLeft, right = inRight;
        testkit::runEffect<double>(*glue, left, right, 256);

        double quietReduction = 0.0;
        for (size_t i = 100; i < left.size(); ++i)
        {
            if (std::fabs(loud[i]) < 0.01 || std::fabs(quiet[i]) < 1e-3)
                continue;
            ASSERT_NEAR(left[i] / inLeft[i], right[i] / inRight[i], 1e-12) << "sample " << i;
            quietReduction = std::max(quietReduction, -testkit::toDb(loudOnLeft ? right[i] / inRight[i] : left[i] / inLeft[i]));
        }
        EXPECT_GT(quietReduction, 5.0) << "the quiet channel is reduced by the loud one";
    }
}

// The soft clip keeps everything below 0.5 as it is and bends the rest smoothly towards full
// scale: continuous, monotonic, never steeper than the straight line, odd.
TEST(QuorvelGlue, SoftClipCurveIsContinuousAndMonotonic)
{
    const int n = 60000;  // an even count keeps exact zero (and the noise floor) off the ramp
    Signal ramp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ramp[static_cast<size_t>(i)] = -3.0 + 6.0 * i / (n - 1);

    auto glue = makeGlue({ { QuorvelGlue::softClip, 1.0f }, { QuorvelGlue::range, 0.0f } });
    Signal left = ramp, right = ramp;
    testkit::runEffect<double>(*glue, left, right, 512);

    for (size_t i = 0; i < left.size(); ++i)
    {
        if (std::fabs(ramp[i]) < 0.5)
        {
            ASSERT_EQ(left[i], ramp[i]) << "input " << ramp[i];
        }
        ASSERT_LT(std::fabs(left[i]), 1.0);
        ASSERT_NEAR(left[i], -left[left.size() - 1 - i], 1e-15) << "input " << ramp[i];
        if (i > 0)
        {
            const double rise = left[i] - left[i - 1];
            ASSERT_GE(rise, 0.0) << "input " << ramp[i];
            ASSERT_LE(rise, (ramp[i] - ramp[i - 1]) * (1.0 + 1e-9)) << "input " << ramp[i];
        }
    }

    // Around 0.5 the curve goes on upwards, where tanh of the value itself would fall to 0.4621.
    Signal probe = { 0.49, 0.5, 0.51, 0.55, 1.0, 4.0 }, probeRight = probe;
    testkit::runEffect<double>(*glue, probe, probeRight, 6);
    EXPECT_EQ(probe[0], 0.49);
    EXPECT_NEAR(probe[1], 0.5, 1e-15);
    EXPECT_GT(probe[2], 0.5);
    EXPECT_LT(probe[2], 0.51);
    EXPECT_TRUE(std::is_sorted(probe.begin(), probe.end()));
    EXPECT_GT(probe[5], 0.999);

    auto unclipped = makeGlue({ { QuorvelGlue::range, 0.0f } });
    Signal loud = { 1.5, -2.0 }, loudRight = loud;
    testkit::runEffect<double>(*unclipped, loud, loudRight, 2);
    EXPECT_EQ(loud, (Signal { 1.5, -2.0 }));
}

// A non-finite sample on the main input or the side chain is processed as silence: afterwards
// the effect carries on exactly as if it had received zeros there. So is a huge finite sample
// a double-precision host can send (beyond the largest float): the detector would otherwise
// take thousands of decibels of level and keep the bus compressed long after its release.
TEST(QuorvelGlue, NonFiniteInputIsProcessedAsSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double largest = std::numeric_limits<double>::max();
    for (float side : { 0.0f, 1.0f })
    {
        for (bool asFloat : { false, true })
        {
            const int n = 4096;
            const Signal music = testkit::whiteNoise(n, 0.7, 21);
            Signal bad = music, badSide = music, clean = music, cleanSide = music;
            // Where, what the main input gets, what the side chain gets.
            std::vector<std::tuple<size_t, double, double>> spoiled = { { 100, nan, inf }, { 101, -inf, nan },
                                                                         { 700, nan, inf }, { 2000, -inf, nan } };
            if (! asFloat)
                spoiled.insert(spoiled.end(), { { 1000, largest, -largest }, { 1001, -largest / 2, largest / 2 },
                                                { 1500, 1e300, -1e39 }, { 1501, -1e39, 1e300 } });
            for (const auto& [i, main, sideChain] : spoiled)
            {
                bad[i] = main;
                badSide[i] = sideChain;
                clean[i] = 0.0;
                cleanSide[i] = 0.0;
            }

            auto hit = makeGlue({ { QuorvelGlue::sideChain, side } });
            auto reference = makeGlue({ { QuorvelGlue::sideChain, side } });
            Signal hl = bad, hr = bad, rl = clean, rr = clean;
            if (asFloat)
            {
                testkit::runEffect<float>(*hit, hl, hr, 256, &badSide, &badSide);
                testkit::runEffect<float>(*reference, rl, rr, 256, &cleanSide, &cleanSide);
            }
            else
            {
                testkit::runEffect<double>(*hit, hl, hr, 256, &badSide, &badSide);
                testkit::runEffect<double>(*reference, rl, rr, 256, &cleanSide, &cleanSide);
            }

            EXPECT_TRUE(std::isfinite(hit->gainReductionDb.load()));
            EXPECT_NEAR(hit->gainReductionDb.load(), reference->gainReductionDb.load(), 1e-6);
            for (size_t i = 0; i < static_cast<size_t>(n); ++i)
            {
                ASSERT_TRUE(std::isfinite(hl[i]) && std::isfinite(hr[i])) << "sample " << i;
                // The replaced samples themselves come out as each instance's own noise floor.
                ASSERT_NEAR(hl[i], rl[i], 1e-6) << "sample " << i;
            }
        }
    }
}

// A non-finite parameter value (a restored chunk can carry one) is ignored and the last usable
// value stays: stored unclamped, a NaN range or an infinite threshold would otherwise turn the
// envelope into NaN for the life of the instance, which has no reset.
TEST(QuorvelGlue, NonFiniteParameterValuesAreIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Settings settings = { { QuorvelGlue::threshold, 0.3f }, { QuorvelGlue::range, 0.5f } };
    const int block = 2048;
    const Signal input = twoTones(60.0, 1500.0, 3 * block);

    for (int index = 0; index < QuorvelGlue::numParameters; ++index)
    {
        for (float bad : { nan, inf, -inf })
        {
            auto hit = makeGlue(settings);
            auto reference = makeGlue(settings);
            const float before = hit->getParameterValue(index);
            Signal hl = input, hr = input, rl = input, rr = input;
            for (int b = 0; b < 3; ++b)
            {
                // The middle block is the one the bad value arrives for.
                if (b == 1)
                    hit->setParameterValue(index, bad);
                double* hitIo[4] = { hl.data() + b * block, hr.data() + b * block, hl.data() + b * block,
                                     hr.data() + b * block };
                double* referenceIo[4] = { rl.data() + b * block, rr.data() + b * block, rl.data() + b * block,
                                           rr.data() + b * block };
                hit->processDoubleBlock(hitIo, hitIo, block);
                reference->processDoubleBlock(referenceIo, referenceIo, block);
            }
            EXPECT_EQ(hit->getParameterValue(index), before) << "index " << index << " value " << bad;
            EXPECT_TRUE(std::isfinite(hit->gainReductionDb.load())) << "index " << index;
            EXPECT_EQ(hit->gainReductionDb.load(), reference->gainReductionDb.load()) << "index " << index;
            EXPECT_EQ(hl, rl) << "index " << index << " value " << bad;
        }
    }
}

// Parameters are read once per block and every state carries over, so the block size the host
// chooses does not change the result.
TEST(QuorvelGlue, ResultDoesNotDependOnTheBlockSize)
{
    const Settings settings = { { QuorvelGlue::threshold, 0.3f }, { QuorvelGlue::release, 0.95f },
                                { QuorvelGlue::softClip, 1.0f }, { QuorvelGlue::makeup, 0.3f } };
    const Signal input = twoTones(60.0, 1500.0, 20000);
    Signal reference = input, referenceRight = input;
    auto whole = makeGlue(settings);
    testkit::runEffect<double>(*whole, reference, referenceRight, 4096);

    for (int blockSize : { 1, 37, 512 })
    {
        auto glue = makeGlue(settings);
        Signal left = input, right = input;
        testkit::runEffect<double>(*glue, left, right, blockSize);
        EXPECT_EQ(left, reference) << "block size " << blockSize;
        EXPECT_EQ(glue->gainReductionDb.load(), whole->gainReductionDb.load()) << "block size " << blockSize;
    }
}

TEST(QuorvelGlue, UnusableSampleRatesFallBackTo48kHz)
{
    const Signal input = twoTones(80.0, 2500.0, 9600);
    auto run = [&](float rate) {
        auto glue = makeGlue({ { QuorvelGlue::threshold, 0.2f } }, rate);
        Signal left = input, right = input;
        testkit::runEffect<double>(*glue, left, right, 512);
        return left;
    };
    const Signal at48k = run(48000.0f);
    EXPECT_EQ(run(0.0f), at48k);
    EXPECT_EQ(run(7999.0f), at48k);
    EXPECT_EQ(run(-44100.0f), at48k);
    EXPECT_NE(run(44100.0f), at48k);
}

TEST(QuorvelGlue, NamesUnitsAndValueTexts)
{
    QuorvelGlue glue;
    expectParameterTexts(glue, {
        { 0, "Threshold", "dB", "-20.0000" }, { 1, "Ratio", ":1", "  2.0000" },  { 2, "Attack", "ms", "  0.2383" },
        { 3, "Release", "s", "  0.3977" },    { 4, "Makeup", "dB", "  0.0000" }, { 5, "Range", "dB", " 60.0000" },
        { 6, "Dry/Wet", "", "  1.0000" },     { 7, "SideChn", "", "Off" },       { 8, "SC HPF", "Hz", " 38.0731" },
        { 9, "SoftClip", "", "Off" },
    });
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(glue.canParseParameterText(i)) << "index " << i;

    char text[kEffectTextSize];
    struct Shown
    {
        int index;
        float value;
        const char* text;
    };
    const Shown shown[] = {
        { 0, 0.0f, "-40.0000" },  { 0, 1.2f, "  8.0000" },   { 1, 0.329f, "  2.0000" }, { 1, 0.33f, "  4.0000" },
        { 1, 0.67f, " 10.0000" }, { 1, 1.5f, " 10.0000" },   { 2, 1.0f, " 30.0000" },   { 3, 0.0f, "  0.1000" },
        { 3, 0.9f, "Auto" },      { 4, 0.5f, " 12.0000" },   { 7, 0.5f, "On" },         { 8, 1.0f, "500.0000" },
        { 9, 0.49f, "Off" },      { 9, 0.5f, "On" },
    };
    for (const auto& s : shown)
    {
        glue.setParameterValue(s.index, s.value);
        glue.formatParameterValue(s.index, text);
        EXPECT_STREQ(text, s.text) << "index " << s.index << " value " << s.value;
    }

    std::memset(text, 'x', sizeof(text));
    glue.copyParameterName(10, text);
    glue.copyParameterUnit(-1, text);
    glue.formatParameterValue(10, text);
    EXPECT_EQ(text[0], 'x') << "nothing is written for an unknown index";
    EXPECT_FALSE(glue.canParseParameterText(10));
    EXPECT_FALSE(glue.canParseParameterText(-1));
}

TEST(QuorvelGlue, ParsedTextsInvertTheDisplayMappings)
{
    struct Case
    {
        int index;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        { 0, "-20 dB", 0.5f }, { 0, "8", 1.2f },      { 2, "30", 1.0f },   { 2, "0.03", 0.0f }, { 2, "-1", -1.0f },
        { 3, "1.2 s", 0.9f },  { 3, "0.1", 0.0f },    { 3, "0", 0.0f },    { 4, "12", 0.5f },   { 5, "30", 0.5f },
        { 6, "0.25", 0.25f },  { 7, "1", 1.0f },      { 8, "500", 1.0f },  { 8, "20", 0.0f },   { 9, "0", 0.0f },
    };
    QuorvelGlue glue;
    for (const auto& c : cases)
    {
        float value = -99.0f;
        ASSERT_TRUE(glue.parseParameterText(c.index, c.text, value)) << c.text;
        EXPECT_NEAR(value, c.expected, 1e-6f) << "index " << c.index << " text " << c.text;
    }

    // Shown values read back to the knob position that produced them.
    for (int index : { 0, 2, 3, 4, 5, 6, 8 })
    {
        for (float v : { 0.05f, 0.37f, 0.81f })
        {
            glue.setParameterValue(index, v);
            char text[kEffectTextSize];
            glue.formatParameterValue(index, text);
            float parsed = -1.0f;
            ASSERT_TRUE(glue.parseParameterText(index, text, parsed)) << text;
            EXPECT_NEAR(parsed, v, 2e-4f) << "index " << index << " text " << text;
        }
    }

    float untouched = 0.625f;
    EXPECT_FALSE(glue.parseParameterText(-1, "3", untouched));
    EXPECT_FALSE(glue.parseParameterText(10, "3", untouched));
    EXPECT_FALSE(glue.parseParameterText(0, "dB", untouched));
    EXPECT_EQ(untouched, 0.625f);
}

// A typed ratio selects the band of the nearest of the three ratios, so every ratio's own text
// reads back to that ratio.
TEST(QuorvelGlue, TypedRatioSelectsThatRatiosBand)
{
    struct Case
    {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        { "2", "  2.0000" },  { "  2.0000", "  2.0000" }, { "1", "  2.0000" },   { "2.5", "  2.0000" },
        { "3", "  4.0000" },  { "4:1", "  4.0000" },      { "6", "  4.0000" },   { "7", " 10.0000" },
        { "10", " 10.0000" }, { " 10.0000", " 10.0000" }, { "50", " 10.0000" },
    };
    QuorvelGlue glue;
    for (const auto& c : cases)
    {
        float value = -1.0f;
        ASSERT_TRUE(glue.parseParameterText(QuorvelGlue::ratio, c.typed, value)) << c.typed;
        glue.setParameterValue(QuorvelGlue::ratio, value);
        char text[kEffectTextSize];
        glue.formatParameterValue(QuorvelGlue::ratio, text);
        EXPECT_STREQ(text, c.shown) << "typed " << c.typed;
    }
}
