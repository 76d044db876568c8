// The processor frame of the single-effect modules, driven in process with a probe effect that
// records what the frame hands it.

#include "ScratchEffectProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
// An identity effect for the frame to drive: each block call appends a Call with the channel
// pointers it was given, and each parameter push is appended to `pushes`. Nothing is ever cleared,
// so the tests count both lists across blocks.
struct ProbeEffect final : EffectBase
{
    // One entry per block call. The pointers are kept only to compare their addresses with the
    // host buffer's channels, and the first samples are kept to tell a copied channel from a
    // silent one.
    struct Call
    {
        // Only the first `numInputs` slots are filled: main left and right, then side-chain left
        // and right. The rest stay null.
        std::array<const void*, 4> inputs {};
        std::array<const void*, 2> outputs {};
        // -1 marks a block of no samples or a null channel, so it can never be mistaken for
        // silence (0) or a copy of block channel 0 (1).
        std::array<double, 4> firstInput {};
        int numSamples = 0;
    };
    // In call order. A 1300-sample block prepared at 512 leaves three entries here.
    std::vector<Call> calls;
    // Each (index, value) handed to setParameterValue, appended and never cleared. Three
    // parameters per block means six entries after two blocks.
    std::vector<std::pair<int, float>> pushes;

    // Shared by the float and double overrides, so both precisions record alike. `inputCount` is
    // `numInputs`, 2 or 4.
    template <typename Sample>
    void record(Sample** in, Sample** out, int n, int inputCount)
    {
        Call call;
        for (int k = 0; k < inputCount; ++k)
        {
            call.inputs[static_cast<size_t>(k)] = in[k];
            // Only the first sample is read, and only when there is one, so an empty block records
            // no sample read.
            call.firstInput[static_cast<size_t>(k)] = n > 0 && in[k] != nullptr ? static_cast<double>(in[k][0]) : -1.0;
        }
        // Two outputs are always taken, even for a mono host output. Where the frame supplies its
        // mono scratch, the second output points there.
        call.outputs = { out[0], out[1] };
        call.numSamples = n;
        calls.push_back(call);
        // Reads every input of a sample before writing its outputs, as a real effect does.
        for (int i = 0; i < n; ++i)
        {
            // Left goes to left and right to right unchanged, so the host's channel 0 still holds
            // its input afterwards, which the mapping test checks at sample 63.
            const Sample l = in[0][i], r = in[1][i];
            out[0][i] = l;
            out[1][i] = r;
        }
    }

    // Set by ProbeProcessor's constructor to match how many input pointers the frame passes: 4
    // when the module has a side chain, else 2.
    int numInputs = 2;
    void processFloatBlock(float** in, float** out, int n) override { record(in, out, n, numInputs); }
    void processDoubleBlock(double** in, double** out, int n) override { record(in, out, n, numInputs); }
    float getParameterValue(int) override { return 0.0f; }
    // Records instead of storing; getParameterValue always answers 0 whatever was pushed.
    void setParameterValue(int index, float value) override { pushes.emplace_back(index, value); }
    void copyParameterUnit(int, char* dest) override { dest[0] = 0; }
    void copyParameterName(int, char* dest) override { dest[0] = 0; }
    void formatParameterValue(int, char* dest) override { dest[0] = 0; }
};

// Both share the root tag "ProbeState" that the state test expects. The identity with `true` is
// the one a side-chain ProbeProcessor uses, and that processor gets a second input bus.
const SingleEffectProcessor::Identity plainIdentity { "Probe", "ProbeState", false };
const SingleEffectProcessor::Identity sideChainIdentity { "Probe SC", "ProbeState", true };

// Three parameters, pushed as indices 0, 1 and 2 in this order. Their defaults of 0.25, 0.75 and
// 0.5 are the values that non-finite inputs are expected to fall back to.
const std::vector<EffectParameter>& probeTable()
{
    static const std::vector<EffectParameter> table {
        { "first", "First", 0.25f, "FIRST", quorvel::formatPercent },
        { "second", "Second", 0.75f, "SECOND", quorvel::formatPercent },
        { "third", "Third", 0.5f, "THIRD", quorvel::formatPercent },
    };
    return table;
}

// The frame under test around a ProbeEffect. createEditor returns null, so no editor is ever
// built.
class ProbeProcessor : public ScratchEffectProcessor
{
public:
    explicit ProbeProcessor(bool sideChain)
        : ScratchEffectProcessor(sideChain ? sideChainIdentity : plainIdentity, probeTable(),
                                 std::make_unique<ProbeEffect>(), {})
    {
        // Must agree with the identity's side-chain flag: with a side chain the frame hands over
        // four input pointers, and record reads that many.
        probe().numInputs = sideChain ? 4 : 2;
    }
    // The cast holds because the constructor gave the frame a ProbeEffect.
    ProbeEffect& probe() { return static_cast<ProbeEffect&>(*effect); }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

using Set = juce::AudioChannelSet;

// An empty `side` adds no second bus at all. A disabled set still adds the bus, switched off,
// which is how a side-chain module with its side chain off is described.
juce::AudioProcessor::BusesLayout layoutOf(Set in, Set out, std::optional<Set> side)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    if (side)
        layout.inputBuses.add(*side);
    layout.outputBuses.add(out);
    return layout;
}

// Where a pointer the effect received points.
enum Source
{
    // The first four values equal block channel indices, and `check` compares them directly with
    // blockIndex's result, so they must stay first and in order.
    block0,
    block1,
    block2,
    block3,
    copyOfBlock0,  // a scratch channel holding block channel 0
    silence,       // a scratch channel of zeros
    monoScratch,   // the scratch that takes a mono output's right channel
};

// Indexed by the enum value, so the names must follow the enum's order.
const char* describe(Source s)
{
    static const char* names[] = { "block 0", "block 1", "block 2", "block 3", "copy of block 0", "silence", "mono scratch" };
    return names[s];
}
} // namespace

// Block channel `ch` is filled with ch + 1, so a copy of block channel 0 reads 1.0 and silence
// reads 0.0. For example, mono in, stereo out, stereo side makes a 3-channel block: the side chain
// lands on block channels 1 and 2.
TEST(FrameProcessor, ChannelMappingOverEveryLayout)
{
    const auto mono = Set::mono(), stereo = Set::stereo(), off = Set::disabled();
    struct Case
    {
        Set in, out;
        std::optional<Set> side;  // none: a module without side chain
        // `sideChain` is read only when `side` is set; elsewhere it stays value-initialised.
        std::array<Source, 2> inputs, outputs, sideChain;
    };
    const Case cases[] = {
        { stereo, stereo, std::nullopt, { block0, block1 }, { block0, block1 }, {} },
        { mono, stereo, std::nullopt, { block0, copyOfBlock0 }, { block0, block1 }, {} },
        { mono, mono, std::nullopt, { block0, copyOfBlock0 }, { block0, monoScratch }, {} },
        { stereo, stereo, off, { block0, block1 }, { block0, block1 }, { silence, silence } },
        { stereo, stereo, stereo, { block0, block1 }, { block0, block1 }, { block2, block3 } },
        { stereo, stereo, mono, { block0, block1 }, { block0, block1 }, { block2, block2 } },
        // With the side chain off the detector hears silence, never the output channel the host
        // left its own contents in.
        { mono, stereo, off, { block0, copyOfBlock0 }, { block0, block1 }, { silence, silence } },
        { mono, stereo, stereo, { block0, copyOfBlock0 }, { block0, block1 }, { block1, block2 } },
        { mono, mono, off, { block0, copyOfBlock0 }, { block0, monoScratch }, { silence, silence } },
        { mono, mono, mono, { block0, copyOfBlock0 }, { block0, monoScratch }, { block1, block1 } },
    };

    for (const auto& c : cases)
    {
        const bool withSide = c.side.has_value();
        const auto name = c.in.getDescription() + " -> " + c.out.getDescription() +
                          (withSide ? ", side chain " + c.side->getDescription() : juce::String());
        ProbeProcessor processor(withSide);
        ASSERT_TRUE(processor.setBusesLayout(layoutOf(c.in, c.out, c.side))) << name;
        // Prepared at the block's own size of 64, so the whole block goes to the effect in one
        // call.
        processor.prepareToPlay(48000.0, 64);

        // The host buffer holds as many channels as the larger of the total inputs, side chain
        // included, and the outputs.
        const int channels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, 64);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), static_cast<float>(ch + 1), 64);
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);

        const auto& calls = processor.probe().calls;
        ASSERT_EQ(calls.size(), 1u) << name;
        const auto& call = calls[0];
        EXPECT_EQ(call.numSamples, 64) << name;

        // Finds a pointer among the block's channels by address; -1 means it points into the
        // frame's own scratch.
        auto blockIndex = [&](const void* p) {
            for (int ch = 0; ch < channels; ++ch)
                if (p == buffer.getReadPointer(ch))
                    return ch;
            return -1;
        };
        // Block sources are matched by address. Scratch sources must be non-null and outside the
        // block, and their contents are checked only for the copy and the silence. Outputs pass
        // 0.0, which no case compares.
        auto check = [&](const void* p, double firstValue, Source want, const char* role) {
            if (want <= block3)
            {
                EXPECT_EQ(blockIndex(p), static_cast<int>(want)) << name << ": " << role << " should be " << describe(want);
                return;
            }
            EXPECT_NE(p, nullptr) << name << ": " << role;
            EXPECT_EQ(blockIndex(p), -1) << name << ": " << role << " should be " << describe(want);
            if (want == copyOfBlock0 || want == silence)
            {
                EXPECT_EQ(firstValue, want == silence ? 0.0 : 1.0) << name << ": " << role;
            }
        };
        check(call.inputs[0], call.firstInput[0], c.inputs[0], "input L");
        check(call.inputs[1], call.firstInput[1], c.inputs[1], "input R");
        check(call.outputs[0], 0.0, c.outputs[0], "output L");
        check(call.outputs[1], 0.0, c.outputs[1], "output R");
        // A mono output leaves the effect's right output with nowhere in the block, and the right
        // input copy takes it. Reading before writing in record keeps that aliasing harmless.
        if (c.outputs[1] == monoScratch)
        {
            EXPECT_EQ(call.outputs[1], call.inputs[1]) << name << ": the mono scratch serves both";
        }
        if (withSide)
        {
            check(call.inputs[2], call.firstInput[2], c.sideChain[0], "side chain L");
            check(call.inputs[3], call.firstInput[3], c.sideChain[1], "side chain R");
            // Both silent side channels must be separate buffers, so a write through one can never
            // reach the other.
            if (c.sideChain[0] == silence)
            {
                EXPECT_NE(call.inputs[2], call.inputs[3]) << name << ": two silent channels";
            }
        }
        // The host's channel 0 went through the (identity) probe unchanged.
        EXPECT_EQ(buffer.getSample(0, 63), 1.0f) << name;
    }
}

// The free function decides for any layout. The second argument says whether the module has a
// side-chain bus, so a side bus offered to a module without one is refused.
TEST(FrameProcessor, AcceptedAndRefusedLayouts)
{
    const auto mono = Set::mono(), stereo = Set::stereo(), off = Set::disabled();
    struct Case
    {
        Set in, out;
        std::optional<Set> side;
        bool sideChainModule, accepted;
    };
    const Case cases[] = {
        { stereo, stereo, std::nullopt, false, true },  { mono, stereo, std::nullopt, false, true },
        { mono, mono, std::nullopt, false, true },      { stereo, mono, std::nullopt, false, false },
        { off, stereo, std::nullopt, false, false },    { stereo, off, std::nullopt, false, false },
        { Set::createLCR(), Set::createLCR(), std::nullopt, false, false },
        { stereo, stereo, off, true, true },            { stereo, stereo, mono, true, true },
        { mono, stereo, stereo, true, true },           { stereo, stereo, Set::createLCR(), true, false },
        { off, stereo, stereo, true, false },           { stereo, stereo, std::nullopt, true, true },
        // A side-chain bus offered to a module that has none.
        { stereo, stereo, stereo, false, false },
    };
    for (const auto& c : cases)
    {
        ProbeProcessor processor(c.sideChainModule);
        EXPECT_EQ(isMonoOrStereoLayout(layoutOf(c.in, c.out, c.side), c.sideChainModule), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription()
            << (c.side ? ", side " + c.side->getDescription() : juce::String()) << (c.sideChainModule ? " (SC module)" : "");
        // The framework's own check also needs the processor's bus count.
        if (c.side.has_value() == c.sideChainModule)
        {
            // Run only where the layout's bus count matches the processor's, so the case of a
            // side-chain module given no side bus is checked by the free function alone.
            EXPECT_EQ(processor.checkBusesLayoutSupported(layoutOf(c.in, c.out, c.side)), c.accepted);
        }
    }
}

// Parameters reach the effect on every block, even one of no samples, and the effect is still
// called, with n = 0.
TEST(FrameProcessor, EveryParameterPushedEachBlockEvenAnEmptyOne)
{
    ProbeProcessor processor(false);
    processor.prepareToPlay(48000.0, 32);
    // The range is 0 to 1, so the normalised 0.125 is also the value pushed.
    processor.parameters.getParameter("second")->setValueNotifyingHost(0.125f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<double> empty(2, 0);
    processor.processBlock(empty, midi);
    auto& probe = processor.probe();
    const std::vector<std::pair<int, float>> once { { 0, 0.25f }, { 1, 0.125f }, { 2, 0.5f } };
    EXPECT_EQ(probe.pushes, once);
    ASSERT_EQ(probe.calls.size(), 1u);
    EXPECT_EQ(probe.calls[0].numSamples, 0);

    // Unchanged values are pushed again on the next block.
    juce::AudioBuffer<double> block(2, 32);
    block.clear();
    processor.processBlock(block, midi);
    // Three more pushes, one per parameter, though none changed since the last block.
    EXPECT_EQ(probe.pushes.size(), 6u);
}

TEST(FrameProcessor, NonFiniteParameterValuesReachTheEffectAsDefaults)
{
    ProbeProcessor processor(false);
    processor.prepareToPlay(48000.0, 32);
    // Stored straight into the raw values, bypassing the parameters' own range handling. NaN on
    // index 0 must arrive as its default 0.25, infinity on index 1 as 0.75, and the finite 0.0625
    // as it is.
    processor.parameters.getRawParameterValue("first")->store(std::numeric_limits<float>::quiet_NaN());
    processor.parameters.getRawParameterValue("second")->store(std::numeric_limits<float>::infinity());
    processor.parameters.getRawParameterValue("third")->store(0.0625f);

    juce::AudioBuffer<float> block(2, 32);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
    const std::vector<std::pair<int, float>> pushed { { 0, 0.25f }, { 1, 0.75f }, { 2, 0.0625f } };
    EXPECT_EQ(processor.probe().pushes, pushed);
}

// With 512 prepared, 1300 samples are split as 512 + 512 + 276, each piece handed over in place at
// its offset in the block.
TEST(FrameProcessor, LongBlocksGoInPiecesOfThePreparedSize)
{
    ProbeProcessor processor(true);
    // A side-chain module with the side bus off and mono in and out: each call needs the mono
    // copy, the mono scratch and the silent side chain.
    ASSERT_TRUE(processor.setBusesLayout(layoutOf(Set::mono(), Set::mono(), Set::disabled())));
    processor.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> block(1, 1300);
    for (int i = 0; i < 1300; ++i)
        block.setSample(0, i, static_cast<float>(i));
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);

    const auto& calls = processor.probe().calls;
    ASSERT_EQ(calls.size(), 3u);
    const int lengths[] = { 512, 512, 276 };
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(calls[k].numSamples, lengths[k]);
        // The main input is the host's own memory at offset 512·k, not a copy.
        EXPECT_EQ(calls[k].inputs[0], block.getReadPointer(0, 512 * static_cast<int>(k)));
        // The mono copy of this piece, not of the block's start.
        EXPECT_EQ(calls[k].firstInput[1], 512.0 * static_cast<double>(k));
        // The disabled side chain reads as silence in every piece.
        EXPECT_EQ(calls[k].firstInput[2], 0.0);
    }
    // Preparing sets this value, and a longer block leaves it unchanged.
    EXPECT_EQ(processor.getPreparedBlockSize(), 512);
}

TEST(FrameProcessor, ScratchFollowsPrepareAndRelease)
{
    ProbeProcessor processor(true);
    ASSERT_TRUE(processor.setBusesLayout(layoutOf(Set::mono(), Set::mono(), Set::disabled())));
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(1, 64);
    block.clear();

    // Not prepared: a block that needs scratch passes through untouched.
    processor.processBlock(block, midi);
    // Unprepared, the frame has no scratch to map into, so the effect is never called.
    EXPECT_TRUE(processor.probe().calls.empty());

    processor.prepareToPlay(44100.0, 64);
    processor.releaseResources();
    // Releasing drops the prepared size to 0, and the next block is again passed over.
    EXPECT_EQ(processor.getPreparedBlockSize(), 0);
    processor.processBlock(block, midi);
    EXPECT_TRUE(processor.probe().calls.empty());

    // Re-preparing at a larger size must resize the scratch, so 2048 samples go to the effect in a
    // single call.
    processor.prepareToPlay(44100.0, 2048);
    juce::AudioBuffer<float> large(1, 2048);
    large.clear();
    processor.processBlock(large, midi);
    ASSERT_EQ(processor.probe().calls.size(), 1u);
    EXPECT_EQ(processor.probe().calls[0].numSamples, 2048);
    EXPECT_EQ(processor.probe().calls[0].firstInput[2], 0.0);
}

TEST(FrameProcessor, IdentityAndStandardOverrides)
{
    ProbeProcessor processor(false);
    EXPECT_EQ(processor.getName(), "Probe");
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Any program index gives "Default".
    EXPECT_EQ(processor.getProgramName(5), "Default");
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_TRUE(processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBusCount(true), 1);

    ProbeProcessor withSide(true);
    ASSERT_EQ(withSide.getBusCount(true), 2);
    // The side-chain bus starts disabled and is stereo by default.
    EXPECT_EQ(withSide.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_FALSE(withSide.getBus(true, 1)->isEnabled());
    EXPECT_EQ(withSide.getBus(true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ(withSide.getMeterValue(), 0.0);
}

TEST(FrameProcessor, StateKeepsTheTreeAndRefusesWhatIsNotItsOwn)
{
    ProbeProcessor processor(false);
    auto& second = *processor.parameters.getParameter("second");
    second.setValueNotifyingHost(0.3f);
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "ProbeState");
    // One child per parameter in the tree.
    EXPECT_EQ(xml->getNumChildElements(), 3);

    auto chunkOf = [](const juce::String& text) {
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(text), chunk);
        return chunk;
    };
    second.setValueNotifyingHost(0.9f);
    // Refused in turn: a foreign root tag, bytes that are no chunk, a chunk cut in half, and
    // nothing at all. Each must leave 0.9 in place.
    const juce::MemoryBlock refused[] = {
        chunkOf("<OtherModule><PARAM id=\"second\" value=\"0.1\"/></OtherModule>"),
        juce::MemoryBlock("garbage that is no chunk", 24),
        juce::MemoryBlock(saved.getData(), saved.getSize() / 2),
        juce::MemoryBlock(),
    };
    for (const auto& chunk : refused)
    {
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        EXPECT_FLOAT_EQ(second.getValue(), 0.9f);
    }

    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_FLOAT_EQ(second.getValue(), 0.3f);

    // Values that are no number take the default; a number out of range is clamped; unknown IDs
    // change nothing.
    const auto odd = chunkOf("<ProbeState><PARAM id=\"first\" value=\"nan\"/><PARAM id=\"second\" value=\"-1e30\"/>"
                             "<PARAM id=\"third\" value=\"inf\"/><PARAM id=\"fourth\" value=\"0.5\"/></ProbeState>");
    // With defaults 0.25 and 0.5, "nan" on first and "inf" on third give 0.25 and 0.5. -1e30 on
    // second clamps to 0, and "fourth" matches no parameter and is ignored.
    processor.setStateInformation(odd.getData(), static_cast<int>(odd.getSize()));
    EXPECT_FLOAT_EQ(processor.parameters.getParameter("first")->getValue(), 0.25f);
    EXPECT_FLOAT_EQ(second.getValue(), 0.0f);
    EXPECT_FLOAT_EQ(processor.parameters.getParameter("third")->getValue(), 0.5f);
    for (const char* id : { "first", "second", "third" })
        EXPECT_TRUE(std::isfinite(processor.parameters.getRawParameterValue(id)->load())) << id;
}
