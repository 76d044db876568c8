#include "QuorvelCharge.h"

#include "BiquadDesign.h"
#include "EffectConformance.h"
#include "EffectText.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Charge = fx::QuorvelCharge::QuorvelCharge;
using testkit::Signal;

namespace
{
constexpr double rate48k = 48000.0;

std::unique_ptr<Charge> makeCharge(double rate = rate48k)
{
    auto charge = std::make_unique<Charge>();
    charge->sampleRate = static_cast<float>(rate);
    charge->resetState();
    return charge;
}

// Two instances built after the same srand() draw the same noise seeds, so they can be
// compared sample for sample on the float path as well.
std::unique_ptr<Charge> makeSeededCharge(float rate, unsigned seed)
{
    std::srand(seed);
    auto charge = std::make_unique<Charge>();
    charge->sampleRate = rate;
    charge->resetState();
    return charge;
}

// A tone at the Nyquist frequency: the detector high-pass passes it at exactly unit gain
// (the bilinear transform maps s = infinity to z = -1), so the detector sees a constant level.
Signal nyquistTone(int numSamples, double amplitude)
{
    Signal x(static_cast<size_t>(numSamples));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 2 == 0) ? amplitude : -amplitude;
    return x;
}

Signal constant(int numSamples, double value)
{
    return Signal(static_cast<size_t>(numSamples), value);
}

// The compression law at a "Compres" table point: make-up, threshold, slope, knee.
struct Law
{
    double makeUpDb, thresholdDb, slope, kneeDb;
};

// Soft-knee static curve: gain reduction in dB for a detector level in dB.
double staticReduction(const Law& law, double levelDb)
{
    const double x = (levelDb - law.thresholdDb) / law.kneeDb;
    return law.kneeDb * law.slope * std::log1p(std::exp(x));
}

// One float step (unit in the last place) of a float value's binade, frexp convention.
double floatStep(double y)
{
    int exponent = 0;
    std::frexp(static_cast<double>(static_cast<float>(y)), &exponent);
    return std::ldexp(1.0, exponent - 24);
}

// Samples of the sample-by-sample gain-reduction meters while driving the effect one frame
// at a time; the effect publishes its meters at the end of every call.
struct MeterTrace
{
    std::vector<double> left, right;
};

MeterTrace traceMeters(Charge& charge, const Signal& left, const Signal& right, const Signal* sideLeft = nullptr,
                       const Signal* sideRight = nullptr)
{
    MeterTrace trace;
    for (size_t i = 0; i < left.size(); ++i)
    {
        double l = left[i], r = right[i];
        double sl = sideLeft ? (*sideLeft)[i] : 0.0, sr = sideRight ? (*sideRight)[i] : 0.0;
        double* inputs[4] = { &l, &r, &sl, &sr };
        double* outputs[2] = { &l, &r };
        charge.processDoubleBlock(inputs, outputs, 1);
        trace.left.push_back(charge.gainReductionLeftDb.load());
        trace.right.push_back(charge.gainReductionRightDb.load());
    }
    return trace;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Charge, EffectConformance,
    ::testing::Values(ConformanceCase { "QuorvelCharge", [] { return std::make_unique<Charge>(); }, 14, true, true,
                                        [](EffectBase& e) { static_cast<Charge&>(e).resetState(); },
                                        // Float dither stays within a float step, plus the final
                                        // rounding to float, of outputs below 2.
                                        1.5 * std::ldexp(1.0, 1 - 24) }));

// ---------------------------------------------------------------------------------------
// Parameters and texts

TEST(QuorvelCharge, DefaultsNamesAndUnits)
{
    Charge charge;
    const float defaults[14] = { 0.5f, 0.0f, 0.3667f, 0.4444f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f };
    const char* names[14] = { "Input",   "Compres", "Attack", "Release", "Sat", "SatMode", "Charctr",
                              "ChrMode", "DetHP",   "Stereo", "SideChn", "SCGain", "Mix", "Output" };
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_EQ(charge.getParameterValue(i), defaults[i]) << "index " << i;
        char text[kEffectTextSize];
        charge.copyParameterName(i, text);
        EXPECT_STREQ(text, names[i]);
        charge.copyParameterUnit(i, text);
        EXPECT_STREQ(text, (i == 0 || i == 11 || i == 13) ? "dB" : "") << "index " << i;
        EXPECT_EQ(charge.canParseParameterText(i), i <= 4 || i == 6 || i >= 11) << "index " << i;
    }
    EXPECT_EQ(charge.sampleRate, 0.0f);
    EXPECT_EQ(charge.gainReductionLeftDb.load(), 0.0);
    EXPECT_EQ(charge.gainReductionRightDb.load(), 0.0);

    // Out-of-range indexes: an empty unit, and no name or value text at all.
    for (int index : { -1, 14, 1000 })
    {
        char text[kEffectTextSize];
        std::memset(text, 'x', sizeof(text));
        charge.copyParameterUnit(index, text);
        EXPECT_STREQ(text, "");
        std::memset(text, 'x', sizeof(text));
        charge.copyParameterName(index, text);
        charge.formatParameterValue(index, text);
        EXPECT_EQ(text[0], 'x');
        EXPECT_EQ(text[kEffectTextSize - 1], 'x');
        EXPECT_FALSE(charge.canParseParameterText(index));
    }
}

TEST(QuorvelCharge, ValueTexts)
{
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { Charge::attack, 0.3667f, "4.30" },   { Charge::input, 0.5f, "0.0" },        { Charge::mix, 1.0f, "100%" },
        { Charge::mix, 0.256f, "26%" },        { Charge::input, 0.0f, "-20.0" },      { Charge::output, 1.0f, "20.0" },
        { Charge::sideChainGain, 0.625f, "5.0" }, { Charge::compress, 1.0f, "10.00" }, { Charge::release, 0.4444f, "5.00" },
        { Charge::saturationMode, 0.0f, "Mild" }, { Charge::saturationMode, 0.33f, "Mild" },
        { Charge::saturationMode, 0.34f, "Moderate" }, { Charge::saturationMode, 0.67f, "Hot" },
        { Charge::saturationMode, 1.0f, "Hot" }, { Charge::characterMode, 0.0f, "Fat" },
        { Charge::characterMode, 0.5f, "Warm" }, { Charge::characterMode, 0.9f, "Bright" },
        { Charge::detectorHighPass, 0.0f, "Off" }, { Charge::detectorHighPass, 0.4f, "100 Hz" },
        { Charge::detectorHighPass, 1.0f, "300 Hz" }, { Charge::stereoMode, 0.2f, "Link" },
        { Charge::stereoMode, 0.5f, "Dual Mono" }, { Charge::stereoMode, 1.0f, "M/S" },
        { Charge::sideChain, 0.49f, "Off" },   { Charge::sideChain, 0.5f, "On" },
    };
    Charge charge;
    for (const auto& c : cases)
    {
        charge.setParameterValue(c.index, c.value);
        char text[kEffectTextSize];
        charge.formatParameterValue(c.index, text);
        EXPECT_STREQ(text, c.text) << "index " << c.index << " value " << c.value;
    }
}

TEST(QuorvelCharge, ParsingInvertsTheDisplayMappingsUnclamped)
{
    struct Case
    {
        int index;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        { Charge::input, "6 dB", 0.65f },        { Charge::output, "-20", 0.0f },   { Charge::sideChainGain, "40", 1.5f },
        { Charge::compress, "5.5", 0.5f },       { Charge::attack, "1", 0.0f },     { Charge::character, "10", 1.0f },
        { Charge::mix, "50%", 0.5f },            { Charge::mix, "250", 2.5f },      { Charge::saturation, " 0", -1.0f / 9.0f },
    };
    Charge charge;
    for (const auto& c : cases)
    {
        float value = -7.0f;
        ASSERT_TRUE(charge.parseParameterText(c.index, c.text, value)) << c.text;
        EXPECT_FLOAT_EQ(value, c.expected) << "index " << c.index << " text " << c.text;
    }

    // Choices and the switch have no numeric form; unreadable text and bad indexes fail too.
    for (int index : { 5, 7, 8, 9, 10, -1, 14 })
    {
        float value = 0.25f;
        EXPECT_FALSE(charge.parseParameterText(index, "1", value)) << "index " << index;
        EXPECT_EQ(value, 0.25f);
    }
    float value = 0.25f;
    EXPECT_FALSE(charge.parseParameterText(Charge::input, "loud", value));
    EXPECT_FALSE(charge.parseParameterText(Charge::input, "1e50", value));
    EXPECT_EQ(value, 0.25f);
}

// ---------------------------------------------------------------------------------------
// Gain staging

// Far below the knee the compressor is transparent and the rounded clip is linear, so the
// effect is a gain: make-up times drive times scale times the slope of the curve at its
// bias, d/dx x (1 + x^p)^(-1/p) = (1 + x^p)^(-1/p - 1).
TEST(QuorvelCharge, SmallSignalGainIsTheClosedFormOfTheTables)
{
    struct Case
    {
        const char* name;
        float compress, sat, satMode;
        double levelDb;
        double makeUpDb, exponent, drive, scale, bias;
    };
    const Case cases[] = {
        { "defaults", 0.0f, 0.0f, 0.0f, -60.0, -2.49136, 3.89186, 0.27068, 5.02682, 0.197199 },
        { "Mild at Sat 5.5", 0.0f, 0.5f, 0.33f, -120.0, -2.49136, 2.34277, 3.87095, 0.52049, 0.052031 },
        { "Mild at Sat 10", 0.5f, 1.0f, 0.0f, -120.0, 5.992, 7.13635, 10.47139, 0.19736, 0.019233 },
        { "Moderate at Sat 1", 0.25f, 0.0f, 0.34f, -120.0, 1.30027, 2.42476, 0.47051, 2.88506, 0.0 },
        { "Moderate at Sat 10", 0.0f, 1.0f, 0.5f, -120.0, -2.49136, 7.30518, 30.29327, 0.09441, 0.0 },
        { "Hot at Sat 5.5", 1.0f, 0.5f, 0.67f, -140.0, 37.4503, 1.85485, 7.98244, 0.15166, 0.0 },
        { "Hot at Sat 10", 0.0f, 1.0f, 1.0f, -140.0, -2.49136, 1.3172, 500.0, 0.03593, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::compress, c.compress);
        charge->setParameterValue(Charge::saturation, c.sat);
        charge->setParameterValue(Charge::saturationMode, c.satMode);

        const int n = 48000;
        Signal left = testkit::sine(1000.0, rate48k, n, testkit::fromDb(c.levelDb)), right = left;
        testkit::runEffect<double>(*charge, left, right, 512);

        const double slope = std::pow(1.0 + std::pow(c.bias, c.exponent), -1.0 / c.exponent - 1.0);
        const double expectedDb = c.makeUpDb + testkit::toDb(c.drive * c.scale * slope);
        const auto tone = testkit::measureTone(left, 1000.0, rate48k, n / 2, n / 2);
        EXPECT_NEAR(testkit::toDb(tone.amplitude) - c.levelDb, expectedDb, 2e-3) << c.name;
        if (std::string(c.name) == "defaults")
        {
            EXPECT_NEAR(expectedDb, 0.16, 0.01);
        }
    }
}

TEST(QuorvelCharge, MixZeroIsInputTimesInputAndOutputGainsExactly)
{
    auto charge = makeCharge();
    charge->setParameterValue(Charge::input, 0.625f);   // +5 dB
    charge->setParameterValue(Charge::output, 0.375f);  // -5 dB
    charge->setParameterValue(Charge::compress, 1.0f);
    charge->setParameterValue(Charge::saturation, 1.0f);
    charge->setParameterValue(Charge::saturationMode, 1.0f);
    charge->setParameterValue(Charge::character, 1.0f);
    charge->setParameterValue(Charge::mix, 0.0f);

    const Signal inLeft = testkit::whiteNoise(9000, 0.7, 5), inRight = testkit::whiteNoise(9000, 0.3, 6);
    Signal left = inLeft, right = inRight;
    testkit::runEffect<double>(*charge, left, right, 300);

    const double gIn = std::pow(10.0, 5.0 / 20.0), gOut = std::pow(10.0, -5.0 / 20.0);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ(left[i], inLeft[i] * gIn * gOut) << "sample " << i;
        ASSERT_EQ(right[i], inRight[i] * gIn * gOut) << "sample " << i;
    }
    // The compressor still runs behind the dry signal.
    EXPECT_GT(charge->gainReductionLeftDb.load(), 10.0);
    EXPECT_GT(charge->gainReductionRightDb.load(), 10.0);
}

// The parameter glide is a one-pole with a 15 ms time constant evaluated at sub-block ends,
// so after k samples it has covered 1 - exp(-k / (0.015 rate)) of a step whatever the
// host's block sizes.
TEST(QuorvelCharge, GlideDependsOnlyOnElapsedSamples)
{
    for (int blockSize : { 33, 7, 100, 1 })
    {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::mix, 0.0f);
        double none = 0.0;
        double* noInputs[4] = { &none, &none, &none, &none };
        double* noOutputs[2] = { &none, &none };
        charge->processDoubleBlock(noInputs, noOutputs, 0);  // primes the glide at 0 dB
        charge->setParameterValue(Charge::output, 1.0f);     // +20 dB

        int elapsed = 0;
        while (elapsed < 4800)
        {
            std::vector<double> l(static_cast<size_t>(blockSize), 1.0), r = l;
            double* inputs[4] = { l.data(), r.data(), l.data(), r.data() };
            double* outputs[2] = { l.data(), r.data() };
            charge->processDoubleBlock(inputs, outputs, blockSize);
            elapsed += blockSize;

            const double glided = 0.5 + testkit::toDb(l.back()) / 40.0;
            const double expected = 1.0 - 0.5 * std::exp(-elapsed / (0.015 * rate48k));
            ASSERT_NEAR(glided, expected, 1e-12) << "block size " << blockSize << " after " << elapsed;
        }

        // Close to its target the glide snaps, so the gain becomes exactly +20 dB.
        std::vector<double> l(48000, 1.0), r = l;
        double* inputs[4] = { l.data(), r.data(), l.data(), r.data() };
        double* outputs[2] = { l.data(), r.data() };
        charge->processDoubleBlock(inputs, outputs, 48000);
        EXPECT_EQ(l.back(), 10.0) << "block size " << blockSize;
    }
}

// ---------------------------------------------------------------------------------------
// Character equaliser

// The cookbook shelves reach their full gain at DC (low shelf) and at Nyquist (high shelf),
// where the peaking section is exactly unity. Character sits after the saturation and is
// linear, so the ratio of the outputs with and without it is the sections' response.
TEST(QuorvelCharge, FatCharacterAtFullDepthMatchesTheCookbookResponse)
{
    struct Voicing
    {
        double gainDb, frequency, q;
    };
    const Voicing fat[3] = { { 5.39312, 73.91, 0.95558 }, { -2.40806, 843.99, 0.3 }, { 2.1703, 8422.67, 1.17001 } };

    auto run = [](double rate, float depth, const Signal& input) {
        auto charge = makeCharge(rate);
        // A silent side chain keeps the compressor out of the comparison.
        charge->setParameterValue(Charge::sideChain, 1.0f);
        charge->setParameterValue(Charge::character, depth);
        Signal left = input, right = input;
        testkit::runEffect<double>(*charge, left, right, 512);
        return left;
    };

    // DC and Nyquist tones: the plateaus, exactly.
    {
        const int n = 48000;
        const Signal dcWith = run(rate48k, 1.0f, constant(n, 0.01)), dcWithout = run(rate48k, 0.0f, constant(n, 0.01));
        EXPECT_NEAR(testkit::toDb(dcWith.back() / dcWithout.back()), fat[0].gainDb, 1e-9);

        // The biased curve turns the Nyquist tone into Nyquist plus DC; split them again.
        const Signal nyWith = run(rate48k, 1.0f, nyquistTone(n, 0.01)),
                     nyWithout = run(rate48k, 0.0f, nyquistTone(n, 0.01));
        const double nyquistWith = (nyWith[n - 2] - nyWith[n - 1]) / 2.0;
        const double nyquistWithout = (nyWithout[n - 2] - nyWithout[n - 1]) / 2.0;
        EXPECT_NEAR(testkit::toDb(nyquistWith / nyquistWithout), fat[2].gainDb, 1e-9);
        const double dcPartWith = (nyWith[n - 2] + nyWith[n - 1]) / 2.0;
        const double dcPartWithout = (nyWithout[n - 2] + nyWithout[n - 1]) / 2.0;
        EXPECT_NEAR(testkit::toDb(dcPartWith / dcPartWithout), fat[0].gainDb, 1e-6);
    }

    // Sines in between, against the three cookbook designs in series; at 16 kHz the 8.4 kHz
    // shelf is held at 0.45 of the rate.
    struct Case
    {
        double rate, frequency;
        float depth;
    };
    const Case cases[] = { { 48000.0, 30.0, 1.0f }, { 48000.0, 15000.0, 1.0f }, { 44100.0, 843.99, 0.5f },
                           { 16000.0, 6000.0, 1.0f }, { 16000.0, 50.0, 0.25f } };
    for (const auto& c : cases)
    {
        const int n = static_cast<int>(c.rate) * 2;
        const Signal input = testkit::sine(c.frequency, c.rate, n, 0.01);
        const auto with = testkit::measureTone(run(c.rate, c.depth, input), c.frequency, c.rate, n / 2, n / 2);
        const auto without = testkit::measureTone(run(c.rate, 0.0f, input), c.frequency, c.rate, n / 2, n / 2);

        double expected = 1.0;
        Biquad section;
        const double cap = 0.45 * c.rate;
        fx::cookbook::lowShelf(section, std::min(fat[0].frequency, cap), fat[0].q, c.depth * fat[0].gainDb, c.rate);
        expected *= fx::cookbook::magnitudeAt(section, c.frequency, c.rate);
        fx::cookbook::peak(section, std::min(fat[1].frequency, cap), fat[1].q, c.depth * fat[1].gainDb, c.rate);
        expected *= fx::cookbook::magnitudeAt(section, c.frequency, c.rate);
        fx::cookbook::highShelf(section, std::min(fat[2].frequency, cap), fat[2].q, c.depth * fat[2].gainDb, c.rate);
        expected *= fx::cookbook::magnitudeAt(section, c.frequency, c.rate);

        EXPECT_NEAR(testkit::toDb(with.amplitude / without.amplitude), testkit::toDb(expected), 1e-4)
            << c.frequency << " Hz at " << c.rate;
    }
}

TEST(QuorvelCharge, CharacterAtOrBelowOneBillionthIsBypassed)
{
    // Depths up to 1e-9 skip the sections entirely instead of running near-identity filters
    // with their rounding; just above, the sections run.
    auto run = [](float depth) {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::character, depth);
        Signal left = testkit::whiteNoise(4800, 0.5, 2), right = testkit::whiteNoise(4800, 0.5, 3);
        testkit::runEffect<double>(*charge, left, right, 256);
        return left;
    };
    const Signal off = run(0.0f);
    EXPECT_EQ(run(1e-10f), off);
    EXPECT_EQ(run(1e-9f), off);
    EXPECT_NE(run(1e-6f), off);
}

// ---------------------------------------------------------------------------------------
// Detector, gain computer and ballistics

// A Nyquist tone gives the detector a constant level, so the envelope settles on the static
// soft-knee curve itself; the detector voicings add their level compensation (dB / 0.89).
TEST(QuorvelCharge, SteadyLevelSettlesOnTheStaticSoftKneeCurve)
{
    struct Case
    {
        float compress;
        Law law;
        float detectorHighPass;
        double compensationDb;
        double levelDb;
    };
    const Law law0 { -2.49136, 10.0, 1.09428, 7.63066 };
    const Law law5 { 1.30027, -15.45953, 0.90294, 6.14555 };
    const Law law7half { (3.51221 + 4.58417) / 2, (-20.03309 - 22.21124) / 2, (0.89722 + 0.89529) / 2,
                         (6.09764 + 6.07589) / 2 };
    const Law law10 { 5.992, -25.26986, 0.89261, 6.0447 };
    const Law law20 { 37.4503, -63.9134, 0.85544, 5.60104 };
    const Case cases[] = {
        { 0.0f, law0, 0.0f, 0.0, -6.0 },      { 0.0f, law0, 0.0f, 0.0, 6.0 },       { 0.25f, law5, 0.0f, 0.0, -20.0 },
        { 0.375f, law7half, 0.5f, 1.3, -12.0 }, { 0.5f, law10, 1.0f, 2.8, -30.0 },  { 0.5f, law10, 0.0f, 0.0, -60.0 },
        { 1.0f, law20, 0.0f, 0.0, -40.0 },    { 1.0f, law20, 1.0f, 2.8, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::compress, c.compress);
        charge->setParameterValue(Charge::detectorHighPass, c.detectorHighPass);
        // The fastest release lets the envelope shed the detector filter's start-up transient.
        charge->setParameterValue(Charge::release, 0.0f);
        Signal left = nyquistTone(48000, testkit::fromDb(c.levelDb)), right = left;
        testkit::runEffect<double>(*charge, left, right, 512);

        const double expected = staticReduction(c.law, c.levelDb + c.compensationDb / 0.89);
        EXPECT_NEAR(charge->gainReductionLeftDb.load(), expected, 1e-6) << "Compres " << c.compress << " at "
                                                                          << c.levelDb << " dBFS";
        EXPECT_EQ(charge->gainReductionRightDb.load(), charge->gainReductionLeftDb.load());
    }
}

// On a sine the detector follows the rectified wave and the envelope rides in a band set by
// the ballistics: never above the reduction at the sine's peak, and never below the cycle's
// mean reduction, because the attack pulls up faster than the release lets go. With a fast
// attack and a slow release it sits just under the peak's reduction.
TEST(QuorvelCharge, SineReductionRidesTheStaticCurveAtItsPeak)
{
    struct Case
    {
        double frequency;
        float attack, release;
        double nearPeakDb;  // how close to the peak's reduction the envelope must stay; 0: no claim
    };
    const Case cases[] = { { 200.0, 0.0f, 1.0f, 0.1 }, { 1000.0, 0.0f, 1.0f, 0.2 }, { 1000.0, 0.3667f, 0.4444f, 0.0 },
                           { 3000.0, 0.3667f, 0.0f, 0.0 }, { 100.0, 1.0f, 0.0f, 0.0 } };
    const Law law10 { 5.992, -25.26986, 0.89261, 6.0447 };
    const double levelDb = -10.0;

    for (const auto& c : cases)
    {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::compress, 0.5f);
        charge->setParameterValue(Charge::attack, c.attack);
        charge->setParameterValue(Charge::release, c.release);
        const Signal input = testkit::sine(c.frequency, rate48k, 48000, testkit::fromDb(levelDb));
        const auto trace = traceMeters(*charge, input, input);

        // The 20 Hz detector high-pass (bilinear, prewarped) trims the level a little.
        const double k = std::tan(testkit::kPi * 20.0 / rate48k);
        const double half = testkit::kPi * c.frequency / rate48k;
        const double highPassDb = testkit::toDb(std::sin(half) / std::hypot(std::sin(half), k * std::cos(half)));
        const double atPeak = staticReduction(law10, levelDb + highPassDb);
        double cycleMean = 0.0;
        const int phases = 100000;
        for (int i = 0; i < phases; ++i)
        {
            const double rectified = std::fabs(std::sin(2.0 * testkit::kPi * (i + 0.5) / phases));
            cycleMean += staticReduction(law10, levelDb + highPassDb + testkit::toDb(rectified)) / phases;
        }

        const auto first = trace.left.begin() + 24000;
        const double highest = *std::max_element(first, trace.left.end());
        const double lowest = *std::min_element(first, trace.left.end());
        EXPECT_LE(highest, atPeak + 1e-9) << c.frequency << " Hz";
        EXPECT_GE(lowest, cycleMean) << c.frequency << " Hz";
        if (c.nearPeakDb > 0.0)
        {
            EXPECT_GE(lowest, atPeak - c.nearPeakDb) << c.frequency << " Hz";
        }
    }
}

// The ballistics are one-pole in dB: after one time constant a step has covered 1 - 1/e of
// its size. The tables' times are whole samples at 48 kHz.
TEST(QuorvelCharge, AttackAndReleaseReach63PercentInTheirTimeConstants)
{
    struct Case
    {
        float attack, release;
        int attackSamples, releaseSamples;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 21, 2006 },      // 0.4375 ms, 41.79167 ms
        { 1.0f, 1.0f, 1043, 22332 },   // 21.72917 ms, 465.25 ms
        { 0.6f, 0.5f, 44, 9009 },      // 0.91667 ms, 187.6875 ms
    };

    for (const auto& c : cases)
    {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::compress, 0.5f);
        charge->setParameterValue(Charge::attack, c.attack);
        charge->setParameterValue(Charge::release, c.release);
        charge->setParameterValue(Charge::sideChain, 1.0f);

        // The side chain carries a steady Nyquist tone (constant detector level), then silence.
        const int on = 30 * c.releaseSamples / 2, off = 5 * c.releaseSamples;
        Signal side = nyquistTone(on, 0.5);
        side.resize(static_cast<size_t>(on + off), 0.0);
        const Signal main = constant(on + off, 0.1);
        const auto trace = traceMeters(*charge, main, main, &side, &side);

        const double settled = trace.left[static_cast<size_t>(on - 1)];
        ASSERT_GT(settled, 10.0);
        const double attackFraction = trace.left[static_cast<size_t>(c.attackSamples - 1)] / settled;
        const double releaseFraction = 1.0 - trace.left[static_cast<size_t>(on + c.releaseSamples - 1)] / settled;
        EXPECT_NEAR(attackFraction, 1.0 - std::exp(-1.0), 2e-3) << "attack " << c.attack;
        EXPECT_NEAR(releaseFraction, 1.0 - std::exp(-1.0), 2e-3) << "release " << c.release;
    }
}

TEST(QuorvelCharge, DetectorHighPassRejectsDcEvenWhenOff)
{
    // A loud DC input carries no level through the 20 Hz detector high-pass.
    auto charge = makeCharge();
    charge->setParameterValue(Charge::compress, 1.0f);
    Signal left = constant(96000, 0.5), right = left;
    testkit::runEffect<double>(*charge, left, right, 512);
    EXPECT_LT(charge->gainReductionLeftDb.load(), 0.05);
}

// ---------------------------------------------------------------------------------------
// Stereo modes and side chain

TEST(QuorvelCharge, StereoModesDriveTheMeters)
{
    const Signal loud = testkit::whiteNoise(24000, 0.9, 7), quiet = testkit::sine(440.0, rate48k, 24000, 0.001);

    struct Case
    {
        const char* name;
        float stereo;
        const Signal* left;
        const Signal* right;
    };
    for (const Case& c : { Case { "Link", 0.0f, &loud, &quiet }, Case { "Dual Mono", 0.5f, &loud, &quiet },
                           Case { "M/S identical", 1.0f, &loud, &loud } })
    {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::compress, 0.6f);
        charge->setParameterValue(Charge::stereoMode, c.stereo);
        const auto trace = traceMeters(*charge, *c.left, *c.right);

        if (std::string(c.name) == "Link")
            EXPECT_EQ(trace.left, trace.right);
        else if (std::string(c.name) == "Dual Mono")
        {
            EXPECT_GT(trace.left.back(), 10.0);
            EXPECT_LT(trace.right.back(), 0.1);
        }
        else
        {
            // Identical channels have no side: its reduction stays at the curve's floor (the
            // soft knee never reaches exactly 0) while the mid reduction equals what Link
            // reports for the same programme.
            EXPECT_LT(*std::max_element(trace.right.begin(), trace.right.end()), 1e-30);
            auto linked = makeCharge();
            linked->setParameterValue(Charge::compress, 0.6f);
            const auto linkTrace = traceMeters(*linked, loud, loud);
            for (size_t i = 0; i < trace.left.size(); ++i)
                ASSERT_NEAR(trace.left[i], linkTrace.left[i], 1e-12) << "sample " << i;
        }
        for (double v : trace.left)
            ASSERT_GE(v, 0.0);
    }
}

// With no gain reduction and no character the mid/side matrix is transparent: the output
// equals Dual Mono's on any stereo input, and a left-only input leaves the right output at
// the processing path's noise floor, which stands in for the silent right input with values
// below 5.1e-8 (-146 dBFS).
TEST(QuorvelCharge, MidSideWithoutReductionIsTransparent)
{
    auto run = [](float stereo, const Signal& inLeft, const Signal& inRight) {
        auto charge = makeSeededCharge(48000.0f, 3);  // the same noise floor in every run
        charge->setParameterValue(Charge::stereoMode, stereo);
        charge->setParameterValue(Charge::sideChain, 1.0f);  // silent side chain: no reduction
        charge->setParameterValue(Charge::saturation, 0.3f);
        Signal left = inLeft, right = inRight;
        testkit::runEffect<double>(*charge, left, right, 512);
        EXPECT_LT(charge->gainReductionLeftDb.load(), 1e-30);
        EXPECT_LT(charge->gainReductionRightDb.load(), 1e-30);
        return std::make_pair(left, right);
    };

    const Signal noise = testkit::whiteNoise(24000, 0.7, 9), other = testkit::whiteNoise(24000, 0.3, 10);
    const auto [leftOnlyL, leftOnlyR] = run(1.0f, noise, constant(24000, 0.0));
    EXPECT_LT(testkit::peak(leftOnlyR), 1e-7);
    EXPECT_GT(testkit::peak(leftOnlyL), 0.5);

    for (const auto& [inLeft, inRight] : { std::make_pair(noise, constant(24000, 0.0)), std::make_pair(noise, other),
                                           std::make_pair(constant(24000, 0.0), other) })
    {
        const auto [msLeft, msRight] = run(1.0f, inLeft, inRight);
        const auto [dualLeft, dualRight] = run(0.5f, inLeft, inRight);
        for (size_t i = 0; i < msLeft.size(); ++i)
        {
            ASSERT_NEAR(msLeft[i], dualLeft[i], 1e-12) << "sample " << i;
            ASSERT_NEAR(msRight[i], dualRight[i], 1e-12) << "sample " << i;
        }
    }
}

TEST(QuorvelCharge, SilentSideChainReleasesWhateverTheMainLevel)
{
    auto charge = makeCharge();
    charge->setParameterValue(Charge::compress, 1.0f);
    const Signal loud = testkit::whiteNoise(48000, 1.0, 4);
    Signal left = loud, right = loud;
    testkit::runEffect<double>(*charge, left, right, 512);
    ASSERT_GT(charge->gainReductionLeftDb.load(), 30.0);

    charge->setParameterValue(Charge::sideChain, 1.0f);
    left = loud;
    right = loud;
    left.resize(96000, 0.5);
    right.resize(96000, 0.5);
    const Signal silent = constant(96000, 0.0);
    testkit::runEffect<double>(*charge, left, right, 512, &silent, &silent);
    // Two seconds are twelve time constants of the default release (167 ms).
    EXPECT_LT(charge->gainReductionLeftDb.load(), 1e-3);
    EXPECT_LT(charge->gainReductionRightDb.load(), 1e-3);
}

TEST(QuorvelCharge, SideChainGainShiftsTheDetectorLevel)
{
    // +6 dB of side-chain gain on a -16 dBFS key reads like a -10 dBFS key.
    auto reductionFor = [](float scGain, double levelDb) {
        auto charge = makeCharge();
        charge->setParameterValue(Charge::compress, 0.5f);
        charge->setParameterValue(Charge::sideChain, 1.0f);
        charge->setParameterValue(Charge::sideChainGain, scGain);
        Signal left = constant(48000, 0.01), right = left;
        const Signal key = nyquistTone(48000, testkit::fromDb(levelDb));
        testkit::runEffect<double>(*charge, left, right, 512, &key, &key);
        return charge->gainReductionLeftDb.load();
    };
    EXPECT_NEAR(reductionFor(0.65f, -16.0), reductionFor(0.5f, -10.0), 1e-5);
}

TEST(QuorvelCharge, SideChainPointersAreNotReadWhileItIsOff)
{
    auto charge = makeCharge();
    std::vector<double> l(256, 0.3), r(256, -0.3);
    double* inputs[4] = { l.data(), r.data(), nullptr, nullptr };
    double* outputs[2] = { l.data(), r.data() };
    charge->processDoubleBlock(inputs, outputs, 256);
    EXPECT_TRUE(std::isfinite(l.back()));
}

// ---------------------------------------------------------------------------------------
// Precision, rate fallback, robustness

// The float path adds dither centred on zero and smaller than one float step, then rounds.
// A one-sided dither (the noise state's offset wrapped as unsigned) would bias every sample
// by most of a step.
TEST(QuorvelCharge, FloatPathAgreesWithDoubleWithinItsDither)
{
    auto asFloat = makeCharge(), asDouble = makeCharge();
    for (auto* charge : { asFloat.get(), asDouble.get() })
    {
        charge->setParameterValue(Charge::compress, 0.4f);
        charge->setParameterValue(Charge::saturation, 0.3f);
        charge->setParameterValue(Charge::character, 0.5f);
    }
    Signal fl = testkit::whiteNoise(65536, 0.5, 21), fr = testkit::whiteNoise(65536, 0.05, 22);
    for (auto* signal : { &fl, &fr })
        for (auto& x : *signal)
            x = static_cast<double>(static_cast<float>(x));
    Signal dl = fl, dr = fr;
    testkit::runEffect<float>(*asFloat, fl, fr, 512);
    testkit::runEffect<double>(*asDouble, dl, dr, 512);

    double worstSteps = 0.0, sumSteps = 0.0;
    int dithered = 0;
    for (size_t i = 0; i < fl.size(); ++i)
        for (const auto& [f, d] : { std::make_pair(fl[i], dl[i]), std::make_pair(fr[i], dr[i]) })
        {
            const double steps = (f - d) / floatStep(d);
            worstSteps = std::max(worstSteps, std::fabs(steps));
            sumSteps += steps;
            dithered += f != static_cast<double>(static_cast<float>(d)) ? 1 : 0;
        }
    const double count = 2.0 * static_cast<double>(fl.size());
    // Dither below one step plus the final rounding of half a step.
    EXPECT_LT(worstSteps, 1.5);
    EXPECT_NEAR(sumSteps / count, 0.0, 0.02);
    // The dither is really there: most samples land away from the plainly rounded value.
    EXPECT_GT(dithered / count, 0.3);
}

TEST(QuorvelCharge, DoublePathAddsNoDither)
{
    // At Mix 0 and unity gains the double path is the input itself.
    auto charge = makeCharge();
    charge->setParameterValue(Charge::mix, 0.0f);
    const Signal input = testkit::whiteNoise(4096, 1e-6, 3);
    Signal left = input, right = input;
    testkit::runEffect<double>(*charge, left, right, 128);
    EXPECT_EQ(left, input);
    EXPECT_EQ(right, input);
}

TEST(QuorvelCharge, RateZeroProcessesExactlyAsAt44100)
{
    const Signal inL = testkit::whiteNoise(20000, 0.6, 31), inR = testkit::sine(97.0, 44100.0, 20000, 0.4);
    auto configure = [](Charge& charge) {
        charge.setParameterValue(Charge::compress, 0.7f);
        charge.setParameterValue(Charge::release, 0.2f);
        charge.setParameterValue(Charge::character, 0.8f);
        charge.setParameterValue(Charge::characterMode, 0.5f);
        charge.setParameterValue(Charge::detectorHighPass, 0.5f);
        charge.setParameterValue(Charge::output, 0.6f);
    };
    for (float unusable : { 0.0f, -48000.0f })
    {
        auto a = makeSeededCharge(unusable, 77), b = makeSeededCharge(44100.0f, 77);
        configure(*a);
        configure(*b);
        Signal fl1 = inL, fr1 = inR, fl2 = inL, fr2 = inR;
        testkit::runEffect<float>(*a, fl1, fr1, 500);
        testkit::runEffect<float>(*b, fl2, fr2, 500);
        EXPECT_EQ(fl1, fl2);
        EXPECT_EQ(fr1, fr2);
        Signal dl1 = inL, dr1 = inR, dl2 = inL, dr2 = inR;
        testkit::runEffect<double>(*a, dl1, dr1, 500);
        testkit::runEffect<double>(*b, dl2, dr2, 500);
        EXPECT_EQ(dl1, dl2);
        EXPECT_EQ(dr1, dr2);
    }
}

// A non-finite sample is processed as silence: the output stays finite, and from the burst
// on it equals a run that saw zeros in its place. So is a huge finite one that its input or
// side-chain gain (+20 dB here) carries past the largest double.
TEST(QuorvelCharge, NonFiniteBurstActsLikeSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double huge = 0.5 * std::numeric_limits<double>::max();
    const double largestFloat = std::numeric_limits<float>::max();
    struct Case
    {
        const char* name;
        bool sideChain;
        bool inSideChain;
        double bad;
        float gain; // of the input or side chain the burst is in: 0.5 is 0 dB, 1 is +20 dB
        bool doubleOnly; // a float holds no such value (converting it would be undefined)
    };
    const Case cases[] = { { "NaN in main", false, false, nan, 0.5f, false },
                           { "inf in main", false, false, -inf, 0.5f, false },
                           { "NaN in side chain", true, true, nan, 0.5f, false },
                           { "inf in side chain", true, true, inf, 0.5f, false },
                           { "huge in main at +20 dB", false, false, -huge, 1.0f, true },
                           { "huge in side chain at +20 dB", true, true, huge, 1.0f, true },
                           // The largest a single-precision host can send, which the gain
                           // carries past the largest float.
                           { "largest float in main at +20 dB", false, false, -largestFloat, 1.0f, false },
                           { "largest float in side chain at +20 dB", true, true, largestFloat, 1.0f, false },
                           // Finite at 0 dB, but beyond the largest float: a double-precision
                           // host's huge samples, from which the envelopes would take thousands
                           // of decibels and hold the output down long after their release.
                           { "1e300 in main at 0 dB", false, false, 1e300, 0.5f, true },
                           { "largest double in side chain at 0 dB", true, true, -2.0 * huge, 0.5f, true },
                           { "1e39 in main at 0 dB", false, false, -1e39, 0.5f, true } };

    for (const auto& c : cases)
        for (bool useFloat : { false, true })
        {
            if (useFloat && c.doubleOnly)
                continue;
            const int n = 24000;
            Signal main = testkit::whiteNoise(n, 0.5, 41), key = testkit::whiteNoise(n, 0.8, 42);
            Signal mainBad = main, keyBad = key;
            for (int i = 5000; i < 5100; ++i)
            {
                Signal& target = c.inSideChain ? key : main;
                Signal& targetBad = c.inSideChain ? keyBad : mainBad;
                target[static_cast<size_t>(i)] = 0.0;
                targetBad[static_cast<size_t>(i)] = c.bad;
            }

            auto clean = makeSeededCharge(48000.0f, 5), poisoned = makeSeededCharge(48000.0f, 5);
            for (auto* charge : { clean.get(), poisoned.get() })
            {
                charge->setParameterValue(Charge::compress, 0.6f);
                charge->setParameterValue(Charge::character, 1.0f);
                charge->setParameterValue(Charge::sideChain, c.sideChain ? 1.0f : 0.0f);
                charge->setParameterValue(c.inSideChain ? Charge::sideChainGain : Charge::input, c.gain);
            }
            Signal l1 = main, r1 = main, l2 = mainBad, r2 = mainBad;
            if (useFloat)
            {
                testkit::runEffect<float>(*clean, l1, r1, 256, &key, &key);
                testkit::runEffect<float>(*poisoned, l2, r2, 256, &keyBad, &keyBad);
            }
            else
            {
                testkit::runEffect<double>(*clean, l1, r1, 256, &key, &key);
                testkit::runEffect<double>(*poisoned, l2, r2, 256, &keyBad, &keyBad);
            }
            EXPECT_TRUE(std::all_of(l2.begin(), l2.end(), [](double x) { return std::isfinite(x); })) << c.name;
            EXPECT_EQ(l1, l2) << c.name << (useFloat ? " (float)" : " (double)");
            EXPECT_EQ(r1, r2) << c.name << (useFloat ? " (float)" : " (double)");
            EXPECT_TRUE(std::isfinite(poisoned->gainReductionLeftDb.load())) << c.name;
        }
}

// ---------------------------------------------------------------------------------------
// Lifecycle

TEST(QuorvelCharge, EmptyCallLeavesMetersAndOnlyPrimesTheGlide)
{
    auto charge = makeCharge();
    charge->setParameterValue(Charge::compress, 0.8f);
    Signal left = testkit::whiteNoise(4800, 0.8, 3), right = left;
    testkit::runEffect<double>(*charge, left, right, 480);
    const double meterLeft = charge->gainReductionLeftDb.load(), meterRight = charge->gainReductionRightDb.load();
    ASSERT_GT(meterLeft, 0.0);

    double none = 7.0;
    double* inputs[4] = { &none, &none, &none, &none };
    double* outputs[2] = { &none, &none };
    for (int count : { 0, -5 })
        charge->processDoubleBlock(inputs, outputs, count);
    EXPECT_EQ(charge->gainReductionLeftDb.load(), meterLeft);
    EXPECT_EQ(charge->gainReductionRightDb.load(), meterRight);
    EXPECT_EQ(none, 7.0);
}

// After resetState the effect behaves exactly like a fresh one with the same parameters:
// envelopes, detector and character states are cleared and the glide starts at the targets.
TEST(QuorvelCharge, ResetStateReturnsToAFreshStartButKeepsParameters)
{
    auto configure = [](Charge& charge) {
        charge.setParameterValue(Charge::compress, 0.9f);
        charge.setParameterValue(Charge::character, 0.7f);
        charge.setParameterValue(Charge::output, 0.3f);
    };
    auto used = makeCharge();
    used->setParameterValue(Charge::output, 0.9f);
    Signal warmL = testkit::whiteNoise(9600, 0.9, 1), warmR = testkit::whiteNoise(9600, 0.2, 2);
    testkit::runEffect<double>(*used, warmL, warmR, 512);
    configure(*used);
    used->resetState();
    EXPECT_EQ(used->gainReductionLeftDb.load(), 0.0);
    EXPECT_EQ(used->gainReductionRightDb.load(), 0.0);
    EXPECT_EQ(used->getParameterValue(Charge::compress), 0.9f);

    auto fresh = makeCharge();
    configure(*fresh);
    Signal l1 = testkit::whiteNoise(9600, 0.5, 3), r1 = testkit::whiteNoise(9600, 0.5, 4), l2 = l1, r2 = r1;
    testkit::runEffect<double>(*used, l1, r1, 512);
    testkit::runEffect<double>(*fresh, l2, r2, 512);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}
