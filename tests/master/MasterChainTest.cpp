#include "ChainHelpers.h"

#include "BypassCrossfader.h"
#include "QuorvelCharge.h"
#include "QuorvelClip.h"
#include "QuorvelLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using chaintest::prepareWithModules;
using chaintest::samples;
using testkit::Signal;
using testkit::Stereo;

namespace
{
constexpr int stage = MasterChain::stageIndex;
constexpr int charge = MasterChain::chargeIndex;
constexpr int tone = MasterChain::toneIndex;
constexpr int clip = MasterChain::clipIndex;
constexpr int limit = MasterChain::limitIndex;

// The dry delays: the clipper's oversampling and the limiter's look-ahead.
constexpr int clipDelay = 6;
int limitDelay(double rate)
{
    return static_cast<int>(std::lround(0.002 * rate)) + 11;
}

Stereo noise(double rate, double seconds, double amplitude)
{
    const int n = samples(seconds, rate);
    return { testkit::whiteNoise(n, amplitude, 11), testkit::whiteNoise(n, amplitude, 12) };
}

// Index of the first sample where out differs from in delayed by `delay` (zeros before it),
// or -1 when the whole signal matches bit for bit.
long firstMismatch(const Signal& out, const Signal& in, int delay)
{
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double expected = i < static_cast<size_t>(delay) ? 0.0 : in[i - static_cast<size_t>(delay)];
        if (out[i] != expected)
            return static_cast<long>(i);
    }
    return -1;
}

// Lag in [0, maxLag] at which y correlates best with x.
int bestLag(const Signal& x, const Signal& y, int maxLag)
{
    int best = 0;
    double bestValue = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < y.size(); ++i)
            sum += x[i] * y[i + static_cast<size_t>(lag)];
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

Signal delayed(const Signal& x, int delay)
{
    Signal y(x.size(), 0.0);
    for (size_t i = static_cast<size_t>(delay); i < x.size(); ++i)
        y[i] = x[i - static_cast<size_t>(delay)];
    return y;
}

void expectAllZero(const Signal& x, size_t from, size_t to)
{
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        if (x[i] != 0.0)
        {
            ADD_FAILURE() << "sample " << i << " is " << x[i];
            return;
        }
}
} // namespace

// One chain prepared again at each rate, so the dry delays must follow the rate both ways.
TEST(MasterChain, LatencyWithEveryModuleBypassedIsAnExactDelay)
{
    struct Case
    {
        double rate;
        int latency;
    };
    MasterChain chain;
    for (int m = 0; m < MasterChain::numModules; ++m)
        chain.setBypass(m, true);
    for (const Case c : { Case { 96000.0, 209 }, Case { 44100.0, 105 }, Case { 48000.0, 113 } })
    {
        SCOPED_TRACE(c.rate);
        chain.prepare(c.rate, 512);
        EXPECT_EQ(chain.getLatencySamples(), c.latency);

        const Stereo in = noise(c.rate, 0.25, 0.8);
        const Stereo out = chaintest::processed(chain, in, 512);
        EXPECT_EQ(firstMismatch(out.left, in.left, c.latency), -1);
        EXPECT_EQ(firstMismatch(out.right, in.right, c.latency), -1);
    }
}

TEST(MasterChain, LatencyWithTheClipperInByCrossCorrelation)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        MasterChain chain;
        chaintest::prepareWithModules(chain, rate, 512, { clip });
        // Well below the ceiling, so the output is the delayed input shaped only by the
        // clipper's emphasis filters.
        const Stereo in = noise(rate, 0.2, 0.2);
        const Stereo out = chaintest::processed(chain, in, 512);
        EXPECT_NEAR(bestLag(in.left, out.left, 400), chain.getLatencySamples(), 1);
        EXPECT_NEAR(bestLag(in.right, out.right, 400), chain.getLatencySamples(), 1);
    }
}

// The dry delays keep the latency whichever modules are in circuit: all 32 combinations.
TEST(MasterChain, LatencyIsTheSameInEveryBypassCombination)
{
    const double rate = 48000.0;
    const Stereo in = noise(rate, 0.2, 0.1);
    for (int combination = 0; combination < 32; ++combination)
    {
        SCOPED_TRACE(combination);
        MasterChain chain;
        for (int m = 0; m < MasterChain::numModules; ++m)
            chain.setBypass(m, (combination & (1 << m)) == 0);
        chain.prepare(rate, 512);
        const Stereo out = chaintest::processed(chain, in, 512);
        EXPECT_NEAR(bestLag(in.left, out.left, 300), 113, 1);
    }
}

TEST(MasterChain, DoesNothingBeforePrepareOrForEmptyCounts)
{
    MasterChain chain;
    const Stereo in = noise(48000.0, 0.01, 0.5);
    Stereo s = in;
    chain.process(s.left.data(), s.right.data(), static_cast<int>(s.left.size()));
    EXPECT_EQ(s.left, in.left);
    EXPECT_EQ(s.right, in.right);

    chain.prepare(48000.0, 256);
    chain.process(s.left.data(), s.right.data(), 0);
    chain.process(s.left.data(), s.right.data(), -5);
    EXPECT_EQ(s.left, in.left);
    EXPECT_EQ(s.right, in.right);
}

TEST(MasterChain, ModuleIndexOutsideTheChainIsIgnored)
{
    const Stereo in = testkit::programme(48000.0, 1.0);
    MasterChain reference, probed;
    reference.prepare(48000.0, 512);
    probed.prepare(48000.0, 512);
    for (int bad : { -1, 5, 6, INT_MIN, INT_MAX })
    {
        probed.setBypass(bad, true);
        probed.setBypass(bad, false);
    }
    for (int m = 0; m < MasterChain::numModules; ++m)
    {
        EXPECT_EQ(probed.getBypassFader(m).target, 1.0);
        EXPECT_EQ(probed.getBypassFader(m).step, 0.0);
    }
    const Stereo a = chaintest::processed(reference, in, 512);
    const Stereo b = chaintest::processed(probed, in, 512);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Fades are linear and always last 10 ms, whatever distance is left.
TEST(MasterChain, BypassFadeTiming)
{
    struct Action
    {
        int samplesBefore; // processed before the call
        bool bypass;
    };
    struct Case
    {
        const char* name;
        double rate;
        std::vector<Action> actions;
        int checkAfter; // samples after the last action
        double expectedWeight;
    };
    const Case cases[] = {
        { "out, half way", 48000.0, { { 0, true } }, 240, 0.5 },
        { "out, complete", 48000.0, { { 0, true } }, 480, 0.0 },
        { "out at 44.1 kHz, 441 samples", 44100.0, { { 0, true } }, 441, 0.0 },
        { "out at 96 kHz, half way", 96000.0, { { 0, true } }, 480, 0.5 },
        { "reversed half way, back half way", 48000.0, { { 0, true }, { 240, false } }, 240, 0.75 },
        { "reversed half way, back after another 10 ms", 48000.0, { { 0, true }, { 240, false } }, 480, 1.0 },
        { "repeated call restarts the 10 ms", 48000.0, { { 0, true }, { 240, true } }, 240, 0.25 },
        { "repeated call, complete", 48000.0, { { 0, true }, { 240, true } }, 480, 0.0 },
        { "in from bypassed", 48000.0, { { 0, true }, { 480, false } }, 120, 0.25 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterChain chain;
        chain.prepare(c.rate, 64);
        Stereo s = chaintest::same(Signal(48000, 0.0));
        size_t position = 0;
        auto advance = [&](int n) {
            chaintest::run(chain, s, 64, position, static_cast<size_t>(n));
            position += static_cast<size_t>(n);
        };
        for (const Action& a : c.actions)
        {
            advance(a.samplesBefore);
            chain.setBypass(clip, a.bypass);
        }
        advance(c.checkAfter);
        const BypassCrossfader& fader = chain.getBypassFader(clip);
        EXPECT_NEAR(fader.current, c.expectedWeight, 1e-9);
        // Rounding may leave the last step one sample short of the target; never more.
        advance(1);
        if (c.expectedWeight == fader.target)
        {
            EXPECT_EQ(fader.current, fader.target);
            EXPECT_EQ(fader.step, 0.0);
        }
    }
}

TEST(BypassCrossfader, AFadeShorterThanOneSampleTakesOne)
{
    // 10 ms at 50 Hz is half a sample.
    BypassCrossfader fader;
    fader.setDelay(0);
    fader.fadeTo(0.0, 0.01 * 50.0);
    double left[2] = { 1.0, 1.0 }, right[2] = { 1.0, 1.0 };
    const double dry[2] = { 0.0, 0.0 };
    fader.process(dry, dry, left, right, 1);
    EXPECT_EQ(fader.current, 0.0);
    EXPECT_EQ(fader.step, 0.0);
    EXPECT_EQ(left[0], 0.0);
}

TEST(BypassCrossfader, DryDelayAndMix)
{
    BypassCrossfader fader;
    fader.setDelay(3);
    fader.fadeTo(0.0, 1.0); // bypassed from the first sample
    const double dry[6] = { 1, 2, 3, 4, 5, 6 };
    double left[6] = { 9, 9, 9, 9, 9, 9 }, right[6] = { 9, 9, 9, 9, 9, 9 };
    fader.process(dry, dry, left, right, 6);
    const double expected[6] = { 0, 0, 0, 1, 2, 3 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(left[i], expected[i]) << i;

    // Half weight mixes the module's output with the delayed dry signal.
    fader.target = fader.current = 0.5;
    double l2[2] = { 10, 10 }, r2[2] = { 10, 10 };
    const double dry2[2] = { 0, 0 };
    fader.process(dry2, dry2, l2, r2, 2);
    EXPECT_EQ(l2[0], 0.5 * 10 + 0.5 * 4);
    EXPECT_EQ(l2[1], 0.5 * 10 + 0.5 * 5);

    fader.reset();
    double l3[3] = { 0, 0, 0 }, r3[3] = { 0, 0, 0 };
    fader.target = fader.current = 0.0;
    fader.process(dry2, dry2, l3, r3, 2);
    EXPECT_EQ(l3[0], 0.0); // reset cleared the delay line
}

// The dry delay gives the same samples whatever the runs: longer than the fader's room for one
// run (split inside), shorter than the delay, one sample at a time, through process or through
// takeDry and mix writing over the module's input; during a fade as well.
TEST(BypassCrossfader, RunsOfAnyLengthGiveTheSameMix)
{
    constexpr int length = 97;
    std::vector<double> dryL(length), dryR(length), wetL(length), wetR(length);
    for (int i = 0; i < length; ++i)
    {
        dryL[static_cast<size_t>(i)] = 1.0 + i;
        dryR[static_cast<size_t>(i)] = -1.0 - i;
        wetL[static_cast<size_t>(i)] = 1000.0 + 3.0 * i;
        wetR[static_cast<size_t>(i)] = -1000.0 - 3.0 * i;
    }
    for (int delay : { 0, 1, 5, 12 })
    {
        // One sample per call through the plain delay arithmetic: the expectation.
        std::vector<double> wantL(length), wantR(length);
        {
            double weight = 1.0;
            for (int i = 0; i < length; ++i)
            {
                weight = std::max(weight - 0.05, 0.25);
                const double dl = i >= delay ? dryL[static_cast<size_t>(i - delay)] : 0.0;
                const double dr = i >= delay ? dryR[static_cast<size_t>(i - delay)] : 0.0;
                wantL[static_cast<size_t>(i)] = (wetL[static_cast<size_t>(i)] - dl) * weight + dl;
                wantR[static_cast<size_t>(i)] = (wetR[static_cast<size_t>(i)] - dr) * weight + dr;
            }
        }
        for (int room : { 1, 4, 7, 64 })
            for (bool twoSteps : { false, true })
            {
                BypassCrossfader fader;
                fader.setDelay(delay, room);
                // A fade of 0.05 per sample down to 0.25 from the first sample on, settled from
                // the 16th.
                fader.target = 0.25;
                fader.step = -0.05;
                std::vector<double> left = twoSteps ? dryL : wetL, right = twoSteps ? dryR : wetR;
                int position = 0, run = 1;
                while (position < length)
                {
                    const int n = std::min({ run, length - position, twoSteps ? room : length });
                    const auto at = static_cast<size_t>(position);
                    if (twoSteps)
                    {
                        // The module overwrites its input; the fader mixes its output back in place.
                        fader.takeDry(left.data() + at, right.data() + at, n);
                        std::copy_n(wetL.data() + at, n, left.data() + at);
                        std::copy_n(wetR.data() + at, n, right.data() + at);
                        fader.mix(left.data() + at, right.data() + at, left.data() + at, right.data() + at, n);
                    }
                    else
                        fader.process(dryL.data() + at, dryR.data() + at, left.data() + at, right.data() + at, n);
                    position += n;
                    run = run % 13 + 3;
                }
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_EQ(left[static_cast<size_t>(i)], wantL[static_cast<size_t>(i)])
                        << "delay " << delay << " room " << room << " two steps " << twoSteps << " sample " << i;
                    ASSERT_EQ(right[static_cast<size_t>(i)], wantR[static_cast<size_t>(i)])
                        << "delay " << delay << " room " << room << " two steps " << twoSteps << " sample " << i;
                }
            }
    }
}

// The chain's settings reach the effects as the normalised values below: a chain with one
// effect in circuit gives, bit for bit, what a lone effect with those values gives (delayed
// by the dry delays of the bypassed modules around it).
TEST(MasterChain, SettingsReachTheEffectsAsNormalisedValues)
{
    struct Case
    {
        const char* name;
        int module;
        ChainSettings settings;
        double pushDb;
        std::vector<double> values; // by effect parameter index
    };
    const ChainSettings defaults;
    auto with = [&](auto change) {
        ChainSettings s = defaults;
        change(s);
        return s;
    };
    const Case cases[] = {
        { "charge defaults", charge, defaults, 0.0,
          { 0.5, 0.5, 3.5 / 9, 3.0 / 9, 3.5 / 9, 0.5, 5.5 / 9, 1.0, 0.5, 0, 0, 0.5, 0.7, 0.5 } },
        { "charge extremes", charge,
          with([](ChainSettings& s) {
              s.compression = 10; s.attack = 1; s.release = 10; s.saturation = 1; s.satMode = 2;
              s.character = 10; s.charMode = 0; s.detectorHp = 2; s.mix = 100;
          }),
          0.0, { 0.5, 1.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 0, 0, 0.5, 1.0, 0.5 } },
        { "clip defaults", clip, defaults, 0.0, { 0.5, 23.0 / 24, 0.35, 0.5, 0.5, 1, 0.5, 0, 0 } },
        { "clip push +6", clip, defaults, 6.0, { 0.625, 23.0 / 24, 0.35, 0.5, 0.5, 1, 0.5, 0, 0 } },
        { "clip push +30 stops at +24", clip, defaults, 30.0, { 1.0, 23.0 / 24, 0.35, 0.5, 0.5, 1, 0.5, 0, 0 } },
        { "clip push -30 stops at -24", clip, defaults, -30.0, { 0.0, 23.0 / 24, 0.35, 0.5, 0.5, 1, 0.5, 0, 0 } },
        { "clip shape", clip,
          with([](ChainSettings& s) { s.clipCeilingDb = -6; s.clipKnee = 80; s.clipTilt = 20; s.clipBias = -50; }),
          3.0, { 0.5625, 0.75, 0.8, 0.2, 0.25, 1, 0.5, 0, 0 } },
        { "limit defaults", limit, defaults, 0.0,
          { 0, 22.5 / 24, std::log(6.0) / 3.4012, std::log(4.0) / 2.7726, 0.7, 1, 0, 0.5 } },
        { "limit floors", limit,
          with([](ChainSettings& s) { s.limitAttackMs = 5; s.limitRelease = 0.1; s.limitTruePeak = false; }), 0.0,
          { 0, 22.5 / 24, 0.0, 0.0, 0.7, 0, 0, 0.5 } },
        { "limit tops", limit,
          with([](ChainSettings& s) { s.limitAttackMs = 300; s.limitRelease = 4; s.limitCeilingDb = -6; }), 0.0,
          { 0, 0.75, 0.99999923, 0.99999593, 0.7, 1, 0, 0.5 } },
    };

    const double rate = 48000.0;
    const int block = 512;
    Stereo in = testkit::programme(rate, 1.5);
    testkit::scaleToLufs(in, rate, -12.0);

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterChain chain;
        prepareWithModules(chain, rate, block, { c.module });
        chain.setSettings(c.settings);
        chain.setPush(c.pushDb);
        EXPECT_EQ(chain.getPushDb(), std::clamp(c.pushDb, -24.0, 24.0));
        const Stereo out = chaintest::processed(chain, in, block);

        std::unique_ptr<EffectBase> effect;
        if (c.module == charge)
            effect = std::make_unique<fx::QuorvelCharge::QuorvelCharge>();
        else if (c.module == clip)
            effect = std::make_unique<fx::QuorvelClip::QuorvelClip>();
        else
            effect = std::make_unique<fx::QuorvelLimit::QuorvelLimit>();
        effect->sampleRate = static_cast<float>(rate);
        for (size_t i = 0; i < c.values.size(); ++i)
            effect->setParameterValue(static_cast<int>(i), static_cast<float>(c.values[i]));

        // The lone effect sees what the chain's effect sees: the input delayed by the dry
        // delays of the bypassed modules ahead of it, in the same blocks.
        const int before = c.module == limit ? clipDelay : 0;
        const int own = c.module == clip ? clipDelay : c.module == limit ? limitDelay(rate) : 0;
        const int after = c.module == charge ? clipDelay + limitDelay(rate) : c.module == clip ? limitDelay(rate) : 0;
        const Stereo moduleIn { delayed(in.left, before), delayed(in.right, before) };
        Stereo expected = moduleIn;
        const Signal silent(static_cast<size_t>(block), 0.0);
        Signal outLeft(static_cast<size_t>(block)), outRight(static_cast<size_t>(block));
        for (size_t start = 0; start < expected.left.size(); start += block)
        {
            const int n = static_cast<int>(std::min<size_t>(block, expected.left.size() - start));
            double* inputs[4] = { expected.left.data() + start, expected.right.data() + start,
                                  const_cast<double*>(silent.data()), const_cast<double*>(silent.data()) };
            double* outputs[2] = { outLeft.data(), outRight.data() };
            effect->processDoubleBlock(inputs, outputs, n);
            std::copy_n(outLeft.data(), n, expected.left.data() + start);
            std::copy_n(outRight.data(), n, expected.right.data() + start);
        }
        // The crossfader at full weight still computes (wet - dry) + dry, with its own
        // module's delayed dry signal; that may differ from wet in the last place.
        const Stereo dry { delayed(moduleIn.left, own), delayed(moduleIn.right, own) };
        for (size_t i = 0; i < expected.left.size(); ++i)
        {
            expected.left[i] = (expected.left[i] - dry.left[i]) * 1.0 + dry.left[i];
            expected.right[i] = (expected.right[i] - dry.right[i]) * 1.0 + dry.right[i];
        }
        EXPECT_EQ(firstMismatch(out.left, expected.left, after), -1);
        EXPECT_EQ(firstMismatch(out.right, expected.right, after), -1);
    }
}

// The limiter's time constants have floors of 10 ms and 0.25 and no cap at the top.
TEST(MasterChain, LimiterTimeFloors)
{
    const double rate = 48000.0;
    Stereo in = testkit::programme(rate, 2.0);
    testkit::scaleToLufs(in, rate, -6.0); // well into the limiter
    auto render = [&](double attackMs, double release) {
        ChainSettings s;
        s.limitAttackMs = attackMs;
        s.limitRelease = release;
        MasterChain chain;
        prepareWithModules(chain, rate, 512, { limit });
        chain.setSettings(s);
        return chaintest::processed(chain, in, 512);
    };
    const Stereo floor = render(10.0, 0.25);
    const Stereo below = render(5.0, 0.1);
    EXPECT_EQ(floor.left, below.left);
    EXPECT_EQ(floor.right, below.right);
    const Stereo slower = render(300.0, 4.0);
    EXPECT_NE(floor.left, slower.left);
}

// Two 24 Hz Butterworth sections in series: |H| = 1 / sqrt(1 + (24 / f)^8), then the gain.
TEST(MasterChain, StageIsAFourthOrderButterworthHighPassWithGain)
{
    const double rate = 48000.0;
    const double gainDb = 4.0;
    ChainSettings s;
    s.stageGainDb = gainDb;
    for (double f : { 12.0, 24.0, 48.0, 100.0, 1000.0 })
    {
        SCOPED_TRACE(f);
        MasterChain chain;
        prepareWithModules(chain, rate, 512, { stage });
        chain.setSettings(s);
        const Stereo out = chaintest::processed(chain, chaintest::same(testkit::sine(f, rate, samples(3.0, rate), 0.1)), 512);
        // Whole cycles of the tone, well after the filters settle.
        const int cycles = static_cast<int>(std::floor(1.0 * f));
        const int count = static_cast<int>(std::lround(cycles * rate / f));
        const double measured = testkit::measureTone(out.left, f, rate, samples(1.8, rate), count).amplitude;
        const double expectedDb = gainDb - 10.0 * std::log10(1.0 + std::pow(24.0 / f, 8.0));
        EXPECT_NEAR(testkit::toDb(measured / 0.1), expectedDb, 0.01);
    }
}

// The width scales the side signal and never widens: a left-only tone comes out at
// (1 + w) / 2 on the left and (1 - w) / 2 on the right.
TEST(MasterChain, StageWidthNarrowsOnly)
{
    const double rate = 48000.0, f = 1000.0;
    for (double width : { 0.0, 0.25, 0.5, 1.0, 1.5 })
    {
        SCOPED_TRACE(width);
        ChainSettings s;
        s.stageWidth = width;
        s.stageGainDb = -6.0;
        MasterChain chain;
        prepareWithModules(chain, rate, 512, { stage });
        chain.setSettings(s);
        Stereo in { testkit::sine(f, rate, samples(0.5, rate), 0.5), Signal(static_cast<size_t>(samples(0.5, rate)), 0.0) };
        const Stereo out = chaintest::processed(chain, in, 512);

        const double w = std::min(width, 1.0);
        const double g = testkit::fromDb(-6.0) * 0.5;
        const int start = samples(0.3, rate), count = samples(0.1, rate);
        EXPECT_NEAR(testkit::measureTone(out.left, f, rate, start, count).amplitude, g * (1 + w) / 2, 1e-4);
        EXPECT_NEAR(testkit::measureTone(out.right, f, rate, start, count).amplitude, g * (1 - w) / 2, 1e-4);
        if (width >= 1.0)
        {
            expectAllZero(out.right, 0, out.right.size());
        }
        if (width == 0.0)
        {
            // Both outputs carry the same mid signal (up to the crossfader's last-place rounding).
            double difference = 0.0;
            for (size_t i = 0; i < out.left.size(); ++i)
                difference = std::max(difference, std::fabs(out.left[i] - out.right[i]));
            EXPECT_LT(difference, 1e-16);
        }
    }
}

// The cookbook shelves reach half their gain (in dB) at the corner and the peak its full gain
// at the centre, exactly; far from the corner they leave the signal alone.
TEST(MasterChain, ToneFiltersAtTheirCornersAndCentres)
{
    struct Case
    {
        const char* name;
        double rate;
        double lowDb, presenceDb, highDb;
        double frequency;
        double expectedDb;
        double toleranceDb;
    };
    const Case cases[] = {
        { "low shelf corner", 48000.0, -6.0, 0.0, 0.0, 100.0, -3.0, 0.002 },
        { "low shelf far above", 48000.0, -6.0, 0.0, 0.0, 8000.0, 0.0, 0.01 },
        { "presence centre", 48000.0, 0.0, 4.0, 0.0, 3000.0, 4.0, 0.002 },
        { "presence cut centre", 44100.0, 0.0, -5.0, 0.0, 3000.0, -5.0, 0.002 },
        { "high shelf corner", 48000.0, 0.0, 0.0, 5.0, 7000.0, 2.5, 0.002 },
        { "high shelf far below", 48000.0, 0.0, 0.0, 5.0, 100.0, 0.0, 0.01 },
        // Corners capped at 0.45 x rate keep the sections stable at low rates.
        { "high shelf at 11.025 kHz, corner at 4961 Hz", 11025.0, 0.0, 0.0, 6.0, 0.45 * 11025.0, 3.0, 0.002 },
        { "high shelf at 8 kHz, corner at 3600 Hz", 8000.0, 0.0, 0.0, 6.0, 3600.0, 3.0, 0.002 },
        { "presence at 8 kHz stays at 3 kHz", 8000.0, 0.0, 6.0, 0.0, 3000.0, 6.0, 0.002 },
        { "presence at 6 kHz, centre at 2700 Hz", 6000.0, 0.0, 6.0, 0.0, 2700.0, 6.0, 0.002 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChainSettings s;
        s.toneLowDb = c.lowDb;
        s.tonePresenceDb = c.presenceDb;
        s.toneHighDb = c.highDb;
        MasterChain chain;
        prepareWithModules(chain, c.rate, 512, { tone });
        chain.setSettings(s);
        const int n = samples(1.0, c.rate);
        const Stereo out = chaintest::processed(chain, chaintest::same(testkit::sine(c.frequency, c.rate, n, 0.25)), 512);
        const int count = static_cast<int>(std::lround(std::floor(0.4 * c.frequency) * c.rate / c.frequency));
        const double amplitude = testkit::measureTone(out.left, c.frequency, c.rate, samples(0.5, c.rate), count).amplitude;
        EXPECT_NEAR(testkit::toDb(amplitude / 0.25), c.expectedDb, c.toleranceDb);
    }
}

TEST(MasterChain, ToneStaysStableAtLowRates)
{
    for (double rate : { 8000.0, 11025.0 })
    {
        SCOPED_TRACE(rate);
        ChainSettings s;
        s.toneLowDb = -6.0;
        s.tonePresenceDb = 6.0;
        s.toneHighDb = 6.0;
        MasterChain chain;
        prepareWithModules(chain, rate, 256, { tone });
        chain.setSettings(s);
        const Stereo out = chaintest::processed(chain, chaintest::same(testkit::impulse(samples(2.0, rate), 10)), 256);
        for (double x : out.left)
            ASSERT_TRUE(std::isfinite(x));
        EXPECT_LT(testkit::peak(out.left), 4.0);
        EXPECT_LT(testkit::peak(out.left, samples(1.5, rate)), 1e-9);
    }
}

// Each tone filter runs only beyond a millionth of a dB, and the low shelf only cuts and the
// high shelf only boosts. A filter that does not run leaves the signal bit for bit.
TEST(MasterChain, ToneFilterSwitchThresholds)
{
    struct Case
    {
        double lowDb, presenceDb, highDb;
        bool runs;
    };
    const Case cases[] = {
        { -1e-6, 0.0, 0.0, false }, { -2e-6, 0.0, 0.0, true },  { 3.0, 0.0, 0.0, false },
        { 0.0, 1e-6, 0.0, false },  { 0.0, -1e-6, 0.0, false }, { 0.0, 2e-6, 0.0, true },
        { 0.0, -2e-6, 0.0, true },  { 0.0, 0.0, 1e-6, false },  { 0.0, 0.0, 2e-6, true },
        { 0.0, 0.0, -3.0, false },  { 3.0, 0.0, -3.0, false },
    };
    const double rate = 48000.0;
    const Stereo in = noise(rate, 0.1, 0.5);
    const int delay = clipDelay + limitDelay(rate);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.lowDb) + " / " + std::to_string(c.presenceDb) + " / " + std::to_string(c.highDb));
        ChainSettings s;
        s.toneLowDb = c.lowDb;
        s.tonePresenceDb = c.presenceDb;
        s.toneHighDb = c.highDb;
        MasterChain chain;
        prepareWithModules(chain, rate, 512, { tone });
        chain.setSettings(s);
        const Stereo out = chaintest::processed(chain, in, 512);
        const bool identical = firstMismatch(out.left, in.left, delay) == -1;
        EXPECT_EQ(! identical, c.runs);
    }
}

// A tone filter that was off keeps the state of its last run, which is signal-sized; it
// starts again from silence, so switching it on during silence gives silence.
TEST(MasterChain, ToneFilterSwitchedOnStartsFromClearedState)
{
    struct Case
    {
        const char* name;
        void (*set)(ChainSettings&, double db);
        double onDb;
    };
    const Case cases[] = {
        { "low shelf", [](ChainSettings& s, double db) { s.toneLowDb = db; }, -12.0 },
        { "presence", [](ChainSettings& s, double db) { s.tonePresenceDb = db; }, 9.0 },
        { "high shelf", [](ChainSettings& s, double db) { s.toneHighDb = db; }, 9.0 },
    };
    const double rate = 48000.0;
    const int block = 480;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterChain chain;
        prepareWithModules(chain, rate, block, { tone });
        ChainSettings s;
        c.set(s, c.onDb);
        chain.setSettings(s);

        // Loud noise with the filter on, then off in mid-signal, then silence.
        Stereo sig = noise(rate, 1.0, 0.9);
        sig.left.resize(sig.left.size() + static_cast<size_t>(rate), 0.0);
        sig.right.resize(sig.right.size() + static_cast<size_t>(rate), 0.0);
        chaintest::run(chain, sig, block, 0, static_cast<size_t>(samples(0.5, rate)));
        c.set(s, 0.0);
        chain.setSettings(s);
        chaintest::run(chain, sig, block, static_cast<size_t>(samples(0.5, rate)), static_cast<size_t>(samples(1.0, rate)));
        c.set(s, c.onDb / 2);
        chain.setSettings(s);
        const size_t on = static_cast<size_t>(samples(1.5, rate));
        chaintest::run(chain, sig, block, on, SIZE_MAX);
        expectAllZero(sig.left, on, sig.left.size());
        expectAllZero(sig.right, on, sig.right.size());
    }
}

// With constant parameters and no learn, the result does not depend on how the host cuts the
// signal into blocks or on the prepared block size.
TEST(MasterChain, HostBlockSizeDoesNotChangeTheOutput)
{
    const double rate = 48000.0;
    Stereo in = testkit::programme(rate, 4.0, 3);
    testkit::scaleToLufs(in, rate, -14.0);
    ChainSettings s;
    s.stageGainDb = 2.0;
    s.stageWidth = 0.8;
    s.toneLowDb = -2.0;
    s.tonePresenceDb = 1.5;
    s.toneHighDb = 3.0;

    auto render = [&](int prepared, int hostBlock) {
        MasterChain chain;
        chain.prepare(rate, prepared);
        chain.setSettings(s);
        chain.setPush(4.0);
        return chaintest::processed(chain, in, hostBlock);
    };
    const Stereo reference = render(4096, 4096);
    struct Case
    {
        int prepared, hostBlock;
    };
    for (const Case c : { Case { 512, 512 }, Case { 4096, 512 }, Case { 512, 4096 } })
    {
        SCOPED_TRACE(std::to_string(c.prepared) + " / " + std::to_string(c.hostBlock));
        const Stereo out = render(c.prepared, c.hostBlock);
        EXPECT_EQ(firstMismatch(out.left, reference.left, 0), -1);
        EXPECT_EQ(firstMismatch(out.right, reference.right, 0), -1);
    }
}

// reset clears everything that carries signal and keeps the settings, the push and the
// bypass targets: afterwards the chain renders like a freshly prepared one.
TEST(MasterChain, ResetClearsSignalStateAndKeepsSettings)
{
    const double rate = 48000.0;
    Stereo in = testkit::programme(rate, 1.5, 5);
    testkit::scaleToLufs(in, rate, -10.0);
    ChainSettings s;
    s.stageGainDb = 1.0;
    s.toneLowDb = -3.0;
    s.tonePresenceDb = 2.0;
    s.toneHighDb = 2.0;

    MasterChain used, fresh;
    for (MasterChain* chain : { &used, &fresh })
    {
        chain->setBypass(charge, true);
        chain->prepare(rate, 512);
        chain->setSettings(s);
        chain->setPush(3.0);
    }
    chaintest::processed(used, in, 512);
    used.setBypass(stage, true); // mid-fade at the reset: the fader jumps to its target
    used.setBypass(stage, false);
    used.reset();
    EXPECT_EQ(used.getPushDb(), 3.0);
    EXPECT_EQ(used.getSettings().toneLowDb, -3.0);
    EXPECT_EQ(used.getBypassFader(charge).current, 0.0);

    const Stereo a = chaintest::processed(used, in, 512);
    const Stereo b = chaintest::processed(fresh, in, 512);
    EXPECT_EQ(firstMismatch(a.left, b.left, 0), -1);
    EXPECT_EQ(firstMismatch(a.right, b.right, 0), -1);
}

TEST(MasterChain, MetersReadTheEffects)
{
    const double rate = 48000.0;
    Stereo in = testkit::programme(rate, 1.0);
    testkit::scaleToLufs(in, rate, -6.0);
    MasterChain chain;
    chain.prepare(rate, 512);
    chain.setPush(6.0);
    EXPECT_EQ(chain.getClipShave(), 0.0);
    // The meters describe the last block; the largest reading over the programme shows
    // each effect at work.
    double chargeMax = 0.0, clipMax = 0.0, limitMax = 0.0;
    for (size_t start = 0; start + 512 <= in.left.size(); start += 512)
    {
        chaintest::run(chain, in, 512, start, 512);
        chargeMax = std::max(chargeMax, std::fabs(chain.getChargeGainReduction()));
        clipMax = std::max(clipMax, std::fabs(chain.getClipShave()));
        limitMax = std::max(limitMax, std::fabs(chain.getLimitGainReduction()));
    }
    EXPECT_GT(chargeMax, 0.5);
    EXPECT_GT(clipMax, 0.5);
    EXPECT_GT(limitMax, 0.1);
}
