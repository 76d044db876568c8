// Quorvel Charge and Quorvel Glue as a host sees them: the built VST3 modules loaded through the
// framework's VST3 hosting, with their side-chain bus enabled, disabled, mono or stereo.

#include "HostedModule.h"

#include "QuorvelCharge.h"
#include "QuorvelGlue.h"
#include "Signals.h"

#include <cmath>

namespace
{
const double rate = 48000.0;
const int blockSize = 512;

struct Row
{
    const char* id;
    const char* name;
    float defaultValue;
};

const Row chargeRows[] = {
    { "input", "Input", 0.5f },           { "compression", "Compression", 0.0f },
    { "attack", "Attack", 0.3667f },      { "release", "Release", 0.4444f },
    { "saturation", "Saturation", 0.0f }, { "satmode", "Sat Mode", 0.0f },
    { "character", "Character", 0.0f },   { "charmode", "Char Mode", 0.0f },
    { "detectorhp", "Detector HP", 0.0f }, { "stereomode", "Stereo Mode", 0.0f },
    { "sidechain", "Sidechain", 0.0f },   { "scgain", "SC Gain", 0.5f },
    { "mix", "Mix", 1.0f },               { "output", "Output", 0.5f },
};

const Row glueRows[] = {
    { "threshold", "Threshold", 0.5f }, { "ratio", "Ratio", 0.0f },      { "attack", "Attack", 0.3f },
    { "release", "Release", 0.5f },     { "makeup", "Makeup", 0.0f },    { "range", "Range", 1.0f },
    { "drywet", "Dry/Wet", 1.0f },      { "sidechain", "SideChn", 0.0f }, { "schpf", "SC HPF", 0.2f },
    { "softclip", "SoftClip", 0.0f },
};

struct Module
{
    const char* name;
    const Row* rows;
    int numParameters;
    // Settings under which a loud signal is reduced (Charge's compression is off by default).
    std::vector<std::pair<const char*, float>> compressing;
    // The module's effect class alone, with the same settings.
    std::function<std::unique_ptr<EffectBase>()> makeEffect;
    // The effect's meter: the gain reduction it applies, in dB.
    std::function<double(const EffectBase&)> reductionDb;
};

const Module modules[] = {
    { "Quorvel Charge", chargeRows, 14, { { "compression", 0.7f } },
      [] { return std::make_unique<fx::QuorvelCharge::QuorvelCharge>(); },
      [](const EffectBase& e) {
          const auto& c = static_cast<const fx::QuorvelCharge::QuorvelCharge&>(e);
          return std::max(c.gainReductionLeftDb.load(), c.gainReductionRightDb.load());
      } },
    { "Quorvel Glue", glueRows, 10, {},
      [] { return std::make_unique<fx::QuorvelGlue::QuorvelGlue>(); },
      [](const EffectBase& e) { return static_cast<const fx::QuorvelGlue::QuorvelGlue&>(e).gainReductionDb.load(); } },
};

using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf(const Set& in, const Set& out, const Set& side)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.inputBuses.add(side);
    layout.outputBuses.add(out);
    return layout;
}

juce::String describe(const juce::AudioProcessor::BusesLayout& layout)
{
    auto name = [](const Set& s) { return s.isDisabled() ? juce::String("disabled") : s.getDescription(); };
    return name(layout.inputBuses[0]) + " + side chain " + name(layout.inputBuses[1]) + " -> " + name(layout.outputBuses[0]);
}

// Loads the module, sets the layout and the parameters, and prepares it, by default for double
// precision (no dither, so renders of equal inputs are equal to the bit).
std::unique_ptr<host::HostedPlugin> prepared(const Module& module, const juce::AudioProcessor::BusesLayout& layout,
                                             const std::vector<std::pair<const char*, float>>& settings,
                                             bool doublePrecision = true)
{
    auto plugin = loadModule(module.name, rate, blockSize);
    if (plugin == nullptr)
        return nullptr;
    EXPECT_TRUE(plugin->setLayout(layout)) << describe(layout);
    plugin->prepare(rate, blockSize, doublePrecision);
    for (const auto& [id, value] : settings)
        EXPECT_TRUE(plugin->setParameter(id, value)) << id;
    return plugin;
}

// The host buffer's channels: main input first, then the side chain (the render helper sizes
// the buffer to the plug-in's channels and leaves any channel without data silent).
std::vector<std::vector<double>> render(host::HostedPlugin& plugin, std::vector<std::vector<double>> channels,
                                        bool doublePrecision = true)
{
    host::RenderOptions options;
    options.blockSize = blockSize;
    options.doublePrecision = doublePrecision;
    host::render(plugin, channels, rate, options);
    return channels;
}

// A 220 Hz tone far below every threshold, and a 1 kHz tone at -6 dBFS. The phase keeps the
// quiet tone away from zero, where the effects would put their own noise floor.
const int length = static_cast<int>(3.0 * rate);
const testkit::Signal quiet = testkit::sine(220.0, rate, length, 0.01, 0.3);
const testkit::Signal loud = testkit::sine(1000.0, rate, length, 0.5, 0.3);

// Level of the last second, in dB.
double tailDb(const testkit::Signal& x)
{
    return testkit::toDb(testkit::rms(x, length - static_cast<int>(rate), static_cast<int>(rate)));
}

// The module's effect class alone, at the module's default values changed by `settings`, run
// in the host's blocks with `main` on both inputs and `side` on both side-chain inputs. Calls
// `afterBlock` with each block's start.
testkit::Signal effectAlone(const Module& module, const std::vector<std::pair<const char*, float>>& settings,
                            const testkit::Signal& main, const testkit::Signal& side,
                            const std::function<void(const EffectBase&, int)>& afterBlock = {})
{
    auto effect = module.makeEffect();
    effect->sampleRate = static_cast<float>(rate);
    for (const auto& [id, value] : settings)
        for (int i = 0; i < module.numParameters; ++i)
            if (juce::String(module.rows[i].id) == id)
                effect->setParameterValue(i, value);
    testkit::Signal left = main, right = main, sideLeft = side, sideRight = side;
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        double* in[4] = { left.data() + start, right.data() + start, sideLeft.data() + start, sideRight.data() + start };
        double* out[2] = { left.data() + start, right.data() + start };
        effect->processDoubleBlock(in, out, n);
        if (afterBlock)
            afterBlock(*effect, start);
    }
    return left;
}

// The reduction the effect alone applies, averaged over the last second's blocks: by default
// to `signal` on its own main inputs (its own detector), with `sideChainOn` to whatever `side`
// carries.
double effectAloneReductionDb(const Module& module, const testkit::Signal& signal,
                              const testkit::Signal& side = {}, bool sideChainOn = false)
{
    auto settings = module.compressing;
    settings.push_back({ "sidechain", sideChainOn ? 1.0f : 0.0f });
    double sum = 0.0;
    int count = 0;
    effectAlone(module, settings, signal, side.empty() ? testkit::silence(length) : side,
                [&](const EffectBase& effect, int start) {
                    if (start >= length - static_cast<int>(rate))
                    {
                        sum += module.reductionDb(effect);
                        ++count;
                    }
                });
    return sum / count;
}

double worstDifference(const testkit::Signal& a, const testkit::Signal& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// The largest difference in units of the last place of the float output there.
double worstFloatSteps(const testkit::Signal& a, const testkit::Signal& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const float magnitude = static_cast<float>(std::max(std::fabs(a[i]), std::fabs(b[i])));
        const double step = static_cast<double>(std::nextafter(magnitude, 2.0f * magnitude + 1.0f) - magnitude);
        worst = std::max(worst, std::fabs(a[i] - b[i]) / step);
    }
    return worst;
}

const Set mono = Set::mono(), stereo = Set::stereo(), off = Set::disabled();
} // namespace

TEST(ChargeGlueModule, FactoryIdentityBusesAndLatency)
{
    for (const auto& module : modules)
    {
        SCOPED_TRACE(module.name);
        auto plugin = loadModule(module.name);
        ASSERT_NE(plugin, nullptr);
        const auto& d = plugin->description();
        EXPECT_EQ(d.name, module.name);
        EXPECT_EQ(d.manufacturerName, "Quorvel");
        EXPECT_EQ(d.version, "0.2.0");
        EXPECT_EQ(d.category, "Fx");
        EXPECT_FALSE(d.isInstrument);

        auto& p = plugin->instance();
        ASSERT_EQ(p.getBusCount(true), 2);
        ASSERT_EQ(p.getBusCount(false), 1);
        EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
        EXPECT_EQ(p.getBus(true, 1)->getName(), "Sidechain");
        EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
        EXPECT_TRUE(p.getBus(true, 0)->isEnabled());
        EXPECT_FALSE(p.getBus(true, 1)->isEnabled());
        EXPECT_FALSE(p.getBus(true, 1)->isEnabledByDefault());
        EXPECT_EQ(p.getBus(true, 1)->getLastEnabledLayout(), stereo);
        EXPECT_EQ(p.getBus(true, 0)->getCurrentLayout(), stereo);
        EXPECT_EQ(p.getBus(false, 0)->getCurrentLayout(), stereo);

        for (double r : { 44100.0, 48000.0, 96000.0 })
        {
            plugin->prepare(r, 512);
            EXPECT_EQ(plugin->latencySamples(), 0) << r;
        }
    }
}

TEST(ChargeGlueModule, ParametersAsTheHostSeesThem)
{
    for (const auto& module : modules)
    {
        SCOPED_TRACE(module.name);
        auto plugin = loadModule(module.name);
        ASSERT_NE(plugin, nullptr);
        const auto& parameters = plugin->instance().getParameters();
        // The module's parameters and the host bypass the framework's client adds.
        ASSERT_EQ(parameters.size(), module.numParameters + 1);
        EXPECT_EQ(parameters[module.numParameters]->getName(64), "Bypass");

        const auto ids = plugin->parameterIds();
        ASSERT_EQ(ids.size(), module.numParameters);
        for (int i = 0; i < module.numParameters; ++i)
        {
            const auto& row = module.rows[i];
            EXPECT_EQ(ids[i], row.id) << i;
            EXPECT_EQ(parameters[i]->getName(64), row.name) << row.id;
            EXPECT_EQ(parameters[i]->getDefaultValue(), row.defaultValue) << row.id;
            EXPECT_EQ(parameters[i]->getValue(), row.defaultValue) << row.id;
            EXPECT_EQ(parameters[i]->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps()) << row.id;
            // Plain 0..1 values, as the host shows them.
            EXPECT_EQ(parameters[i]->getText(row.defaultValue, 64), juce::String(row.defaultValue, 7)) << row.id;
        }
    }
}

// Main input and output each mono or stereo, output never narrower; the side chain disabled,
// mono or stereo. An accepted layout is applied and processes; a refused one changes nothing.
TEST(ChargeGlueModule, LayoutsWithAndWithoutSideChain)
{
    const Set lcr = Set::createLCR();
    struct Case
    {
        Set in, out, side;
        bool accepted;
    };
    const Case cases[] = {
        { stereo, stereo, off, true },   { stereo, stereo, stereo, true }, { stereo, stereo, mono, true },
        { mono, stereo, off, true },     { mono, stereo, stereo, true },   { mono, stereo, mono, true },
        { mono, mono, off, true },       { mono, mono, mono, true },       { mono, mono, stereo, true },
        { stereo, mono, off, false },    { stereo, mono, stereo, false },  { stereo, stereo, lcr, false },
        { mono, stereo, lcr, false },    { lcr, lcr, off, false },         { stereo, lcr, stereo, false },
    };
    for (const auto& module : modules)
    {
        auto plugin = loadModule(module.name);
        ASSERT_NE(plugin, nullptr);
        auto& p = plugin->instance();
        for (const auto& c : cases)
        {
            const auto layout = layoutOf(c.in, c.out, c.side);
            SCOPED_TRACE(juce::String(module.name) + ": " + describe(layout));
            // Asked while inactive, as hosts ask before they activate.
            plugin->release();
            const auto before = p.getBusesLayout();
            EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted);
            EXPECT_EQ(plugin->setLayout(layout), c.accepted);
            EXPECT_TRUE(p.getBusesLayout() == (c.accepted ? layout : before));
            if (! c.accepted)
                continue;

            plugin->prepare(rate, blockSize, true);
            ASSERT_EQ(p.getTotalNumInputChannels(), c.in.size() + c.side.size());
            ASSERT_EQ(p.getTotalNumOutputChannels(), c.out.size());
            std::vector<std::vector<double>> channels(4, testkit::sine(440.0, rate, 4096, 0.5));
            channels = render(*plugin, channels);
            for (int ch = 0; ch < c.out.size(); ++ch)
            {
                EXPECT_GT(testkit::peak(channels[static_cast<size_t>(ch)]), 0.1) << ch;
                for (double x : channels[static_cast<size_t>(ch)])
                    ASSERT_TRUE(std::isfinite(x)) << ch;
            }
        }
    }
}

// A chunk saved by the module restores every value; a chunk saved by the other compressor (its
// parameter tree under another tag, with IDs in common) changes nothing.
TEST(ChargeGlueModule, StateRoundTripAndAnotherTagIgnored)
{
    for (size_t m = 0; m < 2; ++m)
    {
        const auto& module = modules[m];
        const auto& other = modules[1 - m];
        SCOPED_TRACE(module.name);
        auto source = loadModule(module.name);
        ASSERT_NE(source, nullptr);
        for (int i = 0; i < module.numParameters; ++i)
            ASSERT_TRUE(source->setParameter(module.rows[i].id, 0.05f + 0.9f * static_cast<float>(i) / module.numParameters));
        const auto state = source->getState();

        auto restored = loadModule(module.name);
        ASSERT_NE(restored, nullptr);
        restored->setState(state);
        for (int i = 0; i < module.numParameters; ++i)
            EXPECT_NEAR(restored->parameterValue(module.rows[i].id), source->parameterValue(module.rows[i].id), 1e-6)
                << module.rows[i].id;

        auto foreign = loadModule(other.name);
        ASSERT_NE(foreign, nullptr);
        for (int i = 0; i < other.numParameters; ++i)
            ASSERT_TRUE(foreign->setParameter(other.rows[i].id, 0.9f));
        restored->setState(foreign->getState());
        for (int i = 0; i < module.numParameters; ++i)
            EXPECT_NEAR(restored->parameterValue(module.rows[i].id), source->parameterValue(module.rows[i].id), 1e-6)
                << module.rows[i].id;
    }
}

// A loud signal on the side-chain bus with "sidechain" on ducks a quiet main signal by the
// reduction the effect alone applies to that signal on its own input; with "sidechain" off
// the side-chain bus makes no difference. Both precisions, as hosts use either.
TEST(ChargeGlueModule, SideChainDucksTheMainSignal)
{
    for (const auto& module : modules)
    {
        // The quiet tone is reduced a little where its level is inside the knee (Charge's
        // curve is smooth everywhere): the ducking is the difference between the two.
        const double expectedDb = effectAloneReductionDb(module, loud) - effectAloneReductionDb(module, quiet);
        EXPECT_GT(expectedDb, 3.0);
        for (const auto& side : { stereo, mono })
        {
            for (bool doublePrecision : { true, false })
            {
                const auto layout = layoutOf(stereo, stereo, side);
                SCOPED_TRACE(juce::String(module.name) + ": " + describe(layout) + (doublePrecision ? ", double" : ", float"));
                auto withSideChain = [&](bool on, const testkit::Signal& sideSignal) {
                    auto settings = module.compressing;
                    settings.push_back({ "sidechain", on ? 1.0f : 0.0f });
                    auto plugin = prepared(module, layout, settings, doublePrecision);
                    EXPECT_NE(plugin, nullptr);
                    return plugin == nullptr ? std::vector<std::vector<double>> {}
                                             : render(*plugin, { quiet, quiet, sideSignal, sideSignal }, doublePrecision);
                };
                const auto ducked = withSideChain(true, loud);
                const auto free = withSideChain(false, loud);
                const auto freeSilentSide = withSideChain(false, testkit::silence(length));
                ASSERT_EQ(ducked.size(), 4u);
                ASSERT_EQ(free.size(), 4u);
                ASSERT_EQ(freeSilentSide.size(), 4u);

                for (size_t ch = 0; ch < 2; ++ch)
                {
                    const double duckingDb = tailDb(free[ch]) - tailDb(ducked[ch]);
                    EXPECT_NEAR(duckingDb, expectedDb, 0.5) << "channel " << ch;
                    const double unaffected = doublePrecision ? worstDifference(free[ch], freeSilentSide[ch])
                                                              : worstFloatSteps(free[ch], freeSilentSide[ch]);
                    std::cout << module.name << " " << describe(layout) << (doublePrecision ? " double" : " float")
                              << " channel " << ch << ": ducked " << duckingDb << " dB, effect alone " << expectedDb
                              << " dB; side chain off, loud against silent side chain differ by " << unaffected
                              << (doublePrecision ? "" : " float steps") << std::endl;
                    // In double the renders are equal to the bit. In float each instance adds its own
                    // dither (from its own random seed) of up to 0.91 of the output's last step before
                    // rounding, so two instances' outputs can land up to two steps apart.
                    if (doublePrecision)
                        EXPECT_EQ(unaffected, 0.0) << "channel " << ch;
                    else
                        EXPECT_LE(unaffected, 2.0) << "channel " << ch;
                }
            }
        }
    }
}

// With the side-chain bus disabled and "sidechain" on, the detector hears silence: the module
// sounds as its effect alone does with a silent side chain, and a loud main signal is not
// reduced. With a mono main input and a stereo output the host's second channel (the right
// output) arrives full of noise; the detector must not hear it either.
TEST(ChargeGlueModule, DisabledSideChainBusDucksNothing)
{
    const auto noise = testkit::whiteNoise(length, 0.9, 5);
    for (const auto& module : modules)
    {
        for (const auto& in : { stereo, mono })
        {
            const auto layout = layoutOf(in, stereo, off);
            SCOPED_TRACE(juce::String(module.name) + ": " + describe(layout));
            for (const auto* main : { &quiet, &loud })
            {
                auto settings = module.compressing;
                settings.push_back({ "sidechain", 1.0f });
                auto plugin = prepared(module, layout, settings);
                ASSERT_NE(plugin, nullptr);
                EXPECT_EQ(plugin->instance().getTotalNumInputChannels(), in.size());
                // Channel 1 is the main input's right channel, or for a mono input the host's
                // second output channel, which it has not cleared.
                const auto out = render(*plugin, { *main, in == mono ? noise : *main });
                ASSERT_EQ(out.size(), 2u);

                const auto alone = effectAlone(module, settings, *main, testkit::silence(length));
                EXPECT_LT(worstDifference(out[0], alone), 1e-12);
                EXPECT_LT(effectAloneReductionDb(module, *main, testkit::silence(length), true), 1e-6);
            }
        }
    }
}
