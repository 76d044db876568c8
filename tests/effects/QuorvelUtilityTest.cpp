/*
 * Checks a stereo utility effect end to end: gain, mute, polarity, routing, balance trims, width,
 * mid/side solo, a DC blocker and a bass-mono crossover that removes the low-passed side. Each
 * test builds fresh instances with makeUtility, which sets the rate and then the parameters before
 * any block runs, and feeds Stereo signals through run in float or double precision. Outputs are
 * compared with exact binary values, with filters written out here independently of the effect, or
 * bit for bit with a second instance given the input the first one should have seen. Reading the
 * first block designs the crossover, so rate and parameter changes matter only at block
 * boundaries.
 */
#include "QuorvelUtility.h"

#include "EffectConformance.h"
#include "EffectText.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using fx::QuorvelUtility::QuorvelUtility;
using testkit::Signal;
namespace U = fx::QuorvelUtility;

namespace
{
// Quiet NaNs and infinity feed both the parameter inputs (as float) and the sample inputs (as
// double) to check the non-finite paths.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr float notANumberF = std::numeric_limits<float>::quiet_NaN();
constexpr float inff = std::numeric_limits<float>::infinity();

// The crossover's quality factor and the DC blocker's corner, as the product defines them.
constexpr double crossoverQ = 0.707;
// Drives dcBlockerMagnitude and the -3.0103 dB check in DcFilterCornerAt5Hz.
constexpr double dcCornerHz = 5.0;

using Settings = std::vector<std::pair<int, float>>;

// The rate is set before any parameter, and settings apply in the order given, so a later entry
// for the same index wins; nothing is processed here, so the first block still designs the
// filters.
std::unique_ptr<QuorvelUtility> makeUtility(const Settings& settings = {}, float rate = 48000.0f)
{
    auto effect = std::make_unique<QuorvelUtility>();
    effect->sampleRate = rate;
    for (const auto& [index, value] : settings)
        effect->setParameterValue(index, value);
    return effect;
}

// Two channels kept together so run can process them as one stereo block and return both.
struct Stereo
{
    // Signal is a sequence of double samples; tests compare them with ==, so identical contents
    // are required for equality.
    Signal left, right;
};

// Sample picks the host precision (float or double); blockSize splits the signal into blocks of
// that length, 512 by default.
template <typename Sample>
Stereo run(EffectBase& effect, Stereo in, int blockSize = 512)
{
    // `in` is a by-value copy, so processing in place leaves the caller's signal untouched and
    // reusable for a reference run.
    testkit::runEffect<Sample>(effect, in.left, in.right, blockSize);
    return in;
}

// Default length 64; tests read the first and last samples to see that the output is steady across
// the block.
Stereo constantPair(double left, double right, int n = 64)
{
    return { Signal(static_cast<size_t>(n), left), Signal(static_cast<size_t>(n), right) };
}

Stereo noisePair(int n, double amplitude, std::uint32_t seed, bool roundToFloat = false)
{
    // The right channel uses seed + 1000 so the two channels differ and carry side content.
    Stereo s { testkit::whiteNoise(n, amplitude, seed), testkit::whiteNoise(n, amplitude, seed + 1000) };
    // Rounding each sample through float gives a signal the float path can carry exactly, so float
    // results can be compared bit for bit with the input.
    if (roundToFloat)
        for (auto* channel : { &s.left, &s.right })
            for (auto& x : *channel)
                x = static_cast<double>(static_cast<float>(x));
    return s;
}

// Left = signal, right = its negation: pure side content.
Stereo sidePair(const Signal& s)
{
    // Mid (L + R)/2 is zero for every sample, so only the side path reaches the output.
    Stereo out { s, s };
    for (auto& x : out.right)
        x = -x;
    return out;
}

// Gap to the next larger double above |x|; for 0.75 it is 2^-53, for 1.0 it is 2^-52.
double ulp(double x)
{
    x = std::fabs(x);
    return std::nextafter(x, std::numeric_limits<double>::infinity()) - x;
}

// The crossover as the product defines it, written out independently of the shared designs:
// the cookbook low-pass with alpha = sin(w0) / 1.414, run in direct form I.
Signal referenceLowPassImpulseResponse(double frequency, double rate, int n)
{
    // Angular frequency in radians per sample; 40 Hz at 48000 Hz gives about 0.005236.
    const double w0 = 2.0 * testkit::kPi * frequency / rate;
    // 1.414 equals 2 * crossoverQ, so this is sin(w0) / (2Q) with Q = 0.707.
    const double alpha = std::sin(w0) / 1.414;
    // Every coefficient is divided by a0 so the recurrence below has a unit leading denominator.
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos(w0)) / 2.0 / a0;
    const double b1 = (1.0 - std::cos(w0)) / a0;
    const double b2 = b0;
    const double a1 = -2.0 * std::cos(w0) / a0;
    const double a2 = (1.0 - alpha) / a0;

    Signal h(static_cast<size_t>(n), 0.0);
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    // Direct form I: two input and two output histories, all zero before the impulse.
    for (int i = 0; i < n; ++i)
    {
        // Unit impulse: 1 at sample 0, then zeros, so h is the impulse response.
        const double x = i == 0 ? 1.0 : 0.0;
        // Feedback terms are subtracted, matching a denominator 1 + a1 z^-1 + a2 z^-2.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The histories shift only after y is computed, since y needs the previous x1, x2, y1 and
        // y2.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        h[static_cast<size_t>(i)] = y;
    }
    return h;
}

// |H| of the one-pole DC blocker y = x - x1 + k y1 with k = 1 - 2 pi fc / fs.
double dcBlockerMagnitude(double frequency, double rate)
{
    // Pole of the blocker; at 48000 Hz, k = 1 - 2 pi 5 / 48000, about 0.999346.
    const double k = 1.0 - 2.0 * testkit::kPi * dcCornerHz / rate;
    const double w = 2.0 * testkit::kPi * frequency / rate;
    // |1 - e^-jw|, the zero at DC; it is 0 at frequency 0, so DC has zero gain.
    const double numerator = std::hypot(1.0 - std::cos(w), std::sin(w));
    // |1 - k e^-jw|, the pole term; near DC it is close to the numerator, which puts the corner at
    // dcCornerHz.
    const double denominator = std::hypot(1.0 - k * std::cos(w), k * std::sin(w));
    return numerator / denominator;
}

// Amplitude of a tone through the effect, left output, measured over the last `measure`
// samples of `total` (both whole cycles of the tone).
double sideGainAt(EffectBase& effect, double frequency, double rate, int total, int measure)
{
    // The tone enters as a side pair (left +s, right -s); only the left output is measured.
    const Stereo out = run<double>(effect, sidePair(testkit::sine(frequency, rate, total)));
    // Measures only the last `measure` samples, so the first total - measure samples let the
    // filter settle.
    return testkit::measureTone(out.left, frequency, rate, total - measure, measure).amplitude;
}

// Samples before `from` are skipped; ASSERT stops at the first mismatch and names its index, and
// == fails on any NaN.
void expectBitIdentical(const Stereo& a, const Stereo& b, int from = 0)
{
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = static_cast<size_t>(from); i < a.left.size(); ++i)
    {
        ASSERT_EQ(a.left[i], b.left[i]) << "left sample " << i;
        ASSERT_EQ(a.right[i], b.right[i]) << "right sample " << i;
    }
}

// Copies `count` samples from index `from` of both channels into a new Stereo.
Stereo slice(const Stereo& s, int from, int count)
{
    const auto first = s.left.begin() + from;
    const auto firstRight = s.right.begin() + from;
    return { Signal(first, first + count), Signal(firstRight, firstRight + count) };
}
} // namespace

// Runs the shared conformance suite on freshly constructed instances with this effect's parameter
// count.
INSTANTIATE_TEST_SUITE_P(Utility, EffectConformance,
                         ::testing::Values(ConformanceCase { "QuorvelUtility",
                                                             [] { return std::make_unique<QuorvelUtility>(); },
                                                             QuorvelUtility::numParameters, false, true, {}, 1e-6, false }));

TEST(QuorvelUtility, ConstructorDefaults)
{
    QuorvelUtility u;
    // One default per parameter index, in index order; the twelve entries match numParameters.
    const float defaults[] = { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.28f };
    for (int i = 0; i < QuorvelUtility::numParameters; ++i)
        EXPECT_EQ(u.getParameterValue(i), defaults[i]) << "index " << i;
}

TEST(QuorvelUtility, DefaultsAreTransparent)
{
    // 65536 samples per channel.
    const int n = 1 << 16;

    // Float host: every sample comes back bit for bit.
    {
        auto u = makeUtility();
        // Rounded to float, so the float path must return every sample unchanged.
        const Stereo in = noisePair(n, 1.0, 7, true);
        const Stereo out = run<float>(*u, in);
        expectBitIdentical(out, in);
    }

    // Double host: the mid/side round trip rounds at most twice, relative to the louder
    // channel of the frame.
    {
        auto u = makeUtility();
        const Stereo in = noisePair(n, 1.0, 8);
        const Stereo out = run<double>(*u, in);
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            // Two units in the last place of the louder channel: for left 0.75 and right 0.1 the
            // bound is 2 * 2^-53 = 2^-52.
            const double bound = 2.0 * ulp(std::max(std::fabs(in.left[i]), std::fabs(in.right[i])));
            ASSERT_LE(std::fabs(out.left[i] - in.left[i]), bound) << "sample " << i;
            ASSERT_LE(std::fabs(out.right[i] - in.right[i]), bound) << "sample " << i;
        }
    }
}

TEST(QuorvelUtility, GainMapsThe70DbRange)
{
    // 10^(dB / 20) for -35, -17.5, 0, +17.5 and +35 dB.
    const struct
    {
        float value;
        double factor;
    } cases[] = {
        { 0.0f, 1.0 / 56.23413251903491 }, { 0.25f, 1.0 / 7.498942093324558 }, { 0.5f, 1.0 },
        { 0.75f, 7.498942093324558 },      { 1.0f, 56.23413251903491 },
    };
    // Amplitude 0.01 keeps the +35 dB case (factor about 56) below 1.
    const Stereo in = noisePair(2048, 0.01, 21);
    for (const auto& c : cases)
    {
        auto u = makeUtility({ { QuorvelUtility::gain, c.value } });
        const Stereo out = run<double>(*u, in);
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            // The tolerance scales with the factor, so it stays relative across the five gains.
            ASSERT_NEAR(out.left[i], in.left[i] * c.factor, 1e-13 * c.factor) << "value " << c.value;
            ASSERT_NEAR(out.right[i], in.right[i] * c.factor, 1e-13 * c.factor) << "value " << c.value;
        }
    }
}

TEST(QuorvelUtility, RoutingTimesPolarity)
{
    // Inputs left 0.375 and right -0.625 (exact in binary, so every result is exact too).
    // Polarity acts before routing: an inverted left input stays inverted wherever it goes.
    const struct
    {
        int mode;
        bool invertLeft, invertRight;
        double left, right;
    } cases[] = {
        { 0, false, false, 0.375, -0.625 },  { 0, true, false, -0.375, -0.625 },
        { 0, false, true, 0.375, 0.625 },    { 0, true, true, -0.375, 0.625 },
        { 1, false, false, -0.625, 0.375 },  { 1, true, false, -0.625, -0.375 },
        { 1, false, true, 0.625, 0.375 },    { 1, true, true, 0.625, -0.375 },
        { 2, false, false, 0.375, 0.375 },   { 2, true, false, -0.375, -0.375 },
        { 2, false, true, 0.375, 0.375 },    { 2, true, true, -0.375, -0.375 },
        { 3, false, false, -0.625, -0.625 }, { 3, true, false, -0.625, -0.625 },
        { 3, false, true, 0.625, 0.625 },    { 3, true, true, 0.625, 0.625 },
        { 4, false, false, -0.125, -0.125 }, { 4, true, false, -0.5, -0.5 },
        { 4, false, true, 0.5, 0.5 },        { 4, true, true, 0.125, 0.125 },
    };
    for (const auto& c : cases)
    {
        // Mode index k is set as 0.25 k; polarity flips at values of 1 and stays normal at 0.
        const Settings settings = { { QuorvelUtility::mode, 0.25f * static_cast<float>(c.mode) },
                                    { QuorvelUtility::phaseLeft, c.invertLeft ? 1.0f : 0.0f },
                                    { QuorvelUtility::phaseRight, c.invertRight ? 1.0f : 0.0f } };
        for (bool asFloat : { false, true })
        {
            auto u = makeUtility(settings);
            const Stereo in = constantPair(0.375, -0.625);
            // Both host precisions must give the same exact values, since every input and result
            // fits in a float.
            const Stereo out = asFloat ? run<float>(*u, in) : run<double>(*u, in);
            SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " invert " << c.invertLeft << c.invertRight
                                              << (asFloat ? " float" : " double"));
            // Checking the first and last samples shows the result holds from the first sample on,
            // with no ramp.
            EXPECT_EQ(out.left.front(), c.left);
            EXPECT_EQ(out.right.front(), c.right);
            EXPECT_EQ(out.left.back(), c.left);
            EXPECT_EQ(out.right.back(), c.right);
        }
    }
}

TEST(QuorvelUtility, ChoiceValuesRoundToTheNearestIndexAndClampAnyValue)
{
    // What each mode does to left 0.375, right -0.625.
    const std::pair<double, double> routed[] = { { 0.375, -0.625 }, { -0.625, 0.375 }, { 0.375, 0.375 },
                                                 { -0.625, -0.625 }, { -0.125, -0.125 } };
    const char* modeWords[] = { "Stereo", "Swap", "L", "R", "Mono" };
    const struct
    {
        float value;
        int mode;
    } modes[] = {
        { 0.0f, 0 },   { 0.1f, 0 },     { 0.125f, 1 }, { 0.25f, 1 }, { 0.374f, 1 },  { 0.375f, 2 },
        { 0.5f, 2 },   { 0.75f, 3 },    { 0.875f, 4 }, { 1.0f, 4 },  { 1.7f, 4 },    { -3.0f, 0 },
        { 1e30f, 4 },  { -1e30f, 0 },   { inff, 4 },   { -inff, 0 }, { notANumberF, 0 },    { -0.2f, 0 },
    };
    for (const auto& c : modes)
    {
        auto u = makeUtility({ { QuorvelUtility::mode, c.value } });
        const Stereo out = run<double>(*u, constantPair(0.375, -0.625));
        EXPECT_EQ(out.left.back(), routed[c.mode].first) << "value " << c.value;
        EXPECT_EQ(out.right.back(), routed[c.mode].second) << "value " << c.value;
        char text[kEffectTextSize];
        // The displayed word must follow the same rounding as the audio, so both come from one
        // index.
        u->formatParameterValue(QuorvelUtility::mode, text);
        EXPECT_STREQ(text, modeWords[c.mode]) << "value " << c.value;
    }

    // What each solo does to the same input (width 1): off, mid, side.
    const std::pair<double, double> soloed[] = { { 0.375, -0.625 }, { -0.125, -0.125 }, { 0.5, -0.5 } };
    const char* soloWords[] = { "Off", "Mid", "Side" };
    const struct
    {
        float value;
        int solo;
    } solos[] = {
        { 0.0f, 0 }, { 0.24f, 0 }, { 0.25f, 1 }, { 0.5f, 1 },  { 0.74f, 1 },   { 0.75f, 2 },   { 1.0f, 2 },
        { 5.0f, 2 }, { -1.0f, 0 }, { notANumberF, 0 },  { inff, 2 },  { -inff, 0 },   { 3e38f, 2 },
    };
    for (const auto& c : solos)
    {
        auto u = makeUtility({ { QuorvelUtility::solo, c.value } });
        const Stereo out = run<double>(*u, constantPair(0.375, -0.625));
        EXPECT_EQ(out.left.back(), soloed[c.solo].first) << "value " << c.value;
        EXPECT_EQ(out.right.back(), soloed[c.solo].second) << "value " << c.value;
        char text[kEffectTextSize];
        u->formatParameterValue(QuorvelUtility::solo, text);
        EXPECT_STREQ(text, soloWords[c.solo]) << "value " << c.value;
    }
}

TEST(QuorvelUtility, WidthSoloAndBalance)
{
    // Left 0.375, right -0.625: mid -0.125, side 0.5.
    const struct
    {
        const char* what;
        Settings settings;
        double left, right;
    } cases[] = {
        { "width 0 is mono", { { QuorvelUtility::width, 0.0f } }, -0.125, -0.125 },
        { "width 0.25 is unity", { { QuorvelUtility::width, 0.25f } }, 0.375, -0.625 },
        { "width 0.5 doubles the side", { { QuorvelUtility::width, 0.5f } }, 0.875, -1.125 },
        { "width 1 quadruples the side", { { QuorvelUtility::width, 1.0f } }, 1.875, -2.125 },
        { "solo mid", { { QuorvelUtility::solo, 0.5f } }, -0.125, -0.125 },
        { "solo mid ignores the width", { { QuorvelUtility::solo, 0.5f }, { QuorvelUtility::width, 1.0f } }, -0.125, -0.125 },
        { "solo side: (L - R)/2 and (R - L)/2", { { QuorvelUtility::solo, 1.0f } }, 0.5, -0.5 },
        { "solo side takes the width", { { QuorvelUtility::solo, 1.0f }, { QuorvelUtility::width, 0.5f } }, 1.0, -1.0 },
        { "solo side at width 0 is silent", { { QuorvelUtility::solo, 1.0f }, { QuorvelUtility::width, 0.0f } }, 0.0, 0.0 },
        { "Bal L 0.25 halves the left", { { QuorvelUtility::balanceLeft, 0.25f } }, 0.1875, -0.625 },
        { "Bal L 0 silences the left", { { QuorvelUtility::balanceLeft, 0.0f } }, 0.0, -0.625 },
        { "Bal L 0.75 never boosts", { { QuorvelUtility::balanceLeft, 0.75f } }, 0.375, -0.625 },
        { "Bal R 0.25 halves the right", { { QuorvelUtility::balanceRight, 0.25f } }, 0.375, -0.3125 },
        { "Bal R 1 never boosts", { { QuorvelUtility::balanceRight, 1.0f } }, 0.375, -0.625 },
        { "trims act before width 0: (tL L + tR R)/2",
          { { QuorvelUtility::balanceLeft, 0.25f }, { QuorvelUtility::width, 0.0f } }, -0.21875, -0.21875 },
        { "trims act after routing", { { QuorvelUtility::mode, 0.25f }, { QuorvelUtility::balanceLeft, 0.25f } }, -0.3125, 0.375 },
    };
    for (const auto& c : cases)
    {
        auto u = makeUtility(c.settings);
        const Stereo out = run<double>(*u, constantPair(0.375, -0.625));
        EXPECT_EQ(out.left.back(), c.left) << c.what;
        EXPECT_EQ(out.right.back(), c.right) << c.what;
    }
}

TEST(QuorvelUtility, BassMonoKeepsTheSum)
{
    const int n = 1 << 15;
    const Stereo in = noisePair(n, 1.0, 31);
    // Crossover values 0, 0.28 and 1 span 40 Hz to 1000 Hz.
    for (float frequency : { 0.0f, 0.28f, 1.0f })
    {
        auto u = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, frequency } });
        const Stereo out = run<double>(*u, in);
        // Bass mono changes only the side, so L + R stays the input sum to rounding for every
        // sample.
        for (size_t i = 0; i < in.left.size(); ++i)
            ASSERT_NEAR(out.left[i] + out.right[i], in.left[i] + in.right[i], 2e-15) << "sample " << i;
    }

    // Identical channels have no side content: they pass the stage unchanged.
    auto u = makeUtility({ { QuorvelUtility::bassMono, 1.0f } });
    const Signal mono = testkit::whiteNoise(n, 1.0, 32);
    // Identical channels give zero side, so the crossover sees silence and mid passes alone.
    const Stereo out = run<double>(*u, { mono, mono });
    for (size_t i = 0; i < mono.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], mono[i], 1e-15) << "sample " << i;
        // Both outputs must be exactly equal, which shows no side leaks back in.
        ASSERT_EQ(out.left[i], out.right[i]) << "sample " << i;
    }
}

TEST(QuorvelUtility, BassMonoRemovesTheLowPassedSide)
{
    // The side path is 1 - H with H the crossover low-pass, checked against an independent
    // direct-form-I run of the defining coefficients, including the 20 Hz .. 0.49 fs limits.
    const struct
    {
        float value;
        double rate;
        double designHz;
    } cases[] = {
        { 0.0f, 48000.0, 40.0 },
        { 0.28f, 48000.0, 40.0 * std::pow(25.0, static_cast<double>(0.28f)) },
        { 1.0f, 44100.0, 1000.0 },
        { 0.5f, 96000.0, 200.0 },
        { -2.0f, 48000.0, 20.0 },       // 40 / 625 Hz lies below the lower limit
        { 2.5f, 48000.0, 0.49 * 48000 }, // 40 * 25^2.5 Hz lies above the upper limit
    };
    const int n = 8192;
    for (const auto& c : cases)
    {
        auto u = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, c.value } },
                             static_cast<float>(c.rate));
        // An impulse as a side pair makes the left output the side path's own impulse response.
        const Stereo out = run<double>(*u, sidePair(testkit::impulse(n)));
        const Signal h = referenceLowPassImpulseResponse(c.designHz, c.rate, n);
        for (int i = 0; i < n; ++i)
        {
            // The side path is 1 - H: the direct impulse minus the low-pass response.
            const double expected = (i == 0 ? 1.0 : 0.0) - h[static_cast<size_t>(i)];
            ASSERT_NEAR(out.left[static_cast<size_t>(i)], expected, 1e-12) << "value " << c.value << " sample " << i;
            // The right channel carries the negated side.
            ASSERT_NEAR(out.right[static_cast<size_t>(i)], -expected, 1e-12) << "value " << c.value << " sample " << i;
        }
    }
}

TEST(QuorvelUtility, BassMonoSideGainAtTheCrossover)
{
    // The low-pass is -jQ at its own frequency, so the side keeps |1 - H| = sqrt(1 + Q^2).
    const double expected = std::sqrt(1.0 + crossoverQ * crossoverQ);
    const struct
    {
        float value;
        double frequency, rate;
    } cases[] = { { 0.0f, 40.0, 48000.0 }, { 1.0f, 1000.0, 48000.0 }, { 0.5f, 200.0, 44100.0 } };
    for (const auto& c : cases)
    {
        auto u = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, c.value } },
                             static_cast<float>(c.rate));
        // Twenty whole cycles measured after twenty more to settle: 40 Hz at 48000 Hz gives 24000
        // samples of 48000.
        const int measure = static_cast<int>(std::lround(20.0 * c.rate / c.frequency));
        EXPECT_NEAR(sideGainAt(*u, c.frequency, c.rate, 2 * measure, measure), expected, 1e-6)
            << c.frequency << " Hz at " << c.rate;
    }
}

TEST(QuorvelUtility, BassMonoRedesignsForANewRate)
{
    // 40 Hz designed at 48 kHz would sit at 80 Hz when run at 96 kHz; the change of rate alone
    // (the crossover unchanged) must redesign it.
    const double expected = std::sqrt(1.0 + crossoverQ * crossoverQ);
    auto u = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, 0.0f } }, 48000.0f);
    // One block at 48 kHz designs the crossover for that rate before the rate changes.
    run<double>(*u, noisePair(4096, 0.5, 41));
    // Only the rate changes; the crossover value stays at 0 (40 Hz).
    u->sampleRate = 96000.0f;
    // Twenty cycles of 40 Hz at 96000 Hz are 48000 samples, measured after 48000 more.
    EXPECT_NEAR(sideGainAt(*u, 40.0, 96000.0, 96000, 48000), expected, 1e-6);
}

TEST(QuorvelUtility, BassMonoDesignsInAnEmptyBlockAndIgnoresChangesUpTo10mHz)
{
    const float first = 0.3f;
    // 0.00001 in value is about 0.0038 Hz at this crossover: below the redesign tolerance.
    const float nudged = 0.30001f;
    const Stereo in = noisePair(4096, 0.5, 51);

    auto designedInEmptyBlock = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, first } });
    // A zero-length block with null buffers must still run the design step without touching any
    // sample.
    double* none[2] = { nullptr, nullptr };
    designedInEmptyBlock->processDoubleBlock(none, none, 0);
    // Setting 0.30001 after the design must not redesign, so the output matches the instance that
    // used 0.3 throughout.
    designedInEmptyBlock->setParameterValue(QuorvelUtility::bassMonoFrequency, nudged);
    const Stereo kept = run<double>(*designedInEmptyBlock, in);

    auto atFirst = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, first } });
    auto atNudged = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, nudged } });
    const Stereo reference = run<double>(*atFirst, in);
    const Stereo other = run<double>(*atNudged, in);

    expectBitIdentical(kept, reference);
    // Confirms the nudge does change the design when it is the first one, so the equality above
    // proves the tolerance.
    EXPECT_NE(other.left, reference.left) << "the two designs must differ for this test to mean anything";
}

TEST(QuorvelUtility, DcFilterCornerAt5Hz)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        for (double frequency : { 5.0, 2.0, 20.0, 1000.0 })
        {
            // One second to settle (about 30 time constants), then one second of whole cycles.
            const int measure = static_cast<int>(rate);
            const Signal tone = testkit::sine(frequency, rate, 2 * measure, 0.5);
            auto u = makeUtility({ { QuorvelUtility::dcFilter, 1.0f } }, static_cast<float>(rate));
            const Stereo filtered = run<double>(*u, { tone, tone });
            const double gain =
                testkit::measureTone(filtered.left, frequency, rate, measure, measure).amplitude / 0.5;
            EXPECT_NEAR(gain, dcBlockerMagnitude(frequency, rate), 1e-6) << frequency << " Hz at " << rate;
            if (frequency == dcCornerHz)
            {
                // At the corner the gain is 1/sqrt(2), -3.0103 dB.
                EXPECT_NEAR(testkit::toDb(gain), -3.0103, 0.01) << rate;
            }
        }
    }
}

TEST(QuorvelUtility, DcFilterRemovesAnOffset)
{
    auto u = makeUtility({ { QuorvelUtility::dcFilter, 1.0f } });
    const Stereo out = run<double>(*u, constantPair(0.5, -0.25, 48000));
    // The first output equals the input exactly: with zero history, y = x - 0 + k * 0.
    EXPECT_EQ(out.left.front(), 0.5);
    EXPECT_EQ(out.right.front(), -0.25);
    // The offset decays as k^n; at 48 kHz, k^40000 is about exp(-26.2), about 4e-12, well under
    // 1e-9.
    EXPECT_LT(testkit::peak(out.left, 40000), 1e-9);
    EXPECT_LT(testkit::peak(out.right, 40000), 1e-9);
}

TEST(QuorvelUtility, UnusableRatesWorkAt48kHz)
{
    const Settings settings = { { QuorvelUtility::dcFilter, 1.0f }, { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::width, 0.6f } };
    const Stereo in = noisePair(8192, 0.5, 61);
    auto reference = makeUtility(settings, 48000.0f);
    const Stereo expected = run<double>(*reference, in);
    // Zero, below 8000, negative and NaN rates must each give exactly the 48 kHz result, filters
    // included.
    for (float rate : { 0.0f, 7999.0f, -44100.0f, notANumberF })
    {
        SCOPED_TRACE(rate);
        auto u = makeUtility(settings, rate);
        expectBitIdentical(run<double>(*u, in), expected);
    }
}

TEST(QuorvelUtility, SwitchedOffFiltersKeepTheirState)
{
    // On, off, on again resumes exactly where the first block left the filter: the middle
    // block neither clears nor advances it.
    for (int section : { QuorvelUtility::dcFilter, QuorvelUtility::bassMono })
    {
        SCOPED_TRACE(section);
        // Three different noise blocks: on, off, then on again.
        const Stereo a = noisePair(512, 0.5, 71), b = noisePair(512, 0.5, 72), c = noisePair(512, 0.5, 73);

        auto switched = makeUtility({ { section, 1.0f } });
        run<double>(*switched, a);
        switched->setParameterValue(section, 0.0f);
        const Stereo bypassed = run<double>(*switched, b);
        switched->setParameterValue(section, 1.0f);
        const Stereo resumed = run<double>(*switched, c);

        auto continuous = makeUtility({ { section, 1.0f } });
        run<double>(*continuous, a);
        // After the bypassed block, the switched instance matches one that never saw block b, so
        // the bypass neither cleared nor advanced the filter.
        expectBitIdentical(resumed, run<double>(*continuous, c));

        auto plain = makeUtility();
        // The bypassed block matches an effect with defaults, so the switched-off section adds
        // nothing.
        expectBitIdentical(bypassed, run<double>(*plain, b));
    }
}

TEST(QuorvelUtility, MuteGivesZerosWhileTheFiltersKeepRunning)
{
    const Settings settings = { { QuorvelUtility::dcFilter, 1.0f }, { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::gain, 0.6f },
                                { QuorvelUtility::width, 0.4f } };
    const int block = 512;
    // Rounded to float, so both host precisions get identical inputs.
    const Stereo in = noisePair(6 * block, 0.5, 81, true);

    for (bool asFloat : { false, true })
    {
        SCOPED_TRACE(asFloat ? "float" : "double");
        auto muted = makeUtility(settings);
        auto neverMuted = makeUtility(settings);

        Stereo out;
        for (int b = 0; b < 6; ++b)
        {
            // Blocks 2 and 3 are muted; the other four play.
            muted->setParameterValue(QuorvelUtility::mute, b >= 2 && b < 4 ? 1.0f : 0.0f);
            const Stereo part = asFloat ? run<float>(*muted, slice(in, b * block, block))
                                        : run<double>(*muted, slice(in, b * block, block));
            out.left.insert(out.left.end(), part.left.begin(), part.left.end());
            out.right.insert(out.right.end(), part.right.begin(), part.right.end());
        }
        // The same 512 block size keeps block boundaries aligned with the sliced run, so the two
        // can match bit for bit.
        const Stereo reference = asFloat ? run<float>(*neverMuted, in, block) : run<double>(*neverMuted, in, block);

        for (int i = 2 * block; i < 4 * block; ++i)
        {
            ASSERT_EQ(out.left[static_cast<size_t>(i)], 0.0) << "sample " << i;
            ASSERT_EQ(out.right[static_cast<size_t>(i)], 0.0) << "sample " << i;
        }
        // Blocks 4 and 5 match the never-muted instance, which requires the filters to have run on
        // the input during the mute.
        expectBitIdentical(slice(out, 4 * block, 2 * block), slice(reference, 4 * block, 2 * block));
        expectBitIdentical(slice(out, 0, 2 * block), slice(reference, 0, 2 * block));
    }
}

// Non-finite samples enter as silence, and so do the huge finite ones a double-precision host
// can send (beyond the largest float): the mid and side sums alone would carry the largest
// double past what a double holds.
TEST(QuorvelUtility, NonFiniteInputIsProcessedAsSilence)
{
    const Settings settings = { { QuorvelUtility::dcFilter, 1.0f }, { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::width, 0.7f } };
    const double largest = std::numeric_limits<double>::max();
    const double bad[] = { notANumber, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    const double huge[] = { largest, -largest, largest / 2, 1e300, 1e39 };

    for (bool asFloat : { false, true })
    {
        SCOPED_TRACE(asFloat ? "float" : "double");
        Stereo dirty = noisePair(4096, 0.5, 91);
        Stereo clean = dirty;
        for (int k = 0; k < 30; ++k)
        {
            // Thirty positions 97 apart from 13, alternating channels and cycling NaN, +inf and
            // -inf; the clean copy has zero there.
            const auto at = static_cast<size_t>(97 * k + 13);
            (k % 2 == 0 ? dirty.left : dirty.right)[at] = bad[k % 3];
            (k % 2 == 0 ? clean.left : clean.right)[at] = 0.0;
        }
        // Both channels at once, where the mid and side sums meet them.
        for (int k = 0; k < 10 && ! asFloat; ++k)
        {
            const auto at = static_cast<size_t>(97 * k + 50);
            dirty.left[at] = huge[k % 5];
            dirty.right[at] = huge[(k + 1) % 5];
            clean.left[at] = clean.right[at] = 0.0;
        }
        auto a = makeUtility(settings);
        auto b = makeUtility(settings);
        const Stereo out = asFloat ? run<float>(*a, dirty) : run<double>(*a, dirty);
        // The dirty run must equal, bit for bit, a run where each bad sample was zero.
        expectBitIdentical(out, asFloat ? run<float>(*b, clean) : run<double>(*b, clean));
    }
}

TEST(QuorvelUtility, AbsurdParameterValuesNeverPoisonTheFilters)
{
    // A gain value far outside 0..1 overflows to an infinite factor; whatever that block
    // outputs, the filters take it as silence, and once the value is sane again the output is
    // that of an effect which saw silence in that block.
    const Settings settings = { { QuorvelUtility::dcFilter, 1.0f }, { QuorvelUtility::bassMono, 1.0f } };
    const Stereo a = noisePair(512, 0.5, 101), b = noisePair(512, 0.5, 102), c = noisePair(512, 0.5, 103);

    for (float absurd : { 1e6f, -1e6f, notANumberF, inff })
    {
        SCOPED_TRACE(absurd);
        auto poisoned = makeUtility(settings);
        run<double>(*poisoned, a);
        // Gain 1e6 means 70e6 - 35 dB, so the factor overflows to infinity; NaN and the others are
        // likewise non-finite.
        poisoned->setParameterValue(QuorvelUtility::gain, absurd);
        run<double>(*poisoned, b);
        poisoned->setParameterValue(QuorvelUtility::gain, 0.5f);
        const Stereo after = run<double>(*poisoned, c);

        auto reference = makeUtility(settings);
        run<double>(*reference, a);
        // The reference sees a silent block where the poisoned instance saw the absurd gain.
        run<double>(*reference, constantPair(0.0, 0.0, 512));
        // Block c must match exactly, so the non-finite block left no trace in the filter state.
        expectBitIdentical(after, run<double>(*reference, c));
    }

    // A NaN crossover designs at the 20 Hz limit and does not block the next design.
    auto u = makeUtility({ { QuorvelUtility::bassMono, 1.0f }, { QuorvelUtility::bassMonoFrequency, notANumberF } });
    const Stereo out = run<double>(*u, sidePair(testkit::impulse(4096)));
    // A NaN crossover is expected to design at the 20 Hz lower limit.
    const Signal h = referenceLowPassImpulseResponse(20.0, 48000.0, 4096);
    for (size_t i = 0; i < h.size(); ++i)
        ASSERT_NEAR(out.left[i], (i == 0 ? 1.0 : 0.0) - h[i], 1e-12) << "sample " << i;
    u->setParameterValue(QuorvelUtility::bassMonoFrequency, 0.0f);
    // After a sane value of 0 (40 Hz) the crossover redesigns and shows its usual side gain.
    EXPECT_NEAR(sideGainAt(*u, 40.0, 48000.0, 48000, 24000), std::sqrt(1.0 + crossoverQ * crossoverQ), 1e-6);
}

TEST(QuorvelUtility, NamesUnitsAndValueTexts)
{
    QuorvelUtility u;
    const struct
    {
        const char* name;
        const char* unit;
    } parameters[] = { { "Gain", "dB" }, { "Mute", "" },  { "Phase L", "" }, { "Phase R", "" },
                       { "Mode", "" },   { "Bal L", "" }, { "Bal R", "" },   { "Width", "%" },
                       { "M/S", "" },    { "DC", "" },    { "BassMono", "" }, { "BM Freq", "Hz" } };
    char text[kEffectTextSize];
    for (int i = 0; i < QuorvelUtility::numParameters; ++i)
    {
        u.copyParameterName(i, text);
        EXPECT_STREQ(text, parameters[i].name) << "index " << i;
        u.copyParameterUnit(i, text);
        EXPECT_STREQ(text, parameters[i].unit) << "index " << i;
        // No parameter parses text, and a failed parse leaves the output value as it was.
        EXPECT_FALSE(u.canParseParameterText(i));
        float value = 0.5f;
        EXPECT_FALSE(u.parseParameterText(i, "12", value));
        EXPECT_EQ(value, 0.5f);
    }
    // Indices out of range must fill the whole buffer with NUL, not just the first character.
    for (int index : { -1, int(QuorvelUtility::numParameters), 1000 })
    {
        std::memset(text, 'x', sizeof(text));
        u.copyParameterName(index, text);
        EXPECT_EQ(std::string(text, sizeof(text)), std::string(sizeof(text), '\0'));
        std::memset(text, 'x', sizeof(text));
        u.copyParameterUnit(index, text);
        EXPECT_EQ(std::string(text, sizeof(text)), std::string(sizeof(text), '\0'));
    }

    const struct
    {
        int index;
        float value;
        const char* text;
    } values[] = {
        { QuorvelUtility::gain, 0.5f, "+0.0" },        { QuorvelUtility::gain, 1.0f, "+35.0" },      { QuorvelUtility::gain, 0.0f, "-35.0" },
        { QuorvelUtility::gain, 0.55f, "+3.5" },       { QuorvelUtility::mute, 0.0f, "Off" },        { QuorvelUtility::mute, 0.5f, "On" },
        { QuorvelUtility::phaseLeft, 0.49f, "Norm" },  { QuorvelUtility::phaseLeft, 0.5f, "Inv" },   { QuorvelUtility::phaseRight, 1.0f, "Inv" },
        { QuorvelUtility::mode, 0.0f, "Stereo" },      { QuorvelUtility::mode, 0.25f, "Swap" },      { QuorvelUtility::mode, 0.5f, "L" },
        { QuorvelUtility::mode, 0.75f, "R" },          { QuorvelUtility::mode, 1.0f, "Mono" },       { QuorvelUtility::balanceLeft, 0.5f, "+0.00" },
        { QuorvelUtility::balanceLeft, 0.25f, "-0.50" }, { QuorvelUtility::balanceRight, 0.0f, "-1.00" },
        { QuorvelUtility::balanceRight, 1.0f, "+1.00" }, { QuorvelUtility::width, 0.25f, "100" },   { QuorvelUtility::width, 0.0f, "0" },
        { QuorvelUtility::width, 1.0f, "400" },        { QuorvelUtility::solo, 0.0f, "Off" },        { QuorvelUtility::solo, 0.5f, "Mid" },
        { QuorvelUtility::solo, 1.0f, "Side" },        { QuorvelUtility::dcFilter, 1.0f, "On" },     { QuorvelUtility::bassMono, 0.2f, "Off" },
        { QuorvelUtility::bassMonoFrequency, 0.28f, "99" }, { QuorvelUtility::bassMonoFrequency, 0.0f, "40" },
        { QuorvelUtility::bassMonoFrequency, 1.0f, "1000" }, { QuorvelUtility::bassMonoFrequency, 0.5f, "200" },
    };
    for (const auto& c : values)
    {
        u.setParameterValue(c.index, c.value);
        u.formatParameterValue(c.index, text);
        EXPECT_STREQ(text, c.text) << "index " << c.index << " value " << c.value;
    }
}

TEST(QuorvelUtility, NameAndWordsWriteOnlyTheirTerminator)
{
    QuorvelUtility u;
    char text[kEffectTextSize];

    std::memset(text, 'x', sizeof(text));
    EXPECT_TRUE(u.copyEffectName(text));
    EXPECT_STREQ(text, "QuorvelUtility");
    // "QuorvelUtility" is 14 characters, so the NUL lands at index 14 and index 15 must still hold
    // the fill.
    EXPECT_EQ(text[15], 'x') << "the name is 15 characters with its NUL";

    std::memset(text, 'x', sizeof(text));
    u.formatParameterValue(QuorvelUtility::mode, text);
    EXPECT_STREQ(text, "Stereo");
    // "Stereo" puts its NUL at index 6, leaving index 7 untouched.
    EXPECT_EQ(text[7], 'x');

    for (int index : { -1, int(QuorvelUtility::numParameters) })
    {
        std::memset(text, 'x', sizeof(text));
        u.formatParameterValue(index, text);
        // An invalid index writes only an empty string, one NUL at the start.
        EXPECT_EQ(text[0], '\0');
        EXPECT_EQ(text[1], 'x');
    }
}

// A mono bus hands the effect one channel as both inputs, and as one or both outputs. Every
// input of a sample is read before that sample is written, so the aliased calls give what
// separate buffers give: the left result where only output 0 aliases, the right result where
// output 1 writes the same channel last.
TEST(QuorvelUtility, AliasedChannelsGiveTheSeparateResults)
{
    // Polarity, trim, width, swap and both filters make the two outputs differ, so any wrong
    // aliasing shows up.
    const Settings settings { { QuorvelUtility::phaseRight, 1.0f }, { QuorvelUtility::balanceLeft, 0.3f }, { QuorvelUtility::width, 0.6f },
                              { QuorvelUtility::mode, 0.25f },      { QuorvelUtility::dcFilter, 1.0f },    { QuorvelUtility::bassMono, 1.0f } };
    const Signal x = testkit::whiteNoise(1024, 0.5, 41);
    auto floats = [](const Signal& s) { return std::vector<float>(s.begin(), s.end()); };

    // Separate buffers for each pointer: the reference.
    auto reference = makeUtility(settings);
    auto inLeft = floats(x), inRight = floats(x), outLeft = std::vector<float>(1024), outRight = std::vector<float>(1024);
    float* inputs[2] { inLeft.data(), inRight.data() };
    float* outputs[2] { outLeft.data(), outRight.data() };
    reference->processFloatBlock(inputs, outputs, 1024);
    // If both outputs were equal, the aliased checks below could pass with either channel written
    // last.
    ASSERT_NE(outLeft, outRight) << "the settings must make the two results differ";

    // One channel for everything (mono in, mono out).
    auto shared = floats(x);
    auto monoOut = makeUtility(settings);
    float* all[2] { shared.data(), shared.data() };
    // The same buffer is passed for both inputs and both outputs.
    monoOut->processFloatBlock(all, all, 1024);
    // Output 1 is written after output 0 for each sample, so the shared channel ends with the
    // right result.
    EXPECT_EQ(shared, outRight);

    // Both inputs and the left output on one channel, the right output on another (mono in,
    // stereo out).
    auto first = floats(x), second = std::vector<float>(1024, 7.0f);
    auto stereoOut = makeUtility(settings);
    float* in[2] { first.data(), first.data() };
    float* out[2] { first.data(), second.data() };
    stereoOut->processFloatBlock(in, out, 1024);
    // The left result lands in the shared channel and the right result in the separate one, each
    // equal to the separate-buffer run.
    EXPECT_EQ(first, outLeft);
    EXPECT_EQ(second, outRight);
}
