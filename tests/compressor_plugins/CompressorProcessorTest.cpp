// The charge and glue processors in process: their parameter tables, the meter the editors poll
// (cleared by prepare and reset in Charge, carried on in Glue), the side-chain fallback the host
// cannot see, and non-finite parameter values that must never reach the effect.

#include "CompressorFixture.h"

#include "QuorvelCharge.h"
#include "QuorvelGlue.h"

#include <limits>

using namespace compressortest;

namespace
{
struct Row
{
    const char* id;
    const char* name;
    float defaultValue;
    const char* caption;
    const char* defaultText;
};

// The tables as the modules publish them: ID, display name, default, knob caption and the
// knob's text at the default.
const Row chargeRows[] = {
    { "input", "Input", 0.5f, "INPUT", "0.0 dB" },
    { "compression", "Compression", 0.0f, "COMPRESS", "1.00" },
    { "attack", "Attack", 0.3667f, "ATTACK", "4.30" },
    { "release", "Release", 0.4444f, "RELEASE", "5.00" },
    { "saturation", "Saturation", 0.0f, "SAT", "1.00" },
    { "satmode", "Sat Mode", 0.0f, "SAT MODE", "Mild" },
    { "character", "Character", 0.0f, "CHARACTER", "1.00" },
    { "charmode", "Char Mode", 0.0f, "CHR MODE", "Fat" },
    { "detectorhp", "Detector HP", 0.0f, "DET HP", "Off" },
    { "stereomode", "Stereo Mode", 0.0f, "STEREO", "Link" },
    { "sidechain", "Sidechain", 0.0f, "SC", "Off" },
    { "scgain", "SC Gain", 0.5f, "SC GAIN", "0.0 dB" },
    { "mix", "Mix", 1.0f, "MIX", "100%" },
    { "output", "Output", 0.5f, "OUTPUT", "0.0 dB" },
};

const Row glueRows[] = {
    { "threshold", "Threshold", 0.5f, "THRESHOLD", "-20.0 dB" },
    { "ratio", "Ratio", 0.0f, "RATIO", "2:1" },
    { "attack", "Attack", 0.3f, "ATTACK", "0.24 ms" },
    { "release", "Release", 0.5f, "RELEASE", "0.40 s" },
    { "makeup", "Makeup", 0.0f, "MAKEUP", "0.0 dB" },
    { "range", "Range", 1.0f, "RANGE", "60 dB" },
    { "drywet", "Dry/Wet", 1.0f, "DRY/WET", "100%" },
    { "sidechain", "SideChn", 0.0f, "SC", "Off" },
    { "schpf", "SC HPF", 0.2f, "SC HPF", "38 Hz" },
    { "softclip", "SoftClip", 0.0f, "CLIP", "Off" },
};

template <size_t n>
void expectTable(ScratchEffectProcessor& p, const std::vector<EffectParameter>& table, const Row (&rows)[n],
                 EffectBase& freshEffect)
{
    const auto& parameters = p.getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(n));
    ASSERT_EQ(table.size(), n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& row = rows[i];
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(parameter, nullptr) << row.id;
        EXPECT_EQ(parameter->paramID, row.id);
        EXPECT_EQ(parameter->getVersionHint(), 1) << row.id;
        EXPECT_EQ(parameter->getName(64), row.name);
        EXPECT_EQ(parameter->range.start, 0.0f) << row.id;
        EXPECT_EQ(parameter->range.end, 1.0f) << row.id;
        EXPECT_EQ(parameter->range.interval, 0.0f) << row.id;
        EXPECT_EQ(parameter->range.skew, 1.0f) << row.id;
        EXPECT_EQ(parameter->convertFrom0to1(static_cast<juce::AudioProcessorParameter*>(parameter)->getDefaultValue()), row.defaultValue) << row.id;
        EXPECT_EQ(parameter->get(), row.defaultValue) << row.id;
        // The parameter's index is the effect's index, and every default is the effect's own.
        EXPECT_EQ(freshEffect.getParameterValue(static_cast<int>(i)), row.defaultValue) << row.id;
        EXPECT_STREQ(table[i].id, row.id);
        EXPECT_STREQ(table[i].caption, row.caption);
        EXPECT_EQ(table[i].formatter(static_cast<double>(row.defaultValue)), row.defaultText) << row.id;
    }
}
} // namespace

TEST(CompressorProcessor, IdentityBusesAndParameterTables)
{
    QuorvelChargeProcessor charge;
    QuorvelGlueProcessor glue;
    fx::QuorvelCharge::QuorvelCharge chargeEffect;
    fx::QuorvelGlue::QuorvelGlue glueEffect;
    expectTable(charge, charge.getParameterTable(), chargeRows, chargeEffect);
    expectTable(glue, glue.getParameterTable(), glueRows, glueEffect);

    for (ScratchEffectProcessor* p : { static_cast<ScratchEffectProcessor*>(&charge), static_cast<ScratchEffectProcessor*>(&glue) })
    {
        SCOPED_TRACE(p->getName());
        EXPECT_EQ(p->parameters.state.getType().toString(), p == &charge ? "QuorvelCharge" : "QuorvelGlue");
        ASSERT_EQ(p->getBusCount(true), 2);
        ASSERT_EQ(p->getBusCount(false), 1);
        EXPECT_EQ(p->getBus(true, 0)->getName(), "Input");
        EXPECT_EQ(p->getBus(true, 1)->getName(), "Sidechain");
        EXPECT_EQ(p->getBus(false, 0)->getName(), "Output");
        EXPECT_TRUE(p->getBus(true, 0)->isEnabled());
        EXPECT_FALSE(p->getBus(true, 1)->isEnabled());
        EXPECT_FALSE(p->getBus(true, 1)->isEnabledByDefault());
        EXPECT_EQ(p->getBus(true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
        p->prepareToPlay(48000.0, 256);
        EXPECT_EQ(p->getLatencySamples(), 0);
        EXPECT_EQ(p->getTailLengthSeconds(), 0.0);
        EXPECT_TRUE(p->hasEditor());
        p->releaseResources();
    }
    EXPECT_EQ(charge.getName(), "Quorvel Charge");
    EXPECT_EQ(glue.getName(), "Quorvel Glue");
}

// Charge's prepare and reset clear the effect, so the meter reads 0 at once; Glue's effect has
// no reset and its meter holds the last reduction through prepare, release and reset.
TEST(CompressorProcessor, MeterAfterPrepareAndReset)
{
    for (const auto& module : modules())
    {
        SCOPED_TRACE(module.name);
        const bool clears = module.clearsOnPrepare;
        auto p = module.make();
        applySettings(*p, module.compressing);
        EXPECT_EQ(p->getMeterValue(), 0.0);
        p->prepareToPlay(48000.0, 512);
        runTone(*p, { 1000.0, 0.9 }, 100, 512);
        const double reduction = p->getMeterValue();
        EXPECT_GT(reduction, 3.0);

        p->prepareToPlay(48000.0, 512);
        EXPECT_EQ(p->getMeterValue(), clears ? 0.0 : reduction);
        p->releaseResources();
        p->prepareToPlay(44100.0, 1024);
        EXPECT_EQ(p->getMeterValue(), clears ? 0.0 : reduction);

        runTone(*p, { 1000.0, 0.9, 44100.0 }, 100, 1024);
        const double again = p->getMeterValue();
        EXPECT_GT(again, 3.0);
        p->reset();
        EXPECT_EQ(p->getMeterValue(), clears ? 0.0 : again);
    }
}

// With a mono main input, a stereo output and the side-chain bus disabled, block channel 1 is
// the right output and can hold anything the host left there. With "sidechain" on, the detector
// must hear silence, not that leftover: the module sounds as its effect alone does when its side
// chain is silent.
TEST(CompressorProcessor, DisabledSideChainOnMonoInStereoOutIsSilent)
{
    const int blocks = 60, n = 512;
    for (const auto& module : modules())
    {
        SCOPED_TRACE(module.name);
        auto p = module.make();
        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
        layout.inputBuses.getReference(1) = juce::AudioChannelSet::disabled();
        ASSERT_TRUE(p->setBusesLayout(layout));
        applySettings(*p, module.compressing);
        setValue(p->parameters, "sidechain", 1.0f);
        p->prepareToPlay(48000.0, n);

        Tone quiet { 220.0, 0.01 };
        juce::Random random(7);
        std::vector<double> out, tone, noise;
        juce::AudioBuffer<double> buffer(2, n);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            quiet.fill(buffer, 0);
            quiet.position += n;
            for (int i = 0; i < n; ++i)
                buffer.setSample(1, i, 0.9 * (2.0 * random.nextDouble() - 1.0));
            tone.insert(tone.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
            noise.insert(noise.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
            p->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        }

        // The effect alone, both inputs the tone, with the given side chain.
        auto alone = [&](const std::vector<double>& side) {
            auto effect = module.makeEffect();
            effect->sampleRate = 48000.0f;
            for (int i = 0; i < p->getParameters().size(); ++i)
                effect->setParameterValue(i, p->getParameters()[i]->getValue());
            std::vector<double> left = tone, right = tone, sideLeft = side, sideRight = side;
            for (int start = 0; start < blocks * n; start += n)
            {
                double* in[4] = { left.data() + start, right.data() + start, sideLeft.data() + start, sideRight.data() + start };
                double* outs[2] = { left.data() + start, right.data() + start };
                effect->processDoubleBlock(in, outs, n);
            }
            return left;
        };
        const auto silentSide = alone(std::vector<double>(tone.size(), 0.0));
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(out[i]));
            worst = std::max(worst, std::fabs(out[i] - silentSide[i]));
        }
        EXPECT_LT(worst, 1e-12);

        // Had the detector heard the leftover, the tone would have been ducked deeply.
        const auto noisySide = alone(noise);
        auto tailDb = [](const std::vector<double>& x) {
            double sum = 0.0;
            for (size_t i = x.size() - 12000; i < x.size(); ++i)
                sum += x[i] * x[i];
            return 10.0 * std::log10(sum);
        };
        EXPECT_GT(tailDb(out) - tailDb(noisySide), 6.0);
    }
}

// A non-finite raw value, as a careless host or a damaged chunk can leave in a parameter, for
// one block: that block runs with the parameter's default, and afterwards the instance
// compresses exactly like one that never saw the value.
TEST(CompressorProcessor, NonFiniteParameterForOneBlockLeavesTheInstanceWorking)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        size_t module;
        const char* id;
    };
    const Case cases[] = { { 0, "compression" }, { 0, "input" },  { 0, "release" }, { 0, "scgain" },
                           { 1, "threshold" },   { 1, "range" },  { 1, "schpf" },   { 1, "release" },
                           { 1, "attack" },      { 1, "makeup" } };
    for (const auto& c : cases)
    {
        for (float bad : { nan, inf, -inf })
        {
            const auto& module = modules()[c.module];
            SCOPED_TRACE(juce::String(module.name) + " " + c.id + " " + juce::String(bad));
            auto hit = module.make();
            auto reference = module.make();
            for (auto* p : { hit.get(), reference.get() })
            {
                applySettings(*p, module.compressing);
                // Away from the default, so the block with the bad value runs differently.
                setValue(p->parameters, c.id, 0.8f);
                p->prepareToPlay(48000.0, 512);
            }
            std::vector<double> hitOut, referenceOut;
            auto* raw = hit->parameters.getRawParameterValue(c.id);
            const float good = raw->load();
            runTone(*hit, { 1000.0, 0.9 }, 400, 512, [&](int b, const juce::AudioBuffer<double>& buffer) {
                // The value is bad for block 20 only.
                raw->store(b == 19 ? bad : good);
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    hitOut.push_back(buffer.getSample(0, i));
            });
            runTone(*reference, { 1000.0, 0.9 }, 400, 512, [&](int, const juce::AudioBuffer<double>& buffer) {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    referenceOut.push_back(buffer.getSample(0, i));
            });
            for (double x : hitOut)
                ASSERT_TRUE(std::isfinite(x));
            EXPECT_TRUE(std::isfinite(hit->getMeterValue()));
            EXPECT_GT(hit->getMeterValue(), 3.0);
            // Four seconds on, envelopes and smoothing have forgotten the odd block (the slowest,
            // Glue's 0.4 s release, to e^-9 of the difference): the last half second reduces and
            // sounds as in the reference.
            EXPECT_NEAR(hit->getMeterValue(), reference->getMeterValue(), 0.01);
            auto tailRms = [](const std::vector<double>& x) {
                double sum = 0.0;
                for (size_t i = x.size() - 24000; i < x.size(); ++i)
                    sum += x[i] * x[i];
                return 10.0 * std::log10(sum / 24000.0);
            };
            EXPECT_NEAR(tailRms(hitOut), tailRms(referenceOut), 0.01);
        }
    }
}

// A saved chunk whose value texts are not numbers ("nan", "inf") restores the defaults for
// those parameters, and the glue instance that loaded it keeps compressing.
TEST(CompressorProcessor, ChunkWithNonFiniteValuesRestoresDefaults)
{
    QuorvelGlueProcessor glue;
    const char* xml = "<QuorvelGlue><PARAM id=\"threshold\" value=\"nan\"/><PARAM id=\"range\" value=\"inf\"/>"
                      "<PARAM id=\"ratio\" value=\"0.8\"/></QuorvelGlue>";
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), chunk);
    glue.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_EQ(glue.parameters.getRawParameterValue("threshold")->load(), 0.5f);
    EXPECT_EQ(glue.parameters.getRawParameterValue("range")->load(), 1.0f);
    EXPECT_EQ(glue.parameters.getRawParameterValue("ratio")->load(), 0.8f);

    glue.prepareToPlay(48000.0, 512);
    bool finite = true;
    runTone(glue, { 1000.0, 0.5 }, 100, 512, [&](int, const juce::AudioBuffer<double>& buffer) {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            finite = finite && std::isfinite(buffer.getSample(0, i));
    });
    EXPECT_TRUE(finite);
    // A -6.0 dB peak against the default -20 dB threshold at 10:1, inside the default 60 dB
    // range: 14.0 - 1.4 = 12.6 dB of reduction.
    EXPECT_NEAR(glue.getMeterValue(), 12.6, 0.1);
}
