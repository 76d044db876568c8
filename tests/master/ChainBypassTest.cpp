#include "ChainHelpers.h"

#include <gtest/gtest.h>

#include <string>

using chaintest::maxSecondDifference;
using chaintest::samples;
using testkit::Signal;
using testkit::Stereo;

namespace
{
enum class Switch
{
    in,       // bypassed, then switched in
    out,      // in circuit, then bypassed
    reversed  // in circuit, bypassed, and switched back in half way through the fade
};

struct ModuleCase
{
    const char* name;
    int module;
    double frequency;
    double amplitude;
    void (*configure)(ChainSettings&);
    double pushDb;
};

// Each module with settings and a tone for which its output clearly differs from its input.
// A linear fade bends the output where it starts and ends, by 1/480 of the wet-dry difference
// per sample at 48 kHz; the tones are high enough (a steady second difference of at least a
// tenth of the amplitude) that this bend stays within a couple of percent.
const ModuleCase modules[] = {
    { "stage", MasterChain::stageIndex, 2500.0, 0.25, [](ChainSettings& s) { s.stageGainDb = 9.0; }, 0.0 },
    { "charge", MasterChain::chargeIndex, 2000.0, 0.7,
      [](ChainSettings& s) { s.compression = 9.0; s.saturation = 8.0; s.mix = 100.0; }, 0.0 },
    { "tone", MasterChain::toneIndex, 3000.0, 0.25, [](ChainSettings& s) { s.tonePresenceDb = 9.0; }, 0.0 },
    { "clip", MasterChain::clipIndex, 2500.0, 0.5, [](ChainSettings&) {}, -12.0 },
    { "limit", MasterChain::limitIndex, 2500.0, 2.0, [](ChainSettings&) {}, 0.0 },
};

const char* name(Switch s)
{
    return s == Switch::in ? "in" : s == Switch::out ? "out" : "reversed";
}

// The signal of the module alone: the other four stand bypassed.
struct Rendered
{
    Signal left;
    size_t switchAt, settledFrom;
};

Rendered render(const ModuleCase& c, Switch how, double rate)
{
    MasterChain chain;
    for (int m = 0; m < MasterChain::numModules; ++m)
        chain.setBypass(m, m != c.module || how == Switch::in);
    chain.prepare(rate, 256);
    ChainSettings s;
    c.configure(s);
    chain.setSettings(s);
    chain.setPush(c.pushDb);

    Stereo sig = chaintest::same(testkit::sine(c.frequency, rate, samples(1.2, rate), c.amplitude));
    const size_t switchAt = static_cast<size_t>(samples(0.6, rate));
    const size_t half = static_cast<size_t>(samples(0.005, rate));
    chaintest::run(chain, sig, 256, 0, switchAt);
    chain.setBypass(c.module, how != Switch::in);
    if (how == Switch::reversed)
    {
        chaintest::run(chain, sig, 256, switchAt, half);
        chain.setBypass(c.module, false);
        chaintest::run(chain, sig, 256, switchAt + half, SIZE_MAX);
    }
    else
    {
        chaintest::run(chain, sig, 256, switchAt, SIZE_MAX);
    }
    // Fades last at most 20 ms (a reversed one); the output shows them a latency later.
    const size_t settled = switchAt + static_cast<size_t>(samples(0.03, rate) + chain.getLatencySamples());
    return { sig.left, switchAt, settled };
}
} // namespace

// A module switched in, out, or back half way fades over 10 ms without a click: the largest
// second difference of the output during the fade stays within a few percent of the largest
// one in the module's two steady states (in circuit and bypassed). A hard switch, or a dry
// path out of step with the module, steps the waveform by a good part of its amplitude, far
// above the few thousandths a tone's second difference reaches.
TEST(MasterChainBypass, SwitchingIsClickFree)
{
    const double rate = 48000.0;
    const size_t window = static_cast<size_t>(samples(0.15, rate));
    for (const ModuleCase& c : modules)
    {
        // The steady states: in circuit before a switch out, bypassed after it.
        const Rendered reference = render(c, Switch::out, rate);
        const double steadyIn = maxSecondDifference(reference.left, reference.switchAt - window, reference.switchAt);
        const double steadyOut = maxSecondDifference(reference.left, reference.settledFrom, reference.settledFrom + window);
        const double levelIn = testkit::rms(reference.left, static_cast<int>(reference.switchAt - window), static_cast<int>(window));
        const double levelOut = testkit::rms(reference.left, static_cast<int>(reference.settledFrom), static_cast<int>(window));
        {
            SCOPED_TRACE(c.name);
            // The module changes the signal.
            EXPECT_GT(std::fabs(testkit::toDb(levelIn / levelOut)), 2.0);
        }

        for (Switch how : { Switch::in, Switch::out, Switch::reversed })
        {
            SCOPED_TRACE(std::string(c.name) + " " + name(how));
            const Rendered r = render(c, how, rate);
            const double before = maxSecondDifference(r.left, r.switchAt - window, r.switchAt);
            const double after = maxSecondDifference(r.left, r.settledFrom, r.settledFrom + window);
            EXPECT_NEAR(before, how == Switch::in ? steadyOut : steadyIn, 0.02 * before);
            EXPECT_NEAR(after, how == Switch::out ? steadyOut : steadyIn, 0.02 * after);

            const double during = maxSecondDifference(r.left, r.switchAt, r.settledFrom);
            EXPECT_LE(during, 1.05 * std::max(steadyIn, steadyOut));
        }
    }
}

// The measure itself: the same tones spliced hard from wet to dry at one sample read several
// times the steady state, so the test above tells a click from a fade.
TEST(MasterChainBypass, AHardSwitchReadsAsAClick)
{
    const double rate = 48000.0;
    for (const ModuleCase& c : modules)
    {
        SCOPED_TRACE(c.name);
        const Rendered wet = render(c, Switch::out, rate);
        MasterChain chain;
        chaintest::prepareWithModules(chain, rate, 256, {});
        const Stereo dry = chaintest::processed(chain, chaintest::same(testkit::sine(c.frequency, rate, samples(1.2, rate), c.amplitude)), 256);

        // Wet up to the splice, dry after it, at a point where the two differ.
        const size_t from = wet.switchAt - static_cast<size_t>(samples(0.2, rate));
        size_t splice = from;
        for (size_t i = from; i < wet.switchAt; ++i)
            if (std::fabs(wet.left[i] - dry.left[i]) > std::fabs(wet.left[splice] - dry.left[splice]))
                splice = i;
        Signal spliced(wet.left.begin(), wet.left.begin() + static_cast<long>(splice));
        spliced.insert(spliced.end(), dry.left.begin() + static_cast<long>(splice), dry.left.end());
        const double steady = std::max(maxSecondDifference(wet.left, from, splice - 1),
                                       maxSecondDifference(dry.left, splice + 1, splice + 2000));
        EXPECT_GT(maxSecondDifference(spliced, splice - 1, splice + 2), 3.0 * steady);
    }
}
