/*
 * Checks a multi-band parametric equaliser effect against expectations written here, not taken
 * from the effect. Each band's response is compared with the bilinear-transformed analogue
 * prototype. The test also pins down parameter mappings, default values, texts, the on/off switch,
 * and how unclamped, non-finite or unusable values are handled. Helpers build a single-band
 * impulse response through setParameterValue and the testkit runners, then read it by FFT bins or
 * by a direct DTFT sum at an exact frequency. Each test builds fresh effects, so no filter state
 * carries between tests.
 */
#include "QuorvelEq.h"

#include "EffectConformance.h"
#include "EffectText.h"
#include "Signals.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <tuple>
#include <vector>

using fx::QuorvelEq::QuorvelEq;
namespace eq = fx::QuorvelEq;

namespace
{
constexpr float floatNan = std::numeric_limits<float>::quiet_NaN();
constexpr float floatInf = std::numeric_limits<float>::infinity();

// The normalised value whose frequency mapping (20 * 1000^v) lands nearest to `hz`, as the
// owner would store it.
float frequencyValue(double hz) { return static_cast<float>(std::log(hz / 20.0) / std::log(1000.0)); }

// The defaults describe a 0 dB bell at 20 × 1000^0.5 ≈ 632 Hz with Q 0.1 × 180^0.4 ≈ 0.80, under
// the mappings below. Type values step by 0.2 per type.
struct BandSettings
{
    float type = 0.0f;
    float frequency = 0.5f;
    float gain = 0.5f;
    float q = 0.4f;
};

// Writes all five fields through the public interface. An on value of 0 or 1 sits clearly either
// side of the 0.5 switch point the text tests expect.
void setBand(EffectBase& effect, int band, const BandSettings& s, bool on = true)
{
    effect.setParameterValue(eq::parameterIndex(band, eq::typeField), s.type);
    effect.setParameterValue(eq::parameterIndex(band, eq::frequencyField), s.frequency);
    effect.setParameterValue(eq::parameterIndex(band, eq::gainField), s.gain);
    effect.setParameterValue(eq::parameterIndex(band, eq::qField), s.q);
    effect.setParameterValue(eq::parameterIndex(band, eq::onField), on ? 1.0f : 0.0f);
}

// Only the on fields are touched, so a band later given to setBand is the only one that
// contributes to a measurement.
void allBandsOff(EffectBase& effect)
{
    for (int b = 0; b < eq::numBands; ++b)
        effect.setParameterValue(eq::parameterIndex(b, eq::onField), 0.0f);
}

// The effect's impulse response with one band active and the rest switched off.
testkit::Signal bandImpulseResponse(float rate, int band, const BandSettings& s, int length)
{
    QuorvelEq effect;
    effect.sampleRate = rate;
    allBandsOff(effect);
    setBand(effect, band, s);
    // The impulse must be long enough for the band to decay, because every later comparison treats
    // this truncated response as the full one.
    return testkit::runEffectMono<double>(effect, testkit::impulse(length), 512);
}

// The response of the truncated impulse response at any frequency (a direct DTFT sum), for
// probes that must sit exactly on a design frequency rather than on the nearest FFT bin.
double responseDbAt(const testkit::Signal& h, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    // At frequency 0 the sum reduces to the sum of h. At Nyquist w = π, so the samples alternate
    // in sign.
    const double w = 2.0 * testkit::kPi * frequency / rate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
    return testkit::toDb(std::abs(sum));
}

// The analogue prototypes of the cookbook, mapped to the digital domain by the bilinear
// transform prewarped at w0: H(e^jw) = H(s) with s = j tan(w/2) / tan(w0/2). This is the exact
// response every design must have, evaluated without any digital coefficient.
std::complex<double> analyticResponse(int type, double w, double w0, double gainDb, double q)
{
    // Normalised so that s = j exactly at w = w0. At DC s = 0, and s grows without bound as w
    // approaches π, which is where the shelves reach full gain.
    const std::complex<double> s(0.0, std::tan(w / 2.0) / std::tan(w0 / 2.0));
    // A is the square root of the linear gain. For example, 15 dB gives A ≈ 2.371 and A² ≈ 5.62,
    // the +15 dB peak.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double rootAOverQ = std::sqrt(A) / q;
    const auto s2 = s * s;
    // Type numbers follow the order Bell, LoShelf, HiShelf, LoCut, HiCut, Notch, as in the text
    // tests.
    switch (type)
    {
        // At s = j the s² + 1 terms cancel, leaving (A/q) / (1/(Aq)) = A². So the bell reaches its
        // full gain at f0 for any Q.
        case 0: return (s2 + s * (A / q) + 1.0) / (s2 + s / (A * q) + 1.0);
        // At DC (s = 0) this is A·A/1 = A², the full shelf gain.
        case 1: return A * (s2 + rootAOverQ * s + A) / (A * s2 + rootAOverQ * s + 1.0);
        // As s grows this tends to A·A·s²/s² = A², while DC gives A·1/A = 1.
        case 2: return A * (A * s2 + rootAOverQ * s + 1.0) / (s2 + rootAOverQ * s + A);
        // At s = j this is −1/(j/q), whose magnitude is q. So a cut reads its Q at f0; for
        // example, Q 0.80 reads about −1.9 dB.
        case 3: return s2 / (s2 + s / q + 1.0);
        case 4: return 1.0 / (s2 + s / q + 1.0);
        // Zero exactly at s = j, so a notch has no response at its centre. The default branch also
        // catches any type above 4.
        default: return (s2 + 1.0) / (s2 + s / q + 1.0);
    }
}

// Fixes the expected mapping here, independently of the effect's own functions.
double mappedFrequency(float v) { return 20.0 * std::pow(1000.0, static_cast<double>(v)); }
// Maps 0..1 to −15..+15 dB, with 0.5 at 0 dB.
double mappedGainDb(float v) { return (static_cast<double>(v) - 0.5) * 30.0; }
// Maps 0 to Q 0.1 and 1 to Q 18.
double mappedQ(float v) { return 0.1 * std::pow(180.0, static_cast<double>(v)); }
} // namespace

// Runs the shared conformance suite on a freshly made effect, declaring eq::numParameters
// parameters. The remaining fields are options defined by that suite.
INSTANTIATE_TEST_SUITE_P(Eq, EffectConformance,
                         ::testing::Values(ConformanceCase { "QuorvelEq", [] { return std::make_unique<QuorvelEq>(); },
                                                             eq::numParameters, false, true, {}, 1e-6 }));

// Each band type against its analogue prototype: the whole complex response read by FFT off
// the effect's impulse response, and the design's defining property at f0, DC or Nyquist.
TEST(QuorvelEq, EveryBandTypeMatchesItsAnalyticResponse)
{
    // Probe chooses where the defining property is read; Expect chooses which property that is.
    enum class Probe { atF0, atDc, atNyquist };
    enum class Expect { gainDb, qDb, deepNull };
    struct Case
    {
        const char* name;
        float type;
        double frequencyHz;
        float gain;
        float q;
        Probe probe;
        Expect expect;
    };
    // Values are normalised. Gain 1 is +15 dB and 0 is −15 dB; q 0 is Q 0.1 and q 1 is Q 18. Type
    // 0.2 selects LoShelf, and so on up to 1.0 for Notch.
    const Case cases[] = {
        { "bell +15 dB, Q 0.8", 0.0f, 1000.0, 1.0f, 0.4f, Probe::atF0, Expect::gainDb },
        { "bell +15 dB, Q 0.1", 0.0f, 250.0, 1.0f, 0.0f, Probe::atF0, Expect::gainDb },
        { "bell -15 dB, Q 18", 0.0f, 3000.0, 0.0f, 1.0f, Probe::atF0, Expect::gainDb },
        { "bell -6 dB, Q 2.5 near the top", 0.0f, 17000.0, 0.3f, 0.62f, Probe::atF0, Expect::gainDb },
        { "low shelf +12 dB at DC", 0.2f, 200.0, 0.9f, 0.4f, Probe::atDc, Expect::gainDb },
        { "resonant low shelf -9 dB at DC", 0.2f, 60.0, 0.2f, 0.8f, Probe::atDc, Expect::gainDb },
        { "high shelf -15 dB at Nyquist", 0.4f, 5000.0, 0.0f, 0.4f, Probe::atNyquist, Expect::gainDb },
        { "high shelf +6 dB at Nyquist", 0.4f, 12000.0, 0.7f, 0.25f, Probe::atNyquist, Expect::gainDb },
        { "low cut reads Q at f0", 0.6f, 80.0, 0.5f, 0.71f, Probe::atF0, Expect::qDb },
        { "low cut with low Q", 0.6f, 30.0, 0.5f, 0.2f, Probe::atF0, Expect::qDb },
        { "high cut reads Q at f0", 0.8f, 8000.0, 0.5f, 0.4f, Probe::atF0, Expect::qDb },
        { "resonant high cut", 0.8f, 15000.0, 0.5f, 0.9f, Probe::atF0, Expect::qDb },
        { "notch Q 0.8", 1.0f, 1000.0, 0.5f, 0.4f, Probe::atF0, Expect::deepNull },
        { "narrow notch at 60 Hz", 1.0f, 60.0, 0.5f, 1.0f, Probe::atF0, Expect::deepNull },
    };

    const double rate = 48000.0;
    const int length = 1 << 18;  // long enough for the slowest case (Q 18 at 60 Hz) to decay fully

    int band = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BandSettings s { c.type, frequencyValue(c.frequencyHz), c.gain, c.q };
        // For example, 0.6 × 5 = 3 selects LoCut.
        const int type = static_cast<int>(std::lround(c.type * 5.0f));
        // Uses the frequency after its float rounding in frequencyValue. The expected centre is
        // therefore what the effect actually receives, not the round frequencyHz.
        const double f0 = mappedFrequency(s.frequency);
        const double w0 = 2.0 * testkit::kPi * f0 / rate;
        const double gainDb = mappedGainDb(c.gain);
        const double q = mappedQ(c.q);

        // Each case drives a different band, so every band's slice of the index space is used.
        const auto h = bandImpulseResponse(static_cast<float>(rate), band, s, length);
        band = (band + 1) % eq::numBands;

        const auto measured = testkit::frequencyResponse(h, length);
        double worst = 0.0;
        for (size_t k = 0; k < measured.size(); ++k)
        {
            // FFT bin k lies at w = 2πk/length radians per sample.
            const double w = 2.0 * testkit::kPi * static_cast<double>(k) / length;
            const auto expected = analyticResponse(type, w, w0, gainDb, q);
            // The floor on |expected| keeps notch and cut regions from turning rounding noise into
            // huge ratios.
            worst = std::max(worst, std::abs(measured[k] - expected) / std::max(std::abs(expected), 1e-3));
        }
        // Relative to the response, floored at -60 dB: the cookbook's (1 - cos w0) terms lose a
        // few digits for low-frequency designs, which shows far below any design error.
        EXPECT_LT(worst, 1e-7);

        // DC and Nyquist are where the low and high shelves reach their full gain.
        const double probeHz = c.probe == Probe::atF0 ? f0 : c.probe == Probe::atDc ? 0.0 : rate / 2.0;
        const double measuredDb = responseDbAt(h, probeHz, rate);
        // The analytic value at the probe is checked as well. This shows the prototype itself has
        // the property, not only that the effect agrees with it.
        const double analyticDb =
            testkit::toDb(std::abs(analyticResponse(type, 2.0 * testkit::kPi * probeHz / rate, w0, gainDb, q)));
        switch (c.expect)
        {
            case Expect::gainDb:
                EXPECT_NEAR(measuredDb, gainDb, 1e-6);
                EXPECT_NEAR(analyticDb, gainDb, 1e-6);
                break;
            case Expect::qDb:
                EXPECT_NEAR(measuredDb, testkit::toDb(q), 1e-6);
                EXPECT_NEAR(analyticDb, testkit::toDb(q), 1e-6);
                break;
            // The analytic notch is exactly zero here, so a dB comparison is impossible. Instead
            // the measured value must lie more than 100 dB below unity.
            case Expect::deepNull: EXPECT_LT(measuredDb, -100.0); break;
        }
    }
}

// With the defaults only 0 dB bells are on and the output sits at 0 dB. Both precisions must
// therefore return the input to within 1e-15.
TEST(QuorvelEq, DefaultsAreTransparentInBothPrecisions)
{
    const auto left = testkit::whiteNoise(16384, 0.9, 5);
    const auto right = testkit::whiteNoise(16384, 0.9, 6);

    QuorvelEq asDouble;
    asDouble.sampleRate = 48000.0f;
    auto dl = left, dr = right;
    testkit::runEffect<double>(asDouble, dl, dr, 512);

    QuorvelEq asFloat;
    asFloat.sampleRate = 48000.0f;
    auto fl = left, fr = right;
    // Rounds the float run's input to float beforehand, so the comparison measures the effect and
    // not the conversion to float.
    for (auto* x : { &fl, &fr })
        for (auto& v : *x)
            v = static_cast<double>(static_cast<float>(v));
    const auto floatLeft = fl, floatRight = fr;
    testkit::runEffect<float>(asFloat, fl, fr, 512);

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR(dl[i], left[i], 1e-15) << i;
        ASSERT_NEAR(dr[i], right[i], 1e-15) << i;
        ASSERT_NEAR(fl[i], floatLeft[i], 1e-15) << i;
        ASSERT_NEAR(fr[i], floatRight[i], 1e-15) << i;
    }
}

TEST(QuorvelEq, DefaultValuesMapToTheirRoundFrequencies)
{
    QuorvelEq effect;
    const double frequencies[] = { 40.0, 120.0, 350.0, 900.0, 2500.0, 6000.0, 10000.0, 16000.0 };
    const char* types[] = { "LoCut", "LoShelf", "Bell", "Bell", "Bell", "Bell", "HiShelf", "HiCut" };
    const char* ons[] = { "Off", "Off", "On", "On", "On", "On", "Off", "Off" };
    char text[kEffectTextSize];
    for (int b = 0; b < eq::numBands; ++b)
    {
        SCOPED_TRACE(b);
        // Compared through the test's own mapping with a relative tolerance of 1e-6. For example,
        // 40 Hz needs a stored value of about log 2 / log 1000 ≈ 0.1003.
        EXPECT_NEAR(mappedFrequency(effect.getParameterValue(eq::parameterIndex(b, eq::frequencyField))),
                    frequencies[b], frequencies[b] * 1e-6);
        effect.formatParameterValue(eq::parameterIndex(b, eq::typeField), text);
        EXPECT_STREQ(text, types[b]);
        effect.formatParameterValue(eq::parameterIndex(b, eq::onField), text);
        EXPECT_STREQ(text, ons[b]);
        effect.formatParameterValue(eq::parameterIndex(b, eq::gainField), text);
        EXPECT_STREQ(text, "+0.0");
        effect.formatParameterValue(eq::parameterIndex(b, eq::qField), text);
        EXPECT_STREQ(text, "0.80");
    }
    // An output value of 0.5 maps to 0 dB.
    EXPECT_EQ(effect.getParameterValue(eq::outputIndex), 0.5f);
}

// A band turned off keeps its state, and the identity it becomes passes that state on for two
// samples; from the third sample on the output is the input.
TEST(QuorvelEq, BandSwitchedOffLeavesAtMostTwoSamplesOfItsState)
{
    // Covers all six types on band 4, at +15 dB and Q ≈ 3.8, so the band builds up state from the
    // noise.
    for (float type : { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f })
    {
        SCOPED_TRACE(type);
        QuorvelEq effect;
        effect.sampleRate = 48000.0f;
        allBandsOff(effect);
        setBand(effect, 4, { type, frequencyValue(1500.0), 1.0f, 0.7f });

        auto left = testkit::whiteNoise(4096, 0.8, 21), right = testkit::whiteNoise(4096, 0.8, 22);
        testkit::runEffect<double>(effect, left, right, 256);

        // 0.49 is below the 0.5 switch point, so it counts as off while testing a value other than
        // exactly 0.
        effect.setParameterValue(eq::parameterIndex(4, eq::onField), 0.49f);
        const auto inLeft = testkit::whiteNoise(256, 0.8, 23), inRight = testkit::whiteNoise(256, 0.8, 24);
        auto outLeft = inLeft, outRight = inRight;
        testkit::runEffect<double>(effect, outLeft, outRight, 256);

        // Guards against a vacuous pass: the first sample must still differ because of the old
        // state.
        EXPECT_NE(outLeft[0], inLeft[0]) << "the band had state to drain";
        for (size_t i = 2; i < inLeft.size(); ++i)
        {
            ASSERT_EQ(outLeft[i], inLeft[i]) << i;
            ASSERT_EQ(outRight[i], inRight[i]) << i;
        }
    }
}

TEST(QuorvelEq, FrequencyIsLimitedBelowNyquistAndUnsetRatesDesignAt48k)
{
    // 20000 Hz is the top of the range. At 32 kHz it is limited to 0.49 × 32000 = 15680 Hz; at
    // 44.1 kHz the limit of 21609 Hz lies above it.
    EXPECT_DOUBLE_EQ(eq::limitDesignFrequency(eq::frequencyFromNormalised(1.0), 32000.0), 15680.0);
    EXPECT_DOUBLE_EQ(eq::limitDesignFrequency(eq::frequencyFromNormalised(1.0), 44100.0), 20000.0);
    // 20 × 1000^−0.5 ≈ 0.63 Hz is lifted to the 20 Hz bottom of the range.
    EXPECT_DOUBLE_EQ(eq::limitDesignFrequency(eq::frequencyFromNormalised(-0.5), 44100.0), 20.0);
    // 20 × 1000³ Hz is cut down to 0.49 of the rate.
    EXPECT_DOUBLE_EQ(eq::limitDesignFrequency(eq::frequencyFromNormalised(3.0), 44100.0), 0.49 * 44100.0);

    // A +15 dB bell at the top of the frequency range: at 32 kHz its centre is 15680 Hz.
    const BandSettings top { 0.0f, 1.0f, 1.0f, 0.4f };
    const int length = 1 << 14;
    struct Case
    {
        float rate;
        double expectedCentre;
        double designRate;
    };
    // Rates 0 and 7999 are both expected to design at 48 kHz. There the 20 kHz centre lies below
    // 0.49 × 48000 = 23520 Hz.
    for (const Case& c : { Case { 32000.0f, 15680.0, 32000.0 }, Case { 44100.0f, 20000.0, 44100.0 },
                           Case { 0.0f, 20000.0, 48000.0 }, Case { 7999.0f, 20000.0, 48000.0 } })
    {
        SCOPED_TRACE(c.rate);
        const auto h = bandImpulseResponse(c.rate, 2, top, length);
        // Probed at the design rate, not at the rate given to the effect, which could be 0.
        EXPECT_NEAR(responseDbAt(h, c.expectedCentre, c.designRate), 15.0, 1e-6);

        const auto measured = testkit::frequencyResponse(h, length);
        const double w0 = 2.0 * testkit::kPi * c.expectedCentre / c.designRate;
        // Checks every seventh bin. A boosting bell never falls below unity magnitude, so this
        // ratio needs no floor.
        for (size_t k = 0; k < measured.size(); k += 7)
        {
            const double w = 2.0 * testkit::kPi * static_cast<double>(k) / length;
            const auto expected = analyticResponse(0, w, w0, 15.0, mappedQ(0.4f));
            ASSERT_NEAR(std::abs(measured[k] - expected) / std::abs(expected), 0.0, 1e-8) << "bin " << k;
        }
    }
}

// Stored values are never clamped, so the type conversion must cope with anything.
TEST(QuorvelEq, TypeValuesSelectTheirTypeWhateverIsStored)
{
    const char* names[] = { "Bell", "LoShelf", "HiShelf", "LoCut", "HiCut", "Notch" };
    struct Case
    {
        float value;
        int type;
    };
    // Boundaries sit halfway between type values: 0.09 is Bell, 0.1 LoShelf, 0.2999 LoShelf and
    // 0.3 HiShelf. Out-of-range values and infinities pick the nearest end, a denormal is Bell,
    // and NaN falls to Bell.
    const Case cases[] = {
        { 0.0f, 0 },       { 0.2f, 1 },      { 0.4f, 2 },     { 0.6f, 3 },     { 0.8f, 4 },
        { 1.0f, 5 },       { 0.09f, 0 },     { 0.1f, 1 },     { 0.2999f, 1 },  { 0.3f, 2 },
        { 1.7f, 5 },       { -3.0f, 0 },     { -0.05f, 0 },   { 1.0e-40f, 0 }, { 1e30f, 5 },
        { -1e30f, 0 },     { floatNan, 0 },  { floatInf, 5 }, { -floatInf, 0 },
    };

    const auto input = testkit::whiteNoise(2048, 0.8, 31);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(eq::typeFromNormalised(c.value), c.type);

        QuorvelEq effect;
        // Band 6 is used here as well as in the processing check below.
        effect.setParameterValue(eq::parameterIndex(6, eq::typeField), c.value);
        char text[kEffectTextSize];
        effect.formatParameterValue(eq::parameterIndex(6, eq::typeField), text);
        EXPECT_STREQ(text, names[c.type]);

        // The processing designs the same band as the owner's value 0.2 * type.
        const BandSettings s { c.value, frequencyValue(3000.0), 0.8f, 0.5f };
        const BandSettings reference { 0.2f * static_cast<float>(c.type), s.frequency, s.gain, s.q };
        // Neither effect sets a rate, so both use the same default. Any output difference can only
        // come from how the type value was read.
        QuorvelEq a, b;
        setBand(a, 6, s);
        setBand(b, 6, reference);
        EXPECT_EQ(testkit::runEffectMono<double>(a, input, 512), testkit::runEffectMono<double>(b, input, 512));
    }
}

// There is no reset, so a NaN or infinity reaching the filter states would silence the effect
// for good. Such samples are processed as silence instead, and so are huge finite samples a
// double-precision host can send (beyond the largest float), which the bands' gains would
// carry past the largest double.
TEST(QuorvelEq, NonFiniteInputIsProcessedAsSilence)
{
    // Turns every band on, with gains rising from 0.3 (−6 dB) by 1.5 dB per band.
    auto configure = [](QuorvelEq& effect) {
        effect.sampleRate = 44100.0f;
        for (int b = 0; b < eq::numBands; ++b)
        {
            effect.setParameterValue(eq::parameterIndex(b, eq::onField), 1.0f);
            effect.setParameterValue(eq::parameterIndex(b, eq::gainField), 0.3f + 0.05f * static_cast<float>(b));
        }
    };

    const auto cleanLeft = testkit::whiteNoise(4096, 0.5, 41), cleanRight = testkit::whiteNoise(4096, 0.5, 42);
    const double bad = std::numeric_limits<double>::quiet_NaN(), largest = std::numeric_limits<double>::max();
    struct Sample
    {
        int channel, at;
        double value;
        bool doubleOnly; // beyond what a float holds
    };
    // Covers adjacent bad samples across channels (2000/2001, 2500/2501) and one instant on both
    // channels. 1e39 exceeds the largest float, about 3.4e38, yet is finite as a double.
    const Sample samples[] = { { 0, 100, bad, false },          { 1, 700, HUGE_VAL, false },
                               { 0, 2000, -HUGE_VAL, false },   { 1, 2001, bad, false },
                               { 0, 2500, largest, true },      { 1, 2500, -largest, true },
                               { 0, 2501, -largest / 2, true }, { 1, 3000, 1e300, true },
                               { 0, 3001, 1e39, true } };

    for (bool useFloat : { false, true })
    {
        SCOPED_TRACE(useFloat ? "float" : "double");
        auto dl = cleanLeft, dr = cleanRight, zl = cleanLeft, zr = cleanRight;
        // Each bad sample in the dirty copy is matched by a zero at the same place in the
        // reference copy. Double-only values are left out of the float run.
        for (const auto& s : samples)
            if (! (s.doubleOnly && useFloat))
            {
                (s.channel == 0 ? dl : dr)[static_cast<size_t>(s.at)] = s.value;
                (s.channel == 0 ? zl : zr)[static_cast<size_t>(s.at)] = 0.0;
            }
        QuorvelEq dirty, zeroed;
        configure(dirty);
        configure(zeroed);
        if (useFloat)
        {
            testkit::runEffect<float>(dirty, dl, dr, 512);
            testkit::runEffect<float>(zeroed, zl, zr, 512);
        }
        else
        {
            testkit::runEffect<double>(dirty, dl, dr, 512);
            testkit::runEffect<double>(zeroed, zl, zr, 512);
        }
        // Exact equality means the bad samples behave exactly as zeros, with no trace in later
        // output.
        EXPECT_EQ(dl, zl);
        EXPECT_EQ(dr, zr);
        // Shows the output still carries signal, so the equality is not between two silenced
        // outputs.
        EXPECT_GT(testkit::rms(dl, 3000), 0.1);
    }
}

// Unclamped storage means a band can be handed values its design cannot use. Such a band runs
// as the identity (as if switched off) rather than filling its never-cleared state with NaN.
TEST(QuorvelEq, UnusableBandValuesLeaveTheBandTransparent)
{
    struct Case
    {
        const char* name;
        int field;
        float value;
    };
    // Gain 1e4 maps to about 3e5 dB, so A = 10^(dB/40) overflows. q −1e4 gives 0.1 × 180^−10000,
    // which underflows to 0.
    const Case cases[] = {
        { "NaN frequency", eq::frequencyField, floatNan },
        { "NaN gain", eq::gainField, floatNan },
        { "gain beyond double range", eq::gainField, 1.0e4f },
        { "NaN Q", eq::qField, floatNan },
        { "Q that underflows to 0", eq::qField, -1.0e4f },
    };
    // A +12 dB bell at 700 Hz with Q ≈ 2.3.
    const BandSettings good { 0.0f, frequencyValue(700.0), 0.9f, 0.6f };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuorvelEq broken, switchedOff;
        for (auto* e : { &broken, &switchedOff })
        {
            e->sampleRate = 48000.0f;
            setBand(*e, 3, good);
        }
        auto bl = testkit::whiteNoise(6144, 0.7, 51), br = testkit::whiteNoise(6144, 0.7, 52);
        auto sl = bl, sr = br;

        // Blocks 0..3 as set; blocks 4..7 with the unusable value (or the band off); then good again.
        for (int block = 0; block < 12; ++block)
        {
            // From block 4, broken keeps its band on with one unusable field while switchedOff
            // turns its band off. Both must then produce the same output.
            if (block == 4)
            {
                broken.setParameterValue(eq::parameterIndex(3, c.field), c.value);
                switchedOff.setParameterValue(eq::parameterIndex(3, eq::onField), 0.0f);
            }
            if (block == 8)
            {
                // Restored settings must resume identically. That can only happen if the broken
                // band's state matches the switched-off band's state.
                setBand(broken, 3, good);
                setBand(switchedOff, 3, good);
            }
            const size_t offset = static_cast<size_t>(block) * 512;
            // Processed in place in 512-sample blocks; 12 blocks cover exactly the 6144 noise
            // samples.
            double* b[2] = { bl.data() + offset, br.data() + offset };
            double* s[2] = { sl.data() + offset, sr.data() + offset };
            broken.processDoubleBlock(b, b, 512);
            switchedOff.processDoubleBlock(s, s, 512);
        }
        EXPECT_EQ(bl, sl);
        EXPECT_EQ(br, sr);
        EXPECT_TRUE(std::isfinite(testkit::rms(bl)));
    }

    // Calls designBand directly. A NaN frequency leaves identity coefficients (b0 = 1, a1 = 0) and
    // keeps the stored state, here z1Left = 0.5.
    Biquad section;
    section.z1Left = 0.5;
    eq::designBand(section, eq::bellType, std::nan(""), 6.0, 1.0, 48000.0);
    EXPECT_EQ(section.b0, 1.0);
    EXPECT_EQ(section.a1, 0.0);
    EXPECT_EQ(section.z1Left, 0.5);
    // numTypes is one past the last type.
    eq::designBand(section, eq::numTypes, 1000.0, 6.0, 1.0, 48000.0);
    EXPECT_EQ(section.b1, 0.0);
    EXPECT_EQ(section.a2, 0.0);
}

TEST(QuorvelEq, OutputGainFollowsItsMapping)
{
    const auto input = testkit::sine(1000.0, 48000.0, 4800, 0.25);
    for (float v : { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f })
    {
        QuorvelEq effect;
        effect.sampleRate = 48000.0f;
        effect.setParameterValue(eq::outputIndex, v);
        const auto output = testkit::runEffectMono<double>(effect, input, 480);
        // Maps 0..1 to −12..+12 dB; for example, 0.8 gives +7.2 dB. The defaults' 0 dB bells leave
        // the sine's peak ratio to the output gain alone.
        const double expectedDb = (static_cast<double>(v) - 0.5) * 24.0;
        EXPECT_NEAR(testkit::toDb(testkit::peak(output) / testkit::peak(input)), expectedDb, 1e-9) << v;
    }
}

TEST(QuorvelEq, ParameterTexts)
{
    QuorvelEq effect;
    // Index 11 reads back as 632, from 20 × √1000 ≈ 632.5 Hz.
    effect.setParameterValue(eq::parameterIndex(2, eq::frequencyField), 0.5f);
    effect.setParameterValue(eq::parameterIndex(3, eq::gainField), 0.0f);
    effect.setParameterValue(eq::parameterIndex(4, eq::gainField), 0.6f);
    effect.setParameterValue(eq::parameterIndex(5, eq::qField), 1.0f);
    // Exactly 0.5 counts as On, while 0.4999 on the next line counts as Off.
    effect.setParameterValue(eq::parameterIndex(6, eq::onField), 0.5f);
    effect.setParameterValue(eq::parameterIndex(7, eq::onField), 0.4999f);
    effect.setParameterValue(eq::outputIndex, 1.0f);

    enum class Text { name, unit, value };
    struct Case
    {
        Text what;
        int index;
        const char* expected;
    };
    // Cases expect field f of band b at index 5b + f: B1 Type is at 0, B3 Q at 13 and B8 On at 39.
    // Output is at 40, and 41 or a negative index gives empty text.
    const Case cases[] = {
        { Text::name, 0, "B1 Type" },   { Text::name, 13, "B3 Q" },     { Text::name, 39, "B8 On" },
        { Text::name, 26, "B6 Freq" },  { Text::name, 22, "B5 Gain" },  { Text::name, 40, "Output" },
        { Text::name, 41, "" },         { Text::name, -1, "" },
        { Text::unit, 0, "" },          { Text::unit, 1, "Hz" },        { Text::unit, 2, "dB" },
        { Text::unit, 3, "Q" },         { Text::unit, 4, "" },          { Text::unit, 36, "Hz" },
        { Text::unit, 40, "dB" },       { Text::unit, 41, "" },         { Text::unit, -5, "" },
        { Text::value, 11, "632" },     { Text::value, 17, "-15.0" },   { Text::value, 22, "+3.0" },
        { Text::value, 28, "18.00" },   { Text::value, 34, "On" },      { Text::value, 39, "Off" },
        { Text::value, 40, "+12.0" },   { Text::value, 41, "" },        { Text::value, 1, "40" },
        { Text::value, 0, "LoCut" },
    };
    for (const auto& c : cases)
    {
        char text[kEffectTextSize];
        // Filling with 'x' makes the comparison fail unless every call, including those with empty
        // results, writes its terminator.
        std::fill(std::begin(text), std::end(text), 'x');
        switch (c.what)
        {
            case Text::name: effect.copyParameterName(c.index, text); break;
            case Text::unit: effect.copyParameterUnit(c.index, text); break;
            case Text::value: effect.formatParameterValue(c.index, text); break;
        }
        EXPECT_STREQ(text, c.expected) << "index " << c.index;
    }

    char name[kEffectTextSize];
    // The name copy reports success by returning true.
    EXPECT_TRUE(effect.copyEffectName(name));
    EXPECT_STREQ(name, "QuorvelEq");
}

// Every index must round-trip exactly, including values well outside 0..1 and a NaN.
TEST(QuorvelEq, ParametersAreStoredUnclampedAtTheirIndexes)
{
    QuorvelEq effect;
    for (int i = 0; i < eq::numParameters; ++i)
        effect.setParameterValue(i, static_cast<float>(i) * 0.1f - 2.0f);
    for (int i = 0; i < eq::numParameters; ++i)
        EXPECT_EQ(effect.getParameterValue(i), static_cast<float>(i) * 0.1f - 2.0f) << i;
    effect.setParameterValue(3, floatNan);
    EXPECT_TRUE(std::isnan(effect.getParameterValue(3)));
}
