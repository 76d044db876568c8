// Every built module as the strictest hosts treat it: loaded from its bundle through the
// framework's VST3 hosting and driven at every rate and block size, with hostile audio, hostile
// automation and hostile state, two instances side by side.

#include "HostedSuite.h"

#include "Signals.h"

#include <cmath>
#include <limits>
#include <random>

namespace modulesuite
{
namespace
{
class ModuleSuite : public ::testing::TestWithParam<ModuleRow>
{
};

std::string rowName(const ::testing::TestParamInfo<ModuleRow>& info)
{
    return juce::String(info.param.productName).removeCharacters(" ").toStdString();
}

Channels stereoNoise(int length, double peak, std::uint32_t seed)
{
    return { testkit::whiteNoise(length, peak, seed), testkit::whiteNoise(length, peak, seed + 1) };
}

// A smooth pulse (a 48-sample Hann window) at `at`: its energy lies far below the corners of
// every module's filters, where their delay is flat, so its peak comes out after exactly the
// module's delay.
Channels pulseAt(int length, int at)
{
    Channels signal(2, std::vector<double>(static_cast<size_t>(length), 0.0));
    for (int i = 0; i <= 48; ++i)
        signal[0][static_cast<size_t>(at - 24 + i)] = signal[1][static_cast<size_t>(at - 24 + i)] =
            0.25 * (1.0 - std::cos(2.0 * M_PI * i / 48.0));
    return signal;
}

const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
const int blockSizes[] = { 1, 7, 64, 512, 4096 };
} // namespace

// At every rate: the latency the host reads is the delay a pulse measures, with the module
// processing and bypassed by the host, and the same input gives the same output in every
// partition: fixed block sizes prepared as the maximum, random sizes up to the prepared maximum.
TEST_P(ModuleSuite, LatencyAndBlockPartitionsAtEveryRate)
{
    const auto& row = GetParam();
    // Three 4096-sample blocks: long enough for the largest block size to come round twice.
    const int length = 3 * 4096;
    const auto input = stereoNoise(length, 0.5, 11);
    std::mt19937 generator(5);
    // Every run on a fresh instance: some effects keep their envelopes through a new prepare.
    auto run = [&](double rate, int preparedSize, const std::function<int(int)>& nextBlock) {
        auto plugin = load(row, rate, preparedSize);
        plugin->prepare(rate, preparedSize);
        return renderPartitioned(*plugin, input, nextBlock);
    };
    auto fixed = [](int size) { return [size](int) { return size; }; };

    auto probe = load(row);
    ASSERT_NE(probe, nullptr);
    for (const auto& [id, value] : row.latencyProbeSettings)
        ASSERT_TRUE(probe->setParameter(id, value)) << id;

    for (const double rate : rates)
    {
        SCOPED_TRACE(juce::String(rate) + " Hz");
        probe->prepare(rate, 512);
        const auto pulse = renderInBlocks(*probe, pulseAt(4096, 300), 512);
        EXPECT_EQ(peakIndex(pulse) - 300, probe->latencySamples());

        // Bypassed by the host, the module keeps the delay the host compensates for.
        auto* hostBypass = probe->instance().getBypassParameter();
        ASSERT_NE(hostBypass, nullptr);
        hostBypass->setValueNotifyingHost(1.0f);
        const auto bypassedPulse = renderInBlocks(*probe, pulseAt(4096, 300), 512);
        EXPECT_EQ(peakIndex(bypassedPulse) - 300, probe->latencySamples()) << "bypassed by the host";
        hostBypass->setValueNotifyingHost(0.0f);

        const auto reference = run(rate, 512, fixed(512));
        ASSERT_TRUE(allFinite(reference));
        EXPECT_GT(peakOf(reference), 0.01);

        for (const int blockSize : blockSizes)
            EXPECT_LE(largestDifference(run(rate, blockSize, fixed(blockSize)), reference), row.partitionTolerance)
                << blockSize << "-sample blocks";

        std::uniform_int_distribution<int> size(1, 4096), smallSize(1, 40);
        const auto random = run(rate, 4096, [&](int) {
            return generator() % 2 == 0 ? size(generator) : smallSize(generator);
        });
        EXPECT_LE(largestDifference(random, reference), row.partitionTolerance) << "random partition";

        // Not here: a host block longer than the prepared maximum. The framework's VST3 client
        // copies every host block into scratch buffers sized by the host's setupProcessing
        // before the module sees it, so such a block overflows the client's heap buffers
        // (found by this suite under valgrind); the processors' own long-block handling is
        // tested in process.
    }
}

// One block of garbage from the host, in either precision: afterwards the output is finite
// and, once the module's memory has passed, the same as that of a run that saw silence there
// instead. A host that processes in double precision can also hand over huge finite samples,
// far beyond anything a float holds: a gain or a filter's own gain can carry them past the
// largest double inside the module, and an envelope would take thousands of decibels from
// them. The largest float, the loudest sample a float host can send, is still sound.
TEST_P(ModuleSuite, InputBurstsLeaveNoTrace)
{
    const auto& row = GetParam();
    const double rate = 48000.0;
    const int before = 24000, burst = 512;
    const int after = static_cast<int>(row.memorySeconds * rate) + 24000;
    const auto noise = stereoNoise(before + burst + after, 0.25, 21);
    auto silenced = noise;
    for (auto& channel : silenced)
        std::fill(channel.begin() + before, channel.begin() + before + burst, 0.0);

    struct Burst
    {
        const char* name;
        double value;
        bool doubleOnly;  // beyond the largest float: no float holds it
    };
    const double largest = std::numeric_limits<double>::max();
    const Burst bursts[] = {
        { "NaN", std::numeric_limits<double>::quiet_NaN(), false },
        { "+inf", std::numeric_limits<double>::infinity(), false },
        { "-inf", -std::numeric_limits<double>::infinity(), false },
        { "denormal", 1e-40, false },
        { "1e30", 1e30, false },
        { "-1e30", -1e30, false },
        { "largest float", static_cast<double>(std::numeric_limits<float>::max()), false },
        { "1e300", 1e300, true },
        { "-1e300", -1e300, true },
        { "largest double", largest, true },
        { "half the largest double", largest / 2.0, true },
    };
    const auto memoryEnd = static_cast<size_t>(before + burst) + static_cast<size_t>(row.memorySeconds * rate);
    for (const bool doublePrecision : { false, true })
    {
        SCOPED_TRACE(doublePrecision ? "double precision" : "single precision");
        // Every run on a fresh instance: some effects keep their envelopes through a new prepare.
        auto run = [&](const Channels& input) {
            auto plugin = load(row);
            plugin->prepare(rate, 512, doublePrecision);
            return renderInBlocks(*plugin, input, 512, doublePrecision);
        };
        const auto reference = run(silenced);
        for (const auto& b : bursts)
        {
            if (b.doubleOnly && ! doublePrecision)
                continue;
            SCOPED_TRACE(b.name);
            auto hostile = noise;
            for (auto& channel : hostile)
                for (int i = 0; i < burst; ++i)
                    channel[static_cast<size_t>(before + i)] = (i % 2 == 0 ? b.value : -b.value * 0.5);
            const auto output = run(hostile);
            EXPECT_TRUE(allFinite(output));
            EXPECT_LE(largestDifference(output, reference, memoryEnd), row.burstTolerance);
        }
    }
}

// Every parameter, the host bypass included, set to a random value (the ends of its range as
// often as not) every block of ten seconds of noise: finite and bounded, and quiet afterwards.
TEST_P(ModuleSuite, ParameterThrash)
{
    const auto& row = GetParam();
    const double rate = 48000.0;
    auto plugin = load(row);
    ASSERT_NE(plugin, nullptr);
    plugin->prepare(rate, 512);
    const auto& parameters = plugin->instance().getParameters();

    std::mt19937 generator(7);
    std::uniform_real_distribution<float> anywhere(0.0f, 1.0f);
    auto randomValue = [&] {
        const auto pick = generator() % 4;
        return pick == 0 ? 0.0f : pick == 1 ? 1.0f : anywhere(generator);
    };
    const int length = static_cast<int>(10.0 * rate);
    const auto noise = stereoNoise(length, 0.5, 31);
    const auto output = renderPartitioned(*plugin, noise, [&](int) {
        for (auto* p : parameters)
            p->setValue(randomValue());
        return 512;
    });
    EXPECT_TRUE(allFinite(output));
    EXPECT_LE(peakOf(output), row.thrashPeak);

    // Back at the defaults, silence in gives silence out: nothing ran away.
    for (auto* p : parameters)
        p->setValue(p->getDefaultValue());
    const auto settled = renderInBlocks(*plugin, Channels(2, std::vector<double>(static_cast<size_t>(rate * row.memorySeconds) + 4800, 0.0)), 512);
    std::vector<std::vector<double>> tail;
    for (const auto& channel : settled)
        tail.emplace_back(channel.end() - 4800, channel.end());
    EXPECT_LT(peakOf(tail), 1e-6);

    // Host automation that is not a number at all.
    for (auto* p : parameters)
        p->setValue(std::numeric_limits<float>::quiet_NaN());
    const auto afterNan = renderInBlocks(*plugin, stereoNoise(24000, 0.5, 41), 512);
    EXPECT_TRUE(allFinite(afterNan));
}

// Hostile chunks: a refused chunk changes no value, a non-finite value takes the default, and
// the module keeps making finite sound whatever it was handed.
TEST_P(ModuleSuite, StateFuzz)
{
    const auto& row = GetParam();
    auto source = load(row);
    ASSERT_NE(source, nullptr);
    const auto ids = source->parameterIds();
    ASSERT_GT(ids.size(), 0);
    const int own = ids.size();

    // Random settings, saved and restored into a fresh instance, which saves the same chunk;
    // the fresh instance is then handed the hostile chunks.
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> anywhere(0.0f, 1.0f);
    for (const auto& id : ids)
        if (id != "learn")
            source->setParameter(id, anywhere(generator));
    const auto saved = componentState(*source);
    auto plugin = load(row);
    ASSERT_NE(plugin, nullptr);
    plugin->prepare(48000.0, 512);
    setComponentState(*plugin, saved);
    EXPECT_EQ(componentState(*plugin), saved);
    auto& parameters = plugin->instance().getParameters();
    // Choices and switches hold the nearest step of what was set.
    const auto settings = parameterValues(*plugin);
    for (int i = 0; i < own; ++i)
        EXPECT_NEAR(settings[static_cast<size_t>(i)], source->parameterValue(ids[i]), 0.5f) << ids[i];

    auto xmlWith = [&](const std::function<void(juce::XmlElement&)>& edit) {
        auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        edit(*xml);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
        return chunk;
    };
    auto randomBytes = [&](size_t size) {
        juce::MemoryBlock bytes(size);
        for (size_t i = 0; i < size; ++i)
            static_cast<char*>(bytes.getData())[i] = static_cast<char>(generator());
        return bytes;
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock chunk;
    } refused[] = {
        { "empty", {} },
        { "truncated", juce::MemoryBlock(saved.getData(), saved.getSize() / 2) },
        { "random bytes", randomBytes(1000) },
        { "10 MB of random bytes", randomBytes(10 * 1024 * 1024) },
        { "another module's tag", xmlWith([&](juce::XmlElement& x) { x.setTagName(row.otherStateTag); }) },
        { "no XML header", juce::MemoryBlock("<QuorvelMaster/>", 16) },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        setComponentState(*plugin, c.chunk);
        EXPECT_EQ(parameterValues(*plugin), settings);
    }

    // Accepted chunks with damaged values: each parameter in turn.
    for (int i = 0; i < own; ++i)
    {
        const auto id = ids[i];
        if (id == "learn")
            continue;  // a restored learn value is never a click; see the processor's tests
        const float defaultValue = parameters[i]->getDefaultValue();
        const struct
        {
            const char* text;
            float expected;
        } values[] = { { "nan", defaultValue }, { "inf", defaultValue }, { "-inf", defaultValue },
                       { "", defaultValue }, { "-1e30", 0.0f }, { "1e30", 1.0f } };
        for (const auto& v : values)
        {
            SCOPED_TRACE(id + " = \"" + v.text + "\"");
            setComponentState(*plugin, xmlWith([&](juce::XmlElement& x) {
                for (auto* e : x.getChildIterator())
                    if (e->getStringAttribute("id") == id)
                        e->setAttribute("value", v.text);
            }));
            EXPECT_EQ(parameters[i]->getValue(), v.expected);
            // Every other value is the chunk's.
            for (int j = 0; j < own; ++j)
            {
                if (j != i)
                {
                    ASSERT_NEAR(parameters[j]->getValue(), settings[static_cast<size_t>(j)], 1e-6) << ids[j];
                }
            }
        }
    }

    // Unknown IDs and a 10 MB element of junk beside the parameters: the known values apply.
    setComponentState(*plugin, xmlWith([&](juce::XmlElement& x) {
        auto* unknown = x.createNewChildElement("PARAM");
        unknown->setAttribute("id", "no_such_parameter");
        unknown->setAttribute("value", "nan");
        x.createNewChildElement("JUNK")->setAttribute("data", juce::String::repeatedString("x", 10 * 1024 * 1024));
    }));
    for (int i = 0; i < own; ++i)
        EXPECT_NEAR(parameters[i]->getValue(), settings[static_cast<size_t>(i)], 1e-6) << ids[i];

    const auto output = renderInBlocks(*plugin, stereoNoise(24000, 0.5, 51), 512);
    EXPECT_TRUE(allFinite(output));
    EXPECT_GT(peakOf(output), 1e-3);
}

// Two instances in one process: what one is set to and what it processed never reaches the
// other (nothing static is shared by mistake).
TEST_P(ModuleSuite, SecondInstanceKeepsItsOwnState)
{
    const auto& row = GetParam();
    auto first = load(row), second = load(row), alone = load(row);
    ASSERT_TRUE(first != nullptr && second != nullptr && alone != nullptr);
    for (auto* p : { first.get(), second.get(), alone.get() })
        p->prepare(48000.0, 512);

    const auto defaults = parameterValues(*second);
    std::mt19937 generator(9);
    std::uniform_real_distribution<float> anywhere(0.0f, 1.0f);
    for (const auto& id : first->parameterIds())
        if (id != "learn")
            first->setParameter(id, anywhere(generator));
    EXPECT_EQ(parameterValues(*second), defaults);

    // Block by block, each block its own call from the host, the first instance's loud noise
    // between the second's quiet blocks; the third instance gets the quiet blocks alone.
    const auto loud = stereoNoise(48000, 0.9, 61), quiet = stereoNoise(48000, 0.1, 71);
    auto blockOf = [](const Channels& signal, int block) {
        Channels part(2);
        for (size_t c = 0; c < 2; ++c)
            part[c].assign(signal[c].begin() + block * 512, signal[c].begin() + (block + 1) * 512);
        return part;
    };
    Channels fromSecond(2), expected(2);
    for (int block = 0; block < 48000 / 512; ++block)
    {
        renderInBlocks(*first, blockOf(loud, block), 512);
        const auto b = renderInBlocks(*second, blockOf(quiet, block), 512);
        const auto c = renderInBlocks(*alone, blockOf(quiet, block), 512);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            fromSecond[ch].insert(fromSecond[ch].end(), b[ch].begin(), b[ch].end());
            expected[ch].insert(expected[ch].end(), c[ch].begin(), c[ch].end());
        }
    }
    EXPECT_LE(largestDifference(fromSecond, expected), row.partitionTolerance);
    EXPECT_EQ(parameterValues(*second), defaults);
}

// Every layout a module accepts processes; every other is refused.
TEST_P(ModuleSuite, AcceptedLayoutsProcessAndOthersAreRefused)
{
    using Set = juce::AudioChannelSet;
    const auto& row = GetParam();
    struct Case
    {
        Set in, out, sideChain;
        bool accepted;
    };
    std::vector<Case> cases {
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::stereo(), Set::disabled(), row.monoLayouts },
        { Set::mono(), Set::mono(), Set::disabled(), row.monoLayouts },
        { Set::stereo(), Set::mono(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), Set::disabled(), false },
        { Set::quadraphonic(), Set::stereo(), Set::disabled(), false },
    };
    if (row.sideChain)
        for (const auto& sideChain : { Set::mono(), Set::stereo(), Set::createLCR() })
            cases.push_back({ Set::stereo(), Set::stereo(), sideChain, sideChain.size() <= 2 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.in.getDescription() + " -> " + c.out.getDescription() + ", side chain " + c.sideChain.getDescription()).toStdString());
        auto plugin = load(row);
        ASSERT_NE(plugin, nullptr);
        auto& p = plugin->instance();
        ASSERT_EQ(p.getBusCount(true), row.sideChain ? 2 : 1);
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference(0) = c.in;
        layout.outputBuses.getReference(0) = c.out;
        if (row.sideChain)
            layout.inputBuses.getReference(1) = c.sideChain;
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted);
        if (! c.accepted)
            continue;
        ASSERT_TRUE(p.setBusesLayout(layout));
        plugin->prepare(48000.0, 512);
        const auto output = renderInBlocks(*plugin, stereoNoise(9600, 0.5, 81), 512);
        EXPECT_TRUE(allFinite(output));
        EXPECT_GT(peakOf(output), 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleSuite, ::testing::ValuesIn(builtModules()), rowName);
} // namespace modulesuite

namespace modulesuite
{
// A host loads different modules into one process, one after another and side by side. Each
// module carries its own copy of the framework: copies that bound to each other's symbols would
// run one module on another's objects (a restored chunk crashed this way once the first
// module's instance was gone).
TEST(ModulesInOneProcess, EveryModuleAfterAndBesideTheOthers)
{
    const auto& rows = builtModules();
    if (rows.size() < 2)
        GTEST_SKIP() << "only one module is built";

    auto exercise = [](host::HostedPlugin& plugin) {
        plugin.prepare(48000.0, 512);
        const auto chunk = componentState(plugin);
        // A damaged value beside good ones: the restore reads every text, the empty one too.
        auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
        ASSERT_NE(xml, nullptr);
        xml->getFirstChildElement()->setAttribute("value", "");
        juce::MemoryBlock damaged;
        juce::AudioProcessor::copyXmlToBinary(*xml, damaged);
        setComponentState(plugin, damaged);
        setComponentState(plugin, chunk);
        EXPECT_EQ(componentState(plugin), chunk) << plugin.description().name;
        const auto output = renderInBlocks(plugin, Channels(2, testkit::whiteNoise(9600, 0.5, 91)), 512);
        EXPECT_TRUE(allFinite(output)) << plugin.description().name;
        EXPECT_GT(peakOf(output), 1e-3) << plugin.description().name;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& row : rows)
        {
            auto plugin = load(row);
            ASSERT_NE(plugin, nullptr);
            exercise(*plugin);
        }

    std::vector<std::unique_ptr<host::HostedPlugin>> all;
    for (const auto& row : rows)
        all.push_back(load(row));
    for (auto& plugin : all)
        exercise(*plugin);
    all.erase(all.begin());
    for (auto& plugin : all)
        exercise(*plugin);
}
} // namespace modulesuite
