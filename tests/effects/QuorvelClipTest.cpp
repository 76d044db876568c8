#include "QuorvelClip.h"

#include "BiquadDesign.h"
#include "EffectConformance.h"
#include "EffectText.h"
#include "Signals.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

using fx::QuorvelClip::QuorvelClip;
using testkit::Signal;

INSTANTIATE_TEST_SUITE_P(Clip, EffectConformance,
                         ::testing::Values(ConformanceCase {
                             "QuorvelClip", [] { return std::make_unique<QuorvelClip>(); }, QuorvelClip::numParameters,
                             true, true, [](EffectBase& e) { static_cast<QuorvelClip&>(e).resetState(); }, 1e-6 }));

namespace
{
constexpr double kRate = 48000.0;

// Normalised values for the physical settings the tests speak in.
float gainDbValue(double db) { return static_cast<float>(db / 48.0 + 0.5); }
float ceilingDbValue(double db) { return static_cast<float>((db + 24.0) / 24.0); }

std::unique_ptr<QuorvelClip> makeClip(float rate = 48000.0f)
{
    auto clip = std::make_unique<QuorvelClip>();
    clip->sampleRate = rate;
    clip->resetState();
    return clip;
}

// Sum of the spectral power outside DC and the harmonics of `bin`, relative to the fundamental,
// in dB. On an exact bin with a rectangular window every harmonic lands on a multiple of `bin`,
// so whatever is left is aliasing (plus numerical noise).
double nonHarmonicDb(const Signal& y, int bin)
{
    const auto magnitude = testkit::magnitudeSpectrum(y);
    double other = 0.0;
    for (size_t k = 1; k < magnitude.size(); ++k)
        if (k % static_cast<size_t>(bin) != 0)
            other += magnitude[k] * magnitude[k];
    const double fundamental = magnitude[static_cast<size_t>(bin)];
    return 10.0 * std::log10(other / (fundamental * fundamental) + 1e-300);
}

// The last fftSize samples of a long run: every filter has settled into the periodic state.
Signal steadyTail(const Signal& y, int fftSize)
{
    return Signal(y.end() - fftSize, y.end());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Parameters and texts

TEST(QuorvelClip, DefaultsNamesUnitsAndTexts)
{
    QuorvelClip clip;
    struct Row
    {
        const char* name;
        const char* unit;
        float value;
        const char* text;
    };
    const Row rows[QuorvelClip::numParameters] = {
        { "Input", "dB", 0.5f, "0.0" },  { "Ceiling", "dB", 1.0f, "0.0" },  { "Knee", "", 0.35f, "35%" },
        { "Tilt", "", 0.5f, "50%" },     { "Bias", "", 0.5f, "+0%" },       { "Mix", "", 1.0f, "100%" },
        { "Output", "dB", 0.5f, "0.0" }, { "AutoGn", "", 0.0f, "Off" },     { "Delta", "", 0.0f, "Off" },
    };
    char text[kEffectTextSize];
    for (int i = 0; i < QuorvelClip::numParameters; ++i)
    {
        const Row& row = rows[i];
        EXPECT_EQ(clip.getParameterValue(i), row.value) << row.name;
        clip.copyParameterName(i, text);
        EXPECT_STREQ(text, row.name);
        clip.copyParameterUnit(i, text);
        EXPECT_STREQ(text, row.unit) << row.name;
        clip.formatParameterValue(i, text);
        EXPECT_STREQ(text, row.text) << row.name;
        EXPECT_EQ(clip.canParseParameterText(i), i < QuorvelClip::autoGain) << row.name;
    }
    EXPECT_EQ(clip.sampleRate, 0.0f);
    EXPECT_EQ(clip.shaveDb.load(), 0.0);
    EXPECT_EQ(QuorvelClip::latencySamples, 6);
    static_assert(std::is_same_v<decltype(clip.shaveDb), std::atomic<double>>);

    clip.copyParameterUnit(-1, text);
    EXPECT_STREQ(text, "");
    std::snprintf(text, sizeof(text), "untouched");
    clip.copyParameterName(9, text);
    clip.formatParameterValue(9, text);
    EXPECT_STREQ(text, "untouched");
}

TEST(QuorvelClip, DisplayAndParseMappings)
{
    QuorvelClip clip;
    struct Row
    {
        int index;
        float value;
        const char* text;   // what the value displays as
        const char* typed;  // a typed text
        float parsed;       // what that text parses to
    };
    const Row rows[] = {
        { QuorvelClip::input, 1.0f, "24.0", "-12 dB", 0.25f },
        { QuorvelClip::input, 0.0f, "-24.0", "6", 0.625f },
        { QuorvelClip::ceiling, 0.75f, "-6.0", "-6.0 dB", 0.75f },
        { QuorvelClip::ceiling, 0.0f, "-24.0", " -18", 0.25f },
        { QuorvelClip::knee, 0.0f, "0%", "80%", 0.8f },
        { QuorvelClip::tilt, 1.0f, "100%", "25", 0.25f },
        { QuorvelClip::bias, 1.0f, "+100%", "-50%", 0.25f },
        { QuorvelClip::bias, 0.0f, "-100%", "+30", 0.65f },
        { QuorvelClip::mix, 0.25f, "25%", "40 %", 0.4f },
        { QuorvelClip::output, 0.75f, "12.0", "-24", 0.0f },
        { QuorvelClip::autoGain, 0.5f, "On", nullptr, 0.0f },
        { QuorvelClip::autoGain, 0.49f, "Off", nullptr, 0.0f },
        { QuorvelClip::delta, 1.0f, "On", nullptr, 0.0f },
    };
    char text[kEffectTextSize];
    for (const Row& row : rows)
    {
        clip.setParameterValue(row.index, row.value);
        clip.formatParameterValue(row.index, text);
        EXPECT_STREQ(text, row.text) << "index " << row.index;
        float value = -7.0f;
        if (row.typed != nullptr)
        {
            ASSERT_TRUE(clip.parseParameterText(row.index, row.typed, value)) << row.typed;
            EXPECT_NEAR(value, row.parsed, 1e-6) << row.typed;
        }
        else
        {
            EXPECT_FALSE(clip.parseParameterText(row.index, "1", value));
            EXPECT_EQ(value, -7.0f);
        }
    }
    // Parsing does not clamp; storing does.
    float value = 0.0f;
    ASSERT_TRUE(clip.parseParameterText(QuorvelClip::input, "48", value));
    EXPECT_FLOAT_EQ(value, 1.5f);
    value = -7.0f;
    EXPECT_FALSE(clip.parseParameterText(QuorvelClip::numParameters, "1", value));
    EXPECT_FALSE(clip.parseParameterText(-1, "1", value));
    EXPECT_EQ(value, -7.0f);
}

// ---------------------------------------------------------------------------------------------
// Latency and alignment

TEST(QuorvelClip, LowFrequencyDelayIsSixSamplesByPhase)
{
    // Below the knee the path is linear, so the phase of a settled sine gives its delay. The
    // impulse peak (at 7) would not: the half-band filters' response is not symmetric.
    const int n = 48000;
    for (const double frequency : { 50.0, 100.0 })
    {
        auto clip = makeClip();
        const Signal input = testkit::sine(frequency, kRate, n, 0.25);
        const Signal output = testkit::runEffectMono<double>(*clip, input, 512);
        const int start = n / 2, count = n / 2; // whole cycles of both tones
        const double phaseIn = testkit::measureTone(input, frequency, kRate, start, count).phase;
        const auto out = testkit::measureTone(output, frequency, kRate, start, count);
        double shift = phaseIn - out.phase;
        shift = std::remainder(shift, 2.0 * testkit::kPi);
        const double delay = shift / (2.0 * testkit::kPi * frequency / kRate);
        EXPECT_NEAR(delay, 6.0, 0.05) << frequency << " Hz";
        EXPECT_NEAR(out.amplitude, 0.25, 0.25 * 1e-3) << frequency << " Hz";
    }

    // Group delay near DC from the phase slope between two close tones.
    auto phaseAt = [&](double frequency) {
        auto clip = makeClip();
        const Signal input = testkit::sine(frequency, kRate, n, 0.25);
        const Signal output = testkit::runEffectMono<double>(*clip, input, 512);
        return testkit::measureTone(output, frequency, kRate, n / 2, n / 2).phase;
    };
    const double slope =
        std::remainder(phaseAt(90.0) - phaseAt(110.0), 2.0 * testkit::kPi) / (2.0 * testkit::kPi * 20.0 / kRate);
    EXPECT_NEAR(slope, 6.0, 0.05);

    auto clip = makeClip();
    const Signal response = testkit::runEffectMono<double>(*clip, testkit::impulse(64, 0, 0.5), 64);
    const auto peakAt = std::max_element(response.begin(), response.end(),
                                         [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peakAt - response.begin(), 7);
}

// ---------------------------------------------------------------------------------------------
// Aliasing

TEST(QuorvelClip, AliasingFarBelowANaiveHardClipper)
{
    // A 0 dBFS sine on an exact (odd) bin, driven 6 dB into a 0 dB ceiling, against the same
    // sine clamped at the base rate. Besides the effect's output, the clipper path before the
    // final ceiling clamp is read through Delta (dry minus processed) on a second instance:
    // the clamp hard-clips whatever the processed path overshoots, and that part aliases (at
    // Tilt 0 and 2 kHz the path overshoots the ceiling by 0.4 dB and the clamp costs most of
    // the rejection).
    const int fftSize = 16384;
    const double driveDb = 6.0;
    const double drive = testkit::fromDb(driveDb);
    struct Row
    {
        double nominal;        // Hz
        float tilt;
        double outputMarginDb; // how far the output must stay below the naive clipper
        double pathMarginDb;   // the same for the clipper path before the ceiling clamp
    };
    const Row rows[] = {
        { 1000.0, 0.5f, 10.0, 60.0 }, { 2000.0, 0.5f, 10.0, 60.0 }, { 5000.0, 0.5f, 10.0, 60.0 },
        { 10000.0, 0.5f, 10.0, 50.0 }, { 1000.0, 0.0f, 10.0, 60.0 }, { 2000.0, 0.0f, 5.0, 60.0 },
    };

    std::printf("| tone | drive | Tilt | naive hard clip | this effect | clipper path before the clamp |\n"
                "|---|---|---|---|---|---|\n");
    for (const Row& row : rows)
    {
        const int bin = static_cast<int>(std::lround(row.nominal * fftSize / kRate)) | 1;
        const double frequency = testkit::binFrequency(bin, fftSize, kRate);
        const int n = 4 * fftSize;
        const Signal input = testkit::sine(frequency, kRate, n, 1.0);

        Signal naive(input.size());
        for (size_t i = 0; i < input.size(); ++i)
            naive[i] = std::clamp(drive * input[i], -1.0, 1.0);

        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::input, gainDbValue(driveDb));
        clip->setParameterValue(QuorvelClip::tilt, row.tilt);
        const Signal output = testkit::runEffectMono<double>(*clip, input, 512);

        auto deltaClip = makeClip();
        deltaClip->setParameterValue(QuorvelClip::input, gainDbValue(driveDb));
        deltaClip->setParameterValue(QuorvelClip::tilt, row.tilt);
        deltaClip->setParameterValue(QuorvelClip::delta, 1.0f);
        const Signal removed = testkit::runEffectMono<double>(*deltaClip, input, 512);
        Signal path(input.size(), 0.0);
        for (size_t i = QuorvelClip::latencySamples; i < input.size(); ++i)
            path[i] = drive * input[i - QuorvelClip::latencySamples] - removed[i];

        const double naiveDb = nonHarmonicDb(steadyTail(naive, fftSize), bin);
        const double effectDb = nonHarmonicDb(steadyTail(output, fftSize), bin);
        const double pathDb = nonHarmonicDb(steadyTail(path, fftSize), bin);
        std::printf("| %.1f Hz | +%.0f dB | %.0f%% | %.1f dBc | %.1f dBc | %.1f dBc |\n", frequency, driveDb,
                    100.0 * row.tilt, naiveDb, effectDb, pathDb);
        EXPECT_LT(effectDb, naiveDb - row.outputMarginDb) << frequency << " Hz";
        EXPECT_LT(pathDb, naiveDb - row.pathMarginDb) << frequency << " Hz";
        EXPECT_LE(testkit::peak(output), 1.0);
    }
}

TEST(QuorvelClip, BelowTheKneeTheResponseIsFlatAcrossTheAudioBand)
{
    // The antiderivative clipper's averaging and the lifts around it cancel, the half-band
    // filters pass the audio band, and the emphasis is undone: a quiet tone comes out as it
    // went in, at every default setting.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double frequency : { 20.0, 1000.0, 10000.0, 16000.0, 20000.0 })
        {
            auto clip = makeClip(static_cast<float>(rate));
            const int n = static_cast<int>(rate);
            const Signal input = testkit::sine(frequency, rate, n, 0.1);
            const Signal output = testkit::runEffectMono<double>(*clip, input, 512);
            const auto tone = testkit::measureTone(output, frequency, rate, n / 2, n / 2);
            const double gainDb = testkit::toDb(tone.amplitude / 0.1);
            EXPECT_NEAR(gainDb, 0.0, 0.05) << frequency << " Hz at " << rate;
        }
}

TEST(QuorvelClip, MixZeroIsTheGainedInputDelayedBySixAndClamped)
{
    struct Row
    {
        double inputDb, outputDb, ceilingDb;
    };
    const Row rows[] = { { 0.0, 0.0, 0.0 }, { 7.5, -3.0, 0.0 }, { -12.0, 24.0, -6.0 }, { 24.0, -24.0, -24.0 } };
    const Signal input = testkit::whiteNoise(3000, 0.9, 5);
    for (const Row& row : rows)
    {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::input, gainDbValue(row.inputDb));
        clip->setParameterValue(QuorvelClip::output, gainDbValue(row.outputDb));
        clip->setParameterValue(QuorvelClip::ceiling, ceilingDbValue(row.ceilingDb));
        clip->setParameterValue(QuorvelClip::mix, 0.0f);
        const Signal output = testkit::runEffectMono<double>(*clip, input, 100);

        const double ceiling = testkit::fromDb(row.ceilingDb);
        // The normalised settings are floats: take the gains from what was stored.
        const double gIn = testkit::fromDb(48.0 * (clip->getParameterValue(QuorvelClip::input) - 0.5));
        const double gOut = testkit::fromDb(48.0 * (clip->getParameterValue(QuorvelClip::output) - 0.5));
        for (size_t i = 0; i < output.size(); ++i)
        {
            const double dry = i < 6 ? 0.0 : input[i - 6] * gIn * gOut;
            ASSERT_NEAR(output[i], std::clamp(dry, -ceiling, ceiling), 1e-12) << "sample " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Ceiling, delta and the shave meter

TEST(QuorvelClip, WithDeltaOffNoSampleLeavesTheCeiling)
{
    struct Row
    {
        double ceilingDb, outputDb;
        float mix, autoGain, tilt, knee, bias;
    };
    const Row rows[] = {
        { 0.0, 0.0, 1.0f, 0.0f, 0.5f, 0.35f, 0.5f },   { 0.0, 24.0, 1.0f, 0.0f, 0.5f, 0.35f, 0.5f },
        { -6.0, 24.0, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f },  { -24.0, 12.0, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f },
        { -3.0, -6.0, 0.0f, 0.0f, 0.5f, 0.35f, 0.8f }, { -12.0, 24.0, 0.3f, 1.0f, 1.0f, 0.0f, 0.5f },
    };
    const int n = 24000;
    // Loud noise, a loud low tone and a tone near Nyquist: every way to overshoot.
    Signal input = testkit::whiteNoise(n, 2.0, 9);
    const Signal low = testkit::sine(60.0, kRate, n, 3.0);
    const Signal high = testkit::sine(19000.0, kRate, n, 1.5);
    for (int i = 0; i < n; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        input[k] += i < n / 3 ? 0.0 : (i < 2 * n / 3 ? low[k] : high[k]);
    }

    for (const Row& row : rows)
    {
        auto setUp = [&](QuorvelClip& clip) {
            clip.setParameterValue(QuorvelClip::input, gainDbValue(12.0));
            clip.setParameterValue(QuorvelClip::ceiling, ceilingDbValue(row.ceilingDb));
            clip.setParameterValue(QuorvelClip::output, gainDbValue(row.outputDb));
            clip.setParameterValue(QuorvelClip::mix, row.mix);
            clip.setParameterValue(QuorvelClip::autoGain, row.autoGain);
            clip.setParameterValue(QuorvelClip::tilt, row.tilt);
            clip.setParameterValue(QuorvelClip::knee, row.knee);
            clip.setParameterValue(QuorvelClip::bias, row.bias);
        };
        auto asDouble = makeClip();
        setUp(*asDouble);
        const double ceiling = testkit::fromDb(24.0 * asDouble->getParameterValue(QuorvelClip::ceiling) - 24.0);
        const Signal output = testkit::runEffectMono<double>(*asDouble, input, 256);
        EXPECT_LE(testkit::peak(output), ceiling) << "ceiling " << row.ceilingDb << " output " << row.outputDb;

        auto asFloat = makeClip();
        setUp(*asFloat);
        const Signal floatOutput = testkit::runEffectMono<float>(*asFloat, input, 256);
        EXPECT_LE(testkit::peak(floatOutput), static_cast<double>(static_cast<float>(ceiling)));

        // With Delta on the same settings are not limited.
        auto delta = makeClip();
        setUp(*delta);
        delta->setParameterValue(QuorvelClip::delta, 1.0f);
        const Signal removed = testkit::runEffectMono<double>(*delta, input, 256);
        if (row.outputDb > 0.0)
        {
            EXPECT_GT(testkit::peak(removed), ceiling) << "ceiling " << row.ceilingDb << " output " << row.outputDb;
        }
    }
}

TEST(QuorvelClip, DeltaIsDryMinusProcessedAndIgnoresMix)
{
    // Delta reports what the clipper took away: added back to the processed output (Mix 1,
    // unclamped because it stays under the ceiling at -6 dB Output) it rebuilds the dry signal.
    const Signal input = testkit::sine(440.0, kRate, 9600, 1.0);
    auto run = [&](float delta, float mix) {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::input, gainDbValue(6.0));
        clip->setParameterValue(QuorvelClip::output, gainDbValue(-6.0));
        clip->setParameterValue(QuorvelClip::delta, delta);
        clip->setParameterValue(QuorvelClip::mix, mix);
        return testkit::runEffectMono<double>(*clip, input, 512);
    };
    const Signal processed = run(0.0f, 1.0f);
    const Signal removed = run(1.0f, 1.0f);
    const Signal removedAtHalfMix = run(1.0f, 0.5f);
    EXPECT_EQ(removed, removedAtHalfMix);
    const double gIn = testkit::fromDb(6.0), gOut = testkit::fromDb(-6.0);
    for (size_t i = 6; i < input.size(); ++i)
        ASSERT_NEAR(processed[i] + removed[i], input[i - 6] * gIn * gOut, 1e-9) << "sample " << i;
    EXPECT_GT(testkit::peak(removed, 4800), 0.2); // the sine really was clipped
}

TEST(QuorvelClip, ShaveMeterReadsHowFarTheClipperInputRoseAboveTheCeiling)
{
    struct Row
    {
        double amplitude, inputDb, ceilingDb, expectedDb;
    };
    const Row rows[] = {
        { 1.0, 6.0, 0.0, 6.0 },     // 6 dB over the ceiling reads 6 dB
        { 1.0, 0.0, -9.0, 9.0 },    // the ceiling moves the reference
        { 0.5, 12.0, -3.0, 8.9794 }, // 0.5 at +12 dB peaks at +5.98 dBFS
        { 0.9, 0.0, 0.0, 0.0 },     // under the ceiling
        { 0.0, 0.0, 0.0, 0.0 },     // silence
    };
    for (const Row& row : rows)
    {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::tilt, 0.0f);
        clip->setParameterValue(QuorvelClip::input, gainDbValue(row.inputDb));
        clip->setParameterValue(QuorvelClip::ceiling, ceilingDbValue(row.ceilingDb));
        Signal left = testkit::sine(testkit::binFrequency(1000, 48000, kRate), kRate, 48000, row.amplitude);
        Signal right = left;
        testkit::runEffect<double>(*clip, left, right, 4800);
        EXPECT_NEAR(clip->shaveDb.load(std::memory_order_relaxed), row.expectedDb, 0.01)
            << row.amplitude << " at " << row.inputDb << " dB into " << row.ceilingDb;
        if (row.expectedDb == 0.0)
        {
            EXPECT_EQ(clip->shaveDb.load(), 0.0);
        }

        // A call with no samples reports 0.
        double* none[2] = { left.data(), right.data() };
        clip->processDoubleBlock(none, none, 0);
        EXPECT_EQ(clip->shaveDb.load(), 0.0);
    }
}

// ---------------------------------------------------------------------------------------------
// The clipping curve and its antiderivative

TEST(QuorvelClip, AntiderivativeDifferentiatesToTheCurve)
{
    for (const double k : { 0.001, 0.35, 1.0 })
    {
        // Central differences over a grid that crosses zero and both knee edges.
        const double h = 1e-6;
        for (double x = -3.0; x <= 3.0; x += 0.0137)
        {
            const double derivative =
                (QuorvelClip::clipAntiderivative(x + h, k) - QuorvelClip::clipAntiderivative(x - h, k)) / (2.0 * h);
            ASSERT_NEAR(derivative, QuorvelClip::softKneeClip(x, k), 1e-6) << "k " << k << " x " << x;
            ASSERT_DOUBLE_EQ(QuorvelClip::clipAntiderivative(-x, k), QuorvelClip::clipAntiderivative(x, k));
            ASSERT_DOUBLE_EQ(QuorvelClip::softKneeClip(-x, k), -QuorvelClip::softKneeClip(x, k));
        }
        EXPECT_EQ(QuorvelClip::clipAntiderivative(0.0, k), 0.0);

        // Both functions are continuous at the knee edges, and the curve's slope is too: 1 below
        // the knee, 0 above it.
        for (const double edge : { 1.0 - k, 1.0 + k })
        {
            const double e = 1e-9;
            EXPECT_NEAR(QuorvelClip::softKneeClip(edge - e, k), QuorvelClip::softKneeClip(edge + e, k), 1e-8)
                << "k " << k << " edge " << edge;
            EXPECT_NEAR(QuorvelClip::clipAntiderivative(edge - e, k), QuorvelClip::clipAntiderivative(edge + e, k),
                        1e-8)
                << "k " << k << " edge " << edge;
            const double d = 1e-5;
            const double slopeBelow = (QuorvelClip::softKneeClip(edge, k) - QuorvelClip::softKneeClip(edge - d, k)) / d;
            const double slopeAbove = (QuorvelClip::softKneeClip(edge + d, k) - QuorvelClip::softKneeClip(edge, k)) / d;
            EXPECT_NEAR(slopeBelow, slopeAbove, 2.0 * d / (2.0 * k) + 1e-6) << "k " << k << " edge " << edge;
        }
        EXPECT_EQ(QuorvelClip::softKneeClip(1.0 - k, k), 1.0 - k);
        EXPECT_EQ(QuorvelClip::softKneeClip(1.0 + k, k), 1.0);
        EXPECT_EQ(QuorvelClip::softKneeClip(50.0, k), 1.0);
    }

    // Hand-computed points: the knee is the parabola a - (a - (1 - k))^2 / (4k).
    EXPECT_DOUBLE_EQ(QuorvelClip::softKneeClip(1.2, 0.35), 1.2 - 0.55 * 0.55 / 1.4);
    EXPECT_DOUBLE_EQ(QuorvelClip::softKneeClip(-1.0, 1.0), -0.75);
    EXPECT_DOUBLE_EQ(QuorvelClip::clipAntiderivative(3.0, 1.0), 2.0 - 2.0 / 3.0 - 2.0 + 3.0);
}

TEST(QuorvelClip, SteadyDcSettlesOnTheClipCurve)
{
    // A constant input makes consecutive clipper inputs equal, so the midpoint branch gives
    // exactly the curve's value; every filter of the path passes DC at unity.
    struct Row
    {
        double level;
        float knee;
        double expected; // by hand from the knee parabola
    };
    const Row rows[] = {
        { 0.5, 0.35f, 0.5 },   { 1.2, 0.35f, 1.2 - 0.55 * 0.55 / 1.4 },  { 2.0, 0.35f, 1.0 },
        { -1.2, 0.35f, -(1.2 - 0.55 * 0.55 / 1.4) },
        { 0.999, 0.0f, 0.999 }, // "Knee" 0 is a knee of 0.001: still linear here
        { 1.0, 0.0f, 1.0 - 0.001 / 4.0 },
        { 1.0, 1.0f, 0.75 },
    };
    for (const Row& row : rows)
    {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::knee, row.knee);
        clip->setParameterValue(QuorvelClip::tilt, 0.0f);
        const Signal output = testkit::runEffectMono<double>(*clip, Signal(20000, row.level), 512);
        // The stored knee is the float nearest 0.35, which moves the value by about 1e-9.
        EXPECT_NEAR(output.back(), row.expected, 1e-8) << row.level << " knee " << row.knee;
    }
}

TEST(QuorvelClip, BiasClipsThePositiveSideLowerAndBlocksItsDc)
{
    // Bias 0.5 keeps the DC blocker out: DC passes.
    {
        auto clip = makeClip();
        const Signal output = testkit::runEffectMono<double>(*clip, Signal(48000, 0.3), 512);
        EXPECT_NEAR(output.back(), 0.3, 1e-9);
    }
    // Any other Bias runs the blocker (a corner near 5 Hz): DC decays.
    for (const float bias : { 0.49f, 0.6f, 1.0f })
    {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::bias, bias);
        const Signal output = testkit::runEffectMono<double>(*clip, Signal(48000, 0.3), 512);
        EXPECT_LT(std::fabs(output.back()), 0.3 * std::exp(-4.0)) << bias;
        EXPECT_GT(output[240], 0.2) << bias; // a 5 Hz corner barely moves in 5 ms
    }

    // The scale of each side shows on a DC step that pins the clipper: the positive and the
    // negative step run through the same linear DC blocker, so their ratio is the ratio of the
    // two scales (0.7 above and 1 below at Bias 1).
    struct Row
    {
        float bias;
        double expectedRatio; // positive output over negative output
    };
    const Row rows[] = { { 1.0f, -0.7 }, { 0.0f, -1.0 / 0.7 }, { 0.75f, -0.85 }, { 0.25f, -1.0 / 0.85 } };
    for (const Row& row : rows)
    {
        auto run = [&](double level) {
            auto clip = makeClip();
            clip->setParameterValue(QuorvelClip::bias, row.bias);
            clip->setParameterValue(QuorvelClip::tilt, 0.0f);
            return testkit::runEffectMono<double>(*clip, Signal(480, level), 480);
        };
        const Signal up = run(5.0), down = run(-5.0);
        for (const size_t i : { 100, 200, 479 })
            EXPECT_NEAR(up[i] / down[i], row.expectedRatio, 2e-3) << "Bias " << row.bias << " sample " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Smoothing, auto gain and emphasis

TEST(QuorvelClip, GlideFollowsTheSmoothingLawWhateverTheBlockSize)
{
    // An Output step from 0 dB to -24 dB seen on a DC through Mix 0: the output is the smoothed
    // output gain itself. Each sub-block of m samples moves the smoothed value by exp(-m /
    // (0.015 rate)), so at the end of every sub-block, m samples in, it sits at
    // t + (s - t) exp(-m / (0.015 rate)) whatever the host's block size.
    const double rate = 44100.0;
    const int n = 44100;
    const Signal dc(n, 0.01);
    for (const int blockSize : { 1, 3, 8, 32, 40, 512 })
    {
        auto clip = makeClip(static_cast<float>(rate));
        clip->setParameterValue(QuorvelClip::mix, 0.0f);
        // Prime the smoothing at 0 dB with a first block, then step the target.
        Signal left(64, 0.01), right(64, 0.01);
        testkit::runEffect<double>(*clip, left, right, 64);
        clip->setParameterValue(QuorvelClip::output, 0.0f);
        const Signal output = testkit::runEffectMono<double>(*clip, dc, blockSize);

        int checked = 0;
        for (int i = 0; i < 3000; ++i)
        {
            const int inBlock = (i + 1) % blockSize;
            if (inBlock != 0 && inBlock % 32 != 0)
                continue; // not the last sample of a sub-block
            const double normalised = 0.5 * std::exp(-(i + 1) / (0.015 * rate));
            const double expected = 0.01 * testkit::fromDb(48.0 * (normalised - 0.5));
            ASSERT_NEAR(output[static_cast<size_t>(i)], expected, expected * 1e-9)
                << "block size " << blockSize << " sample " << i;
            ++checked;
        }
        EXPECT_GE(checked, 3000 / 40);
        EXPECT_NEAR(output.back(), 0.01 * testkit::fromDb(-24.0), 1e-12) << "block size " << blockSize;
    }
}

TEST(QuorvelClip, SettledParametersGiveTheSameOutputForEveryBlockSize)
{
    Signal input = testkit::whiteNoise(6000, 1.5, 21);
    Signal reference;
    for (const int blockSize : { 512, 1, 13, 32, 40 })
    {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::bias, 0.8f);
        clip->setParameterValue(QuorvelClip::autoGain, 1.0f);
        const Signal output = testkit::runEffectMono<double>(*clip, input, blockSize);
        if (reference.empty())
            reference = output;
        else
            EXPECT_EQ(output, reference) << "block size " << blockSize;
    }
}

TEST(QuorvelClip, AutoGainMatchesPowerWithinTwelveDbAndA250MsGlide)
{
    // A sine far into a -24 dB ceiling loses most of its power in the clipper, so the
    // power-matching gain hits its +12 dB limit. Delta (dry minus processed) exposes it: with
    // the dry part known, processed = dry - delta, and the gain is the ratio of the processed
    // parts with and without auto gain.
    const int n = 48000;
    const Signal input = testkit::sine(100.0, kRate, n, 1.0);
    auto run = [&](float autoGain) {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::ceiling, ceilingDbValue(-24.0));
        clip->setParameterValue(QuorvelClip::delta, 1.0f);
        clip->setParameterValue(QuorvelClip::autoGain, autoGain);
        return testkit::runEffectMono<double>(*clip, input, 480);
    };
    const Signal withoutGain = run(0.0f), withGain = run(1.0f);
    auto gainAt = [&](size_t i) {
        const double dry = input[i - 6];
        return (dry - withGain[i]) / (dry - withoutGain[i]);
    };
    // Read at crests of the 100 Hz tone (sample 120 + 480 m + 6), where the processed part is
    // largest.
    auto crest = [](double seconds) { return static_cast<size_t>(std::lround(seconds * 100.0)) * 480 + 126; };
    // The two power trackers fill at the same rate, so the target is at its limit from the
    // start and the gain glides from 1 towards 4 with a 250 ms time constant.
    EXPECT_NEAR(gainAt(crest(0.25)), 4.0 - 3.0 * std::exp(-1.0), 0.05);
    EXPECT_NEAR(gainAt(crest(0.5)), 4.0 - 3.0 * std::exp(-2.0), 0.05);
    EXPECT_NEAR(gainAt(crest(0.99)), 4.0, 0.1);
    for (size_t i = crest(0.0); i < static_cast<size_t>(n); i += 480)
        ASSERT_LE(gainAt(i), 4.0 + 1e-9) << "sample " << i;

    // Below the knee the processed path keeps the input's power: the gain stays at 1.
    auto quiet = makeClip();
    quiet->setParameterValue(QuorvelClip::autoGain, 1.0f);
    const Signal soft = testkit::sine(1000.0, kRate, n, 0.3);
    const Signal output = testkit::runEffectMono<double>(*quiet, soft, 512);
    EXPECT_NEAR(testkit::toDb(testkit::rms(output, n / 2) / testkit::rms(soft, n / 2)), 0.0, 0.05);
}

TEST(QuorvelClip, EmphasisIsUndoneExactlyAndTiltsWhatTheClipperSees)
{
    // Below the knee the clipper is the identity, so the de-emphasis must cancel the emphasis:
    // Tilt 1 and Tilt 0 give the same output.
    const Signal input = testkit::multiTone({ { 60.0, 0.2 }, { 700.0, 0.15 }, { 9000.0, 0.1 } }, kRate, 9600);
    auto run = [&](float tilt) {
        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::tilt, tilt);
        return testkit::runEffectMono<double>(*clip, input, 512);
    };
    const Signal flat = run(0.0f), tilted = run(1.0f);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(tilted[i], flat[i], 1e-12) << "sample " << i;

    // What the clipper sees shows on the shave meter: a settled tone's level times the two
    // cookbook shelves (+4.5 dB above 1400 Hz, -4.5 dB below 280 Hz, q 0.45) and the pre-clip
    // shaper, all at the oversampled rate.
    const double rate4 = 4.0 * kRate;
    for (const double frequency : { 50.0, 1000.0, 12000.0 })
    {
        Biquad high, low;
        fx::cookbook::highShelf(high, 1400.0, 0.45, 4.5, rate4);
        fx::cookbook::lowShelf(low, 280.0, 0.45, -4.5, rate4);
        const double w = 2.0 * testkit::kPi * frequency / rate4;
        const double shaper = 1.17157287525381 / std::abs(1.0 + 0.1715728752538099 * std::polar(1.0, -w));
        const double gain = fx::cookbook::magnitudeAt(high, frequency, rate4) *
                            fx::cookbook::magnitudeAt(low, frequency, rate4) * shaper;

        auto clip = makeClip();
        clip->setParameterValue(QuorvelClip::tilt, 1.0f);
        const double amplitude = 2.0;
        // The first block takes the onset's transient; the second reads the settled tone.
        Signal left = testkit::sine(frequency, kRate, 48000, amplitude), right = left;
        testkit::runEffect<double>(*clip, left, right, 24000);
        // A 12 kHz tone has four oversampled points per cycle: its sampled crest may sit up to
        // 3 % (0.26 dB) below the true one.
        const double tolerance = frequency > 10000.0 ? 0.3 : 0.02;
        EXPECT_NEAR(clip->shaveDb.load(), testkit::toDb(amplitude * gain), tolerance) << frequency << " Hz";
    }
}

// ---------------------------------------------------------------------------------------------
// Unusable inputs and rates, reset

TEST(QuorvelClip, UnusableRatesProcessAsAt48k)
{
    const Signal input = testkit::whiteNoise(4096, 1.5, 31);
    auto reference = makeClip(48000.0f);
    reference->setParameterValue(QuorvelClip::bias, 0.9f);
    const Signal expected = testkit::runEffectMono<double>(*reference, input, 256);
    for (const float rate : { 0.0f, 4000.0f, 7999.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity() })
    {
        auto clip = makeClip(rate);
        clip->setParameterValue(QuorvelClip::bias, 0.9f);
        EXPECT_EQ(testkit::runEffectMono<double>(*clip, input, 256), expected) << "rate " << rate;
    }
    // 8000 Hz itself is a usable rate.
    auto low = makeClip(8000.0f);
    low->setParameterValue(QuorvelClip::bias, 0.9f);
    EXPECT_NE(testkit::runEffectMono<double>(*low, input, 256), expected);
}

// Non-finite samples are processed as silence, and so are the huge finite ones a
// double-precision host can send (beyond the largest float), which the input gain and the
// oversampling filters would carry past the largest double.
TEST(QuorvelClip, NonFiniteInputSamplesAreProcessedAsSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double largest = std::numeric_limits<double>::max();
    Signal clean = testkit::whiteNoise(3000, 1.2, 41);
    Signal poisoned = clean;
    for (const size_t i : { 10u, 11u, 500u, 1777u })
    {
        clean[i] = 0.0;
        poisoned[i] = i % 2 == 0 ? nan : (i == 11u ? inf : -inf);
    }
    // Only the double path: a float holds none of these.
    Signal cleanHuge = clean, poisonedHuge = poisoned;
    for (const auto& [i, value] : { std::pair { 1000u, largest }, std::pair { 1001u, -largest / 2 },
                                    std::pair { 2000u, 1e300 }, std::pair { 2500u, -1e39 } })
    {
        cleanHuge[i] = 0.0;
        poisonedHuge[i] = value;
    }
    for (const float autoGain : { 0.0f, 1.0f })
    {
        auto a = makeClip(), b = makeClip();
        a->setParameterValue(QuorvelClip::autoGain, autoGain);
        b->setParameterValue(QuorvelClip::autoGain, autoGain);
        a->setParameterValue(QuorvelClip::bias, 0.7f);
        b->setParameterValue(QuorvelClip::bias, 0.7f);
        const Signal expected = testkit::runEffectMono<double>(*a, cleanHuge, 300);
        const Signal output = testkit::runEffectMono<double>(*b, poisonedHuge, 300);
        EXPECT_EQ(output, expected);
        EXPECT_TRUE(std::isfinite(b->shaveDb.load()));

        auto f = makeClip();
        f->setParameterValue(QuorvelClip::autoGain, autoGain);
        f->setParameterValue(QuorvelClip::bias, 0.7f);
        const Signal floatOutput = testkit::runEffectMono<float>(*f, poisoned, 300);
        for (const double x : floatOutput)
            ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(QuorvelClip, ResetStateMakesItAsGoodAsNew)
{
    const Signal first = testkit::whiteNoise(5000, 2.0, 51), second = testkit::whiteNoise(3000, 0.8, 52);
    auto used = makeClip();
    auto fresh = makeClip();
    for (auto* clip : { used.get(), fresh.get() })
    {
        clip->setParameterValue(QuorvelClip::bias, 0.1f);
        clip->setParameterValue(QuorvelClip::autoGain, 1.0f);
        clip->setParameterValue(QuorvelClip::tilt, 0.9f);
    }
    testkit::runEffectMono<double>(*used, first, 512);
    EXPECT_GT(used->shaveDb.load(), 0.0);
    used->resetState();
    EXPECT_EQ(used->shaveDb.load(), 0.0);
    EXPECT_EQ(testkit::runEffectMono<double>(*used, second, 512), testkit::runEffectMono<double>(*fresh, second, 512));
}
