// Quorvel Master as a host sees it: the built VST3 module loaded through the framework's
// VST3 hosting, as a DAW loads it.

#include "HostedModule.h"

#include "Programme.h"
#include "ReferenceLoudness.h"

#include <cmath>

namespace
{
const char* const master = "Quorvel Master";

// One row per plug-in parameter, in the order the host lists them, so row i describes
// parameters[i] and ids[i].
struct Row
{
    const char* id;
    const char* name;
    // Lies in 0..1 as the host reports it; for example, charge_attack's 3.5 / 9 is about 0.389.
    float defaultNormalised;
};

// Normalised defaults: (default - minimum) / (maximum - minimum); choices index / (count - 1).
const Row rows[] = {
    { "stage_gain", "Stage Gain", 0.5f },
    { "stage_width", "Stage Width", 1.0f },
    { "charge_compression", "Charge Compression", 0.5f },
    { "charge_attack", "Charge Attack", 3.5f / 9.0f },
    { "charge_release", "Charge Release", 3.0f / 9.0f },
    { "charge_saturation", "Charge Saturation", 3.5f / 9.0f },
    { "charge_satmode", "Charge Sat Mode", 0.5f },
    { "charge_character", "Charge Character", 5.5f / 9.0f },
    { "charge_charmode", "Charge Char Mode", 1.0f },
    { "charge_hp", "Charge Detector HP", 0.5f },
    { "charge_mix", "Charge Mix", 0.7f },
    { "tone_low", "Tone Low Shelf", 1.0f },
    { "tone_presence", "Tone Presence", 0.5f },
    { "tone_presenceq", "Tone Presence Q", 0.6f / 2.7f },
    { "tone_high", "Tone High Shelf", 0.0f },
    { "clip_ceiling", "Clip Ceiling", 23.0f / 24.0f },
    { "clip_knee", "Clip Knee", 0.35f },
    { "clip_tilt", "Clip Tilt", 0.5f },
    { "clip_bias", "Clip Bias", 0.5f },
    { "limit_ceiling", "Limit Ceiling", 22.5f / 24.0f },
    { "limit_attack", "Limit Attack", 50.0f / 290.0f },
    { "limit_release", "Limit Release", 0.75f / 3.75f },
    { "limit_truepeak", "Limit True Peak", 1.0f },
    { "push_db", "Push", 0.5f },
    { "bypass_stage", "Bypass Stage", 0.0f },
    { "bypass_charge", "Bypass Charge", 0.0f },
    { "bypass_tone", "Bypass Tone", 0.0f },
    { "bypass_clip", "Bypass Clip", 0.0f },
    { "bypass_limit", "Bypass Limit", 0.0f },
    { "profile", "Profile", 0.0f },
    { "learn", "Learn", 0.0f },
};

// Copies both channels into the vector-of-channels form that host::render reads and writes in
// place.
std::vector<std::vector<double>> stereo(const testkit::Stereo& s)
{
    return { s.left, s.right };
}
} // namespace

TEST(MasterModule, FactoryIdentityBusesAndLatency)
{
    auto plugin = loadModule(master);
    ASSERT_NE(plugin, nullptr);
    const auto& d = plugin->description();
    EXPECT_EQ(d.name, "Quorvel Master");
    EXPECT_EQ(d.manufacturerName, "Quorvel");
    EXPECT_EQ(d.version, "0.2.0");
    EXPECT_EQ(d.category, "Fx");
    EXPECT_FALSE(d.isInstrument);

    auto& p = plugin->instance();
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");

    // Only stereo in and out is accepted.
    const auto mono = juce::AudioChannelSet::mono(), both = juce::AudioChannelSet::stereo();
    // Each tuple gives the input set, the output set and whether that main layout must be
    // accepted; only stereo to stereo is.
    for (auto [in, out, accepted] : { std::tuple { both, both, true }, { mono, both, false }, { both, mono, false },
                                      { mono, mono, false } })
        expectMainLayout(p, in, out, accepted);

    // The same instance is prepared again at each rate, so the reported latency must follow the
    // latest prepare, not the first.
    for (auto [rate, latency] : { std::pair { 44100.0, 105 }, { 48000.0, 113 }, { 96000.0, 209 } })
    {
        plugin->prepare(rate, 512);
        EXPECT_EQ(plugin->latencySamples(), latency) << rate;
    }
}

TEST(MasterModule, ParametersAsTheHostSeesThem)
{
    auto plugin = loadModule(master);
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->instance().getParameters();
    // The 31 of the plug-in and the host bypass the framework's client adds.
    ASSERT_EQ(parameters.size(), 32);
    // The host bypass comes after the plug-in's own parameters, at the last index.
    EXPECT_EQ(parameters[31]->getName(64), "Bypass");

    // parameterIds lists only the plug-in's own ids, without the bypass, so indices 0..30 line up
    // with rows and parameters.
    const auto ids = plugin->parameterIds();
    ASSERT_EQ(ids.size(), 31);
    for (int i = 0; i < 31; ++i)
    {
        EXPECT_EQ(ids[i], rows[i].id) << i;
        EXPECT_EQ(parameters[i]->getName(64), rows[i].name) << rows[i].id;
        EXPECT_NEAR(parameters[i]->getDefaultValue(), rows[i].defaultNormalised, 1e-6) << rows[i].id;
        // The current value is checked as well as the default, so a fresh instance must start at
        // its defaults.
        EXPECT_NEAR(parameters[i]->getValue(), rows[i].defaultNormalised, 1e-6) << rows[i].id;
    }
}

TEST(MasterModule, StateRoundTripThroughTheHost)
{
    auto source = loadModule(master);
    ASSERT_NE(source, nullptr);
    // The first 30 rows are all but "learn". Each goes to the far end from its default, so each
    // one differs from it: 0.7 goes to 0, 0.5 to 1 (0.5 is not above 0.5), and 0 to 1.
    for (int i = 0; i < 30; ++i)
        source->setParameter(rows[i].id, rows[i].defaultNormalised > 0.5f ? 0.0f : 1.0f);
    const auto state = source->getState();

    auto restored = loadModule(master);
    ASSERT_NE(restored, nullptr);
    restored->setState(state);
    // All 31 are compared, including "learn", which was left at its default on the source.
    for (int i = 0; i < 31; ++i)
        EXPECT_NEAR(restored->parameterValue(rows[i].id), source->parameterValue(rows[i].id), 1e-6) << rows[i].id;
}

TEST(MasterModule, FloatAndDoubleProcessingAgree)
{
    const double rate = 48000.0;
    auto input = testkit::programme(rate, 3.0);
    testkit::scaleToLufs(input, rate, -12.0);

    // Two separate instances, so the float and double renders share no internal state.
    auto asFloat = loadModule(master), asDouble = loadModule(master);
    ASSERT_NE(asFloat, nullptr);
    ASSERT_NE(asDouble, nullptr);
    asFloat->prepare(rate, 512, false);
    asDouble->prepare(rate, 512, true);

    auto f = stereo(input), d = stereo(input);
    host::RenderOptions options;
    host::render(*asFloat, f, rate, options);
    // Set only after the float render, so the first render ran in float and the second in double.
    options.doublePrecision = true;
    host::render(*asDouble, d, rate, options);

    // The chain runs in double either way; the float path differs by its input and output
    // rounding, amplified at most by the chain's gain.
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < f[c].size(); ++i)
            worst = std::max(worst, std::fabs(f[c][i] - d[c][i]));
    EXPECT_LT(worst, 1e-5);
    // Without a non-trivial output level, two silent renders would pass the agreement check
    // trivially.
    EXPECT_GT(testkit::peak(d[0]), 0.1);
}

TEST(MasterModule, LearnEndToEndSetsEveryStageAndThePush)
{
    const double rate = 48000.0;
    auto input = testkit::programme(rate, 20.0);
    testkit::scaleToLufs(input, rate, -20.0);

    auto plugin = loadModule(master, rate);
    ASSERT_NE(plugin, nullptr);
    plugin->prepare(rate, 512);
    // Learn is switched on before any audio, so the whole 20-second programme is analysed.
    ASSERT_TRUE(plugin->setParameter("learn", 1.0f));

    auto channels = stereo(input);
    host::RenderOptions options;
    host::render(*plugin, channels, rate, options);
    host::pumpMessages(300);  // the plug-in's timer hands the push over after the programme

    // Linear map from normalised to physical units: stage_gain at 0.5833 gives -24 + 0.5833 * 48 =
    // 4.0 dB.
    auto physical = [&](const char* id, float minimum, float maximum) {
        return minimum + plugin->parameterValue(id) * (maximum - minimum);
    };
    // The studio profile aims the stage at -16 LUFS and the output at -9.5 LUFS.
    EXPECT_NEAR(physical("stage_gain", -24.0f, 24.0f), 4.0f, 0.3f);
    // 1.5 dB on -6..6 is normalised 7.5 / 12 = 0.625. The tolerance is tight because the value is
    // set exactly rather than measured.
    EXPECT_NEAR(physical("tone_presence", -6.0f, 6.0f), 1.5f, 1e-4f);
    // A studio row of the charge table: 60, 65 or 70 % mix by the material's low end.
    const float mix = physical("charge_mix", 0.0f, 100.0f);
    // The mix must equal one of the three table values, not fall between them.
    EXPECT_TRUE(std::fabs(mix - 60.0f) < 1e-3f || std::fabs(mix - 65.0f) < 1e-3f || std::fabs(mix - 70.0f) < 1e-3f) << mix;
    const float push = physical("push_db", -24.0f, 24.0f);
    EXPECT_GT(push, 3.0f);
    EXPECT_LT(push, 12.0f);

    // The last seconds run with every learned setting and the push in force.
    const size_t tail = static_cast<size_t>(rate * 4.0);
    // The tail is 4 s, or 192000 samples at 48 kHz, taken from the end of the 20-second render, so
    // it starts at 16 s.
    std::vector<double> left(channels[0].end() - static_cast<long>(tail), channels[0].end());
    std::vector<double> right(channels[1].end() - static_cast<long>(tail), channels[1].end());
    const double outputLufs = testkit::referenceIntegratedLufs(left, right, rate);
    // The integrated loudness of that tail must land within 1.5 LU of the -9.5 LUFS target.
    EXPECT_NEAR(outputLufs, -9.5, 1.5);
    // True peak of the tail may be at most -1.2 dBTP, which is -1.5 with 0.3 dB of slack.
    EXPECT_LE(testkit::referenceTruePeakDb(left, right, rate), -1.5 + 0.3);
}
