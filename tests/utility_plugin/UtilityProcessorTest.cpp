// Quorvel Utility's processor in process: its parameter table, what each setting does to a
// block (so what the effect receives), the channel mapping of every accepted layout, and values
// that must never reach the effect.

#include "Signals.h"
#include "UtilityFixture.h"

#include <cmath>
#include <complex>
#include <limits>

using utilitytest::constant;
using utilitytest::Instance;
using utilitytest::mono;
using utilitytest::stereo;

namespace
{
enum class Kind
{
    floating,
    boolean,
    choice
};

struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    float defaultRaw;
    juce::StringArray choices;
};

const Row rows[] = {
    { "gain", "Gain", Kind::floating, 0.5f, {} },
    { "mute", "Mute", Kind::boolean, 0.0f, {} },
    { "phaseL", "Phase L", Kind::boolean, 0.0f, {} },
    { "phaseR", "Phase R", Kind::boolean, 0.0f, {} },
    { "chanmode", "Channel Mode", Kind::choice, 0.0f, { "Stereo", "Swap", "Left", "Right", "Mono" } },
    { "balL", "Balance L", Kind::floating, 0.5f, {} },
    { "balR", "Balance R", Kind::floating, 0.5f, {} },
    { "width", "Width", Kind::floating, 0.25f, {} },
    { "mssolo", "M/S Solo", Kind::choice, 0.0f, { "Off", "Mid", "Side" } },
    { "dc", "DC Filter", Kind::boolean, 0.0f, {} },
    { "bassmono", "Bass Mono", Kind::boolean, 0.0f, {} },
    { "bassmonofreq", "Bass Mono Freq", Kind::floating, 0.28f, {} },
};
} // namespace

TEST(UtilityProcessor, IdentityAndStandardAnswers)
{
    QuorvelUtilityProcessor p;
    EXPECT_EQ(p.getName(), "Quorvel Utility");
    EXPECT_EQ(p.parameters.state.getType().toString(), "QuorvelUtility");
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_TRUE(p.supportsDoublePrecisionProcessing());
    EXPECT_TRUE(p.hasEditor());
}

TEST(UtilityProcessor, ParameterTableInEffectOrder)
{
    QuorvelUtilityProcessor p;
    const auto& parameters = p.getParameters();
    ASSERT_EQ(parameters.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const auto& row = rows[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(ranged, nullptr) << i;
        EXPECT_EQ(ranged->paramID, row.id) << i;
        EXPECT_EQ(ranged->getVersionHint(), 1) << row.id;
        EXPECT_EQ(ranged->getName(64), row.name) << row.id;
        EXPECT_EQ(ranged->getLabel(), "") << row.id;
        EXPECT_EQ(p.parameters.getRawParameterValue(row.id)->load(), row.defaultRaw) << row.id;

        switch (row.kind)
        {
        case Kind::floating:
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*>(ranged);
            ASSERT_NE(f, nullptr) << row.id;
            EXPECT_EQ(f->range.start, 0.0f);
            EXPECT_EQ(f->range.end, 1.0f);
            EXPECT_EQ(f->range.interval, 0.0f) << row.id;
            EXPECT_EQ(f->range.skew, 1.0f) << row.id;
            break;
        }
        case Kind::boolean: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr) << row.id; break;
        case Kind::choice:
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*>(ranged);
            ASSERT_NE(c, nullptr) << row.id;
            EXPECT_EQ(c->choices, row.choices) << row.id;
            break;
        }
        }
    }
}

// Each case: one normalised setting (from the defaults) and what it makes of left 0.5, right 0.25.
TEST(UtilityProcessor, EachSettingReachesTheEffect)
{
    struct Case
    {
        const char* id;
        float normalised;
        double left, right;
    };
    const double g35 = std::pow(10.0, 35.0 / 20.0);
    const Case cases[] = {
        { nullptr, 0.0f, 0.5, 0.25 },             // defaults pass the signal unchanged
        { "gain", 1.0f, 0.5 * g35, 0.25 * g35 },  // +35 dB
        { "gain", 0.0f, 0.5 / g35, 0.25 / g35 },  // -35 dB
        { "mute", 1.0f, 0.0, 0.0 },
        { "phaseL", 1.0f, -0.5, 0.25 },
        { "phaseR", 1.0f, 0.5, -0.25 },
        // Every channel mode: the choice's index x 0.25 must round back to that index.
        { "chanmode", 0.25f, 0.25, 0.5 },    // Swap
        { "chanmode", 0.5f, 0.5, 0.5 },      // Left
        { "chanmode", 0.75f, 0.25, 0.25 },   // Right
        { "chanmode", 1.0f, 0.375, 0.375 },  // Mono
        { "balL", 0.25f, 0.25, 0.25 },
        { "balL", 0.75f, 0.5, 0.25 },  // a trim never boosts
        { "balR", 0.25f, 0.5, 0.125 },
        { "width", 0.0f, 0.375, 0.375 },
        { "width", 1.0f, 0.875, -0.125 },  // side x 4
        // Every solo: index x 0.5.
        { "mssolo", 0.5f, 0.375, 0.375 },    // Mid
        { "mssolo", 1.0f, 0.125, -0.125 },   // Side
    };
    for (const auto& c : cases)
    {
        Instance u;
        if (c.id != nullptr)
            u.set(c.id, c.normalised);
        const auto out = u.process<double>({ constant(16, 0.5), constant(16, 0.25) });
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_NEAR(out.getSample(0, i), c.left, 1e-12 * std::fabs(c.left) + 1e-15) << (c.id ? c.id : "defaults");
            ASSERT_NEAR(out.getSample(1, i), c.right, 1e-12 * std::fabs(c.right) + 1e-15) << (c.id ? c.id : "defaults");
        }
    }
}

TEST(UtilityProcessor, FiltersAndTheirCrossoverReachTheEffect)
{
    const double rate = 48000.0;
    const int n = 48000;

    // DC filter: a constant decays away (corner near 5 Hz).
    {
        Instance u;
        u.set("dc", 1.0f);
        const auto out = u.process<double>({ constant(n, 0.5), constant(n, 0.25) });
        EXPECT_EQ(out.getSample(0, 0), 0.5);
        EXPECT_LT(std::fabs(out.getSample(0, n - 1)), 1e-6);
        EXPECT_LT(std::fabs(out.getSample(1, n - 1)), 1e-6);
    }

    // Bass mono: a 200 Hz side signal loses its low-passed part, L - yL, so it keeps |1 - H| of
    // its level, H the crossover's low-pass (Q 0.707, bilinear): the crossover value reaches
    // the effect raw when the level matches the filter at 40 Hz (value 0) and 1 kHz (value 1).
    const double f = 200.0;
    const auto tone = testkit::sine(f, rate, n, 0.5);
    auto inverted = tone;
    for (auto& x : inverted)
        x = -x;
    for (const float value : { 0.0f, 1.0f })
    {
        const double fc = 40.0 * std::pow(25.0, static_cast<double>(value));
        const double w0 = 2.0 * testkit::kPi * fc / rate, alpha = std::sin(w0) / (2.0 * 0.707);
        const double b0 = (1.0 - std::cos(w0)) / 2.0, b1 = 1.0 - std::cos(w0), a0 = 1.0 + alpha,
                     a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha;
        const auto z = std::polar(1.0, -2.0 * testkit::kPi * f / rate);  // z^-1
        const auto h = (b0 + b1 * z + b0 * z * z) / (a0 + a1 * z + a2 * z * z);
        const double expected = 0.5 * std::abs(1.0 - h);

        Instance u;
        u.set("bassmono", 1.0f);
        u.set("bassmonofreq", value);
        const auto out = u.process<double>({ tone, inverted });
        std::vector<double> side(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            // The sum passes unchanged.
            ASSERT_NEAR(out.getSample(0, i) + out.getSample(1, i), 0.0, 1e-12);
            side[static_cast<size_t>(i)] = 0.5 * (out.getSample(0, i) - out.getSample(1, i));
        }
        // Measured over whole cycles, half a second after the start, when the filter has long
        // settled: what remains is rounding, 1.2e-14 at most.
        EXPECT_NEAR(testkit::measureTone(side, f, rate, n / 2, n / 2).amplitude, expected, 1e-13) << fc;
    }
}

TEST(UtilityProcessor, FreshInstanceIsBitTransparent)
{
    const auto left = testkit::whiteNoise(4096, 1.0, 11), right = testkit::whiteNoise(4096, 1.0, 12);
    Instance u;
    const auto f = u.process<float>({ left, right });
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_EQ(f.getSample(0, i), static_cast<float>(left[static_cast<size_t>(i)])) << i;
        ASSERT_EQ(f.getSample(1, i), static_cast<float>(right[static_cast<size_t>(i)])) << i;
    }

    // In double, mid and side are rebuilt from rounded halves: exact up to the last bit.
    const auto d = u.process<double>({ left, right });
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_NEAR(d.getSample(0, i), left[static_cast<size_t>(i)], 0x1p-52) << i;
        ASSERT_NEAR(d.getSample(1, i), right[static_cast<size_t>(i)], 0x1p-52) << i;
    }
}

TEST(UtilityProcessor, FloatAndDoubleBlocksAgree)
{
    const auto left = testkit::whiteNoise(2048, 0.8, 3), right = testkit::whiteNoise(2048, 0.8, 4);
    Instance asFloat, asDouble;
    for (auto* u : { &asFloat, &asDouble })
    {
        u->set("gain", 0.6f);
        u->set("chanmode", 0.25f);
        u->set("balR", 0.4f);
        u->set("width", 0.4f);
        u->set("dc", 1.0f);
        u->set("bassmono", 1.0f);
    }
    const auto f = asFloat.process<float>({ left, right });
    const auto d = asDouble.process<double>({ left, right });
    // Both run in double; the float path rounds its input and its output to float, and the
    // gain (+7 dB) and width (x1.6) scale the input rounding: about 4 float steps at 1.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR(f.getSample(c, i), d.getSample(c, i), 5e-7) << c << " " << i;
}

// The two mono layouts, as the edge cases of a mono track describe them: x through the module
// with every other control at its default.
TEST(UtilityProcessor, MonoInMonoOutCarriesTheRightResult)
{
    struct Case
    {
        const char* id;
        float normalised;
        double factor;
    };
    const Case cases[] = {
        { nullptr, 0.0f, 1.0 },
        { "phaseR", 1.0f, -1.0 },  // the right result is what a mono output keeps
        { "phaseL", 1.0f, 1.0 },
        { "balR", 0.25f, 0.5 },
        { "balL", 0.25f, 1.0 },
    };
    const auto x = testkit::whiteNoise(1024, 0.5, 5);
    for (const auto& c : cases)
    {
        Instance u(mono, mono);
        if (c.id != nullptr)
            u.set(c.id, c.normalised);
        const auto out = u.process<float>({ x });
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(out.getSample(0, i), static_cast<float>(c.factor * static_cast<float>(x[static_cast<size_t>(i)])))
                << (c.id ? c.id : "defaults") << " " << i;
    }
}

TEST(UtilityProcessor, MonoInStereoOutWritesBothChannels)
{
    struct Case
    {
        const char* id;
        float normalised;
        double left, right;  // factors of the input
    };
    const Case cases[] = {
        { nullptr, 0.0f, 1.0, 1.0 }, { "phaseR", 1.0f, 1.0, -1.0 }, { "phaseL", 1.0f, -1.0, 1.0 },
        { "balR", 0.25f, 1.0, 0.5 }, { "balL", 0.25f, 0.5, 1.0 },   { "mute", 1.0f, 0.0, 0.0 },
    };
    const auto x = testkit::whiteNoise(1024, 0.5, 6);
    // What the host left in the channel beyond the input: it must never come out.
    const auto leftover = testkit::whiteNoise(1024, 1.0, 7);
    for (const auto& c : cases)
    {
        for (const bool asDouble : { false, true })
        {
            Instance u(mono, stereo);
            if (c.id != nullptr)
                u.set(c.id, c.normalised);
            auto check = [&](const auto& out) {
                for (int i = 0; i < 1024; ++i)
                {
                    const double in = static_cast<float>(x[static_cast<size_t>(i)]);
                    ASSERT_EQ(out.getSample(0, i), c.left * in) << (c.id ? c.id : "defaults") << " " << i;
                    ASSERT_EQ(out.getSample(1, i), c.right * in) << (c.id ? c.id : "defaults") << " " << i;
                }
            };
            std::vector<double> rounded(x.begin(), x.end());
            for (auto& v : rounded)
                v = static_cast<float>(v);
            if (asDouble)
                check(u.process<double>({ rounded, leftover }));
            else
                check(u.process<float>({ rounded, leftover }));
        }
    }
}

TEST(UtilityProcessor, LayoutsAccepted)
{
    QuorvelUtilityProcessor p;
    const auto none = juce::AudioChannelSet::disabled();
    for (auto [in, out, accepted] : { std::tuple { stereo, stereo, true },
                                      { mono, stereo, true },
                                      { mono, mono, true },
                                      { stereo, mono, false },
                                      { none, stereo, false },
                                      { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false } })
    {
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference(0) = in;
        layout.outputBuses.getReference(0) = out;
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), accepted) << in.getDescription() << " -> " << out.getDescription();
    }
}

// A raw value that is not a number (left by a careless host or a broken chunk) reads as the
// parameter's default, so the block comes out as from a fresh instance; the next finite value
// acts at once.
TEST(UtilityProcessor, NonFiniteValuesNeverReachTheEffect)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto left = testkit::whiteNoise(64, 0.5, 8), right = testkit::whiteNoise(64, 0.5, 9);
    for (const auto& row : rows)
    {
        for (const float bad : { nan, inf, -inf })
        {
            Instance u;
            auto* raw = u.processor.parameters.getRawParameterValue(row.id);
            raw->store(bad);
            const auto out = u.process<float>({ left, right });
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_EQ(out.getSample(0, i), static_cast<float>(left[static_cast<size_t>(i)])) << row.id << " " << bad;
                ASSERT_EQ(out.getSample(1, i), static_cast<float>(right[static_cast<size_t>(i)])) << row.id << " " << bad;
            }

            raw->store(row.defaultRaw);
            u.set("phaseL", 1.0f);
            const auto after = u.process<double>({ constant(8, 0.5), constant(8, 0.25) });
            ASSERT_EQ(after.getSample(0, 7), -0.5) << row.id;
            ASSERT_EQ(after.getSample(1, 7), 0.25) << row.id;
        }
    }
}

TEST(UtilityProcessor, EmptyBlockAndReleaseKeepTheInstanceWorking)
{
    Instance u;
    u.set("phaseR", 1.0f);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    u.processor.processBlock(empty, midi);
    u.processor.releaseResources();
    u.processor.reset();
    u.processor.prepareToPlay(44100.0, 64);
    const auto out = u.process<float>({ constant(4, 0.5), constant(4, 0.25) });
    EXPECT_EQ(out.getSample(0, 3), 0.5f);
    EXPECT_EQ(out.getSample(1, 3), -0.25f);
}
