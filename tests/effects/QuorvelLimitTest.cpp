#include "QuorvelLimit.h"

#include "Biquad.h"
#include "BiquadDesign.h"
#include "EffectConformance.h"
#include "EffectText.h"
#include "ReferenceLoudness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using fx::QuorvelLimit::QuorvelLimit;
using fx::QuorvelLimit::SlidingMinimum;
using testkit::Signal;

namespace
{
std::unique_ptr<QuorvelLimit> makeLimit(float rate)
{
    auto limit = std::make_unique<QuorvelLimit>();
    limit->sampleRate = rate;
    limit->resetState();
    return limit;
}

int expectedLatency(double rate)
{
    return static_cast<int>(std::lround(0.002 * rate)) + 11;
}

// Look-ahead in samples: how long before a peak reaches the output its reduction begins.
int expectedLookAhead(double rate)
{
    return std::max(4, static_cast<int>(std::lround(0.002 * rate)));
}

// Release time constant of the shared envelope, read from the output sample by sample. With
// a steady probe below the threshold, out / probe is the envelope's gain; while it releases
// towards 0 dB each step multiplies its dB value by exp(-1 / (tRel rate)).
struct ReleaseTimes
{
    double shortest = std::numeric_limits<double>::infinity();
    double longest = 0.0;
    int steps = 0;
};

ReleaseTimes measureReleaseTimes(const Signal& output, double probe, double rate, size_t from)
{
    ReleaseTimes times;
    for (size_t i = from; i + 1 < output.size(); ++i)
    {
        const double now = -20.0 * std::log10(output[i] / probe);
        const double next = -20.0 * std::log10(output[i + 1] / probe);
        if (now < 0.05 || ! (next < now))
            continue;
        const double seconds = -1.0 / (rate * std::log(next / now));
        times.shortest = std::min(times.shortest, seconds);
        times.longest = std::max(times.longest, seconds);
        ++times.steps;
    }
    return times;
}

Signal lowPassedNoise(int numSamples, double cutoff, double rate, std::uint32_t seed)
{
    Signal x = testkit::whiteNoise(numSamples, 1.0, seed);
    Biquad first, second;
    fx::cookbook::lowPass(first, cutoff, 0.7071, rate);
    fx::cookbook::lowPass(second, cutoff, 0.7071, rate);
    for (auto& sample : x)
        sample = second.processLeft(first.processLeft(sample));
    const double top = testkit::peak(x);
    for (auto& sample : x)
        sample /= top;
    return x;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Limit, EffectConformance,
                         ::testing::Values(ConformanceCase {
                             "QuorvelLimit", [] { return std::make_unique<QuorvelLimit>(); }, QuorvelLimit::numParameters,
                             true, true, [](EffectBase& e) { static_cast<QuorvelLimit&>(e).resetState(); }, 1e-6 }));

// ---------------------------------------------------------------------------------------
// Sliding minimum

TEST(QuorvelLimitSlidingMinimum, MatchesBruteForceOnRandomData)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> distribution(0.0, 1.0);
    // Windows of every remainder by four: the tail minima are worked out in quarters.
    for (int window : { 1, 2, 3, 4, 7, 37, 39, 88, 96, 192 })
    {
        SlidingMinimum minimum;
        minimum.reset(window);
        std::deque<double> recent;
        int largest = 0;
        for (int i = 0; i < 20000; ++i)
        {
            // Runs of rising values and repeats stress both ends of the queue.
            double x = distribution(generator);
            if (i % 500 < 200)
                x = (i % 500) * 0.001;
            else if (i % 500 < 260)
                x = 0.5;
            recent.push_back(x);
            if (static_cast<int>(recent.size()) > window)
                recent.pop_front();
            const double expected = *std::min_element(recent.begin(), recent.end());
            ASSERT_EQ(minimum.push(x), expected) << "window " << window << " push " << i;
            largest = std::max(largest, minimum.size());
        }
        EXPECT_LE(largest, window + 1) << "window " << window;
    }
}

TEST(QuorvelLimitSlidingMinimum, MatchesBruteForceOnALoudLowSine)
{
    // The needed gain of a loud 60 Hz sine rises for about 170 samples on every falling
    // flank: a strictly rising run longer than the window, so every push appends without
    // dropping and the queue briefly holds window + 1 entries before the front expires.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int window = expectedLookAhead(rate);
        const Signal sine = testkit::sine(60.0, rate, static_cast<int>(rate / 2), 4.0);
        SlidingMinimum minimum;
        minimum.reset(window);
        std::deque<double> recent;
        int largest = 0;
        for (size_t i = 0; i < sine.size(); ++i)
        {
            const double needed = std::min(1.0 / std::max(std::fabs(sine[i]), 1e-12), 1.0);
            recent.push_back(needed);
            if (static_cast<int>(recent.size()) > window)
                recent.pop_front();
            ASSERT_EQ(minimum.push(needed), *std::min_element(recent.begin(), recent.end()))
                << "rate " << rate << " push " << i;
            largest = std::max(largest, minimum.size());
        }
        EXPECT_EQ(largest, window) << "after each push the queue is back within the window";
    }
}

// ---------------------------------------------------------------------------------------
// Latency, sizes and the working rate

TEST(QuorvelLimit, ImpulseBelowThresholdComesOutUnchangedAfterTheLatency)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float rate;
        int latency;
    };
    const Case cases[] = { { 44100.0f, 99 }, { 48000.0f, 107 }, { 96000.0f, 203 }, { 8000.0f, 27 },
                           { 0.0f, 107 },    { 7999.0f, 107 },  { -44100.0f, 107 }, { nan, 107 },
                           { inf, 107 },     { -inf, 107 } };

    for (const auto& c : cases)
    {
        for (bool callReset : { true, false })
        {
            // Without resetState the constructor's sizes (48 kHz) meet the rate in the first
            // process call, which must re-derive them itself.
            QuorvelLimit limit;
            limit.sampleRate = c.rate;
            if (callReset)
                limit.resetState();

            const int at = 5;
            Signal left = testkit::impulse(600, at, 0.5);
            Signal right = testkit::impulse(600, at + 3, -0.25);
            testkit::runEffect<double>(limit, left, right, 64);

            for (size_t i = 0; i < left.size(); ++i)
            {
                const double wantLeft = static_cast<int>(i) == at + c.latency ? 0.5 : 0.0;
                const double wantRight = static_cast<int>(i) == at + 3 + c.latency ? -0.25 : 0.0;
                ASSERT_EQ(left[i], wantLeft) << "rate " << c.rate << " sample " << i;
                ASSERT_EQ(right[i], wantRight) << "rate " << c.rate << " sample " << i;
            }
            EXPECT_EQ(limit.blockGainReductionDb.load(), 0.0);
        }
    }
}

TEST(QuorvelLimit, ReductionOfAnIsolatedPeakStartsOneLookAheadEarly)
{
    // A lone peak four times the ceiling over a steady probe: the gain starts to fall
    // look-ahead - 1 samples before the peak leaves the delay and is fully down on it.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto limit = makeLimit(static_cast<float>(rate));
        limit->setParameterValue(QuorvelLimit::truePeak, 0.0f);
        limit->setParameterValue(QuorvelLimit::link, 0.0f);

        const double probe = 0.1;
        const int at = 3000;
        Signal left(6000, probe), right(6000, probe);
        left[at] = 4.0;
        testkit::runEffect<double>(*limit, left, right, 256);

        const int latency = expectedLatency(rate);
        const size_t peakOut = static_cast<size_t>(at + latency);
        EXPECT_NEAR(left[peakOut], 1.0, 1e-9) << "rate " << rate;

        size_t firstReduced = peakOut;
        for (size_t i = static_cast<size_t>(latency); i < peakOut; ++i)
            if (left[i] != probe)
            {
                firstReduced = i;
                break;
            }
        EXPECT_EQ(static_cast<int>(peakOut - firstReduced), expectedLookAhead(rate) - 1) << "rate " << rate;
    }
}

TEST(QuorvelLimit, NewRateInAProcessCallClearsAllState)
{
    auto limit = makeLimit(48000.0f);
    limit->setParameterValue(QuorvelLimit::gain, 1.0f);
    Signal l = testkit::whiteNoise(20000, 1.0, 3), r = testkit::whiteNoise(20000, 1.0, 4);
    testkit::runEffect<double>(*limit, l, r, 512);
    ASSERT_GT(limit->blockGainReductionDb.load(), 10.0);

    limit->setParameterValue(QuorvelLimit::gain, 0.0f);
    limit->sampleRate = 44100.0f;
    Signal left = testkit::impulse(512, 0, 0.5), right = testkit::silence(512);
    testkit::runEffect<double>(*limit, left, right, 512);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ(left[i], i == 99 ? 0.5 : 0.0) << "sample " << i;
        ASSERT_EQ(right[i], 0.0) << "sample " << i;
    }
    EXPECT_EQ(limit->blockGainReductionDb.load(), 0.0);
}

// ---------------------------------------------------------------------------------------
// Ceiling and true peak

TEST(QuorvelLimit, TruePeakStaysUnderTheCeilingMeasuredByAnIndependentMeter)
{
    // +12 dB into a -1 dB ceiling with True Peak on; a BS.1770 meter reads the result.
    //
    // Band-limited programme stays under the ceiling. Full-band white noise may not: the
    // limiter's 4x interpolator and the meter's are different filters, so they see slightly
    // different peaks between the samples. Measured here: 0.0100 dB over the ceiling on both
    // noises, at both rates and in both precisions; the bound is the ceiling plus 0.011 dB.
    // (Two 4x grids 1/8 sample apart could disagree by up to 20 log10(cos(pi / 8)) = 0.688 dB
    // for a tone at half the rate; this noise comes nowhere near that, so a real overshoot
    // of that size would be a fault.)
    constexpr double ceilingDb = -1.0;
    constexpr double interpolatorDisagreementDb = 0.011;
    for (double rate : { 44100.0, 48000.0 })
    {
        const int n = static_cast<int>(rate * 3);
        struct Material
        {
            std::string name;
            Signal left, right;
            double allowedDb;
        };
        const std::vector<Material> materials = {
            { "1 kHz sine", testkit::sine(1000.0, rate, n), testkit::sine(1000.0, rate, n, 1.0, 0.3), ceilingDb },
            { "low-passed noise", lowPassedNoise(n, 4000.0, rate, 23), lowPassedNoise(n, 16000.0, rate, 24), ceilingDb },
            { "white noise", testkit::whiteNoise(n, 1.0, 21), testkit::whiteNoise(n, 1.0, 22),
              ceilingDb + interpolatorDisagreementDb },
        };
        for (const auto& m : materials)
        {
            for (bool floatPath : { false, true })
            {
                auto limit = makeLimit(static_cast<float>(rate));
                limit->setParameterValue(QuorvelLimit::gain, 0.5f);
                limit->setParameterValue(QuorvelLimit::ceiling, 23.0f / 24.0f);
                Signal left = m.left, right = m.right;
                if (floatPath)
                    testkit::runEffect<float>(*limit, left, right, 512);
                else
                    testkit::runEffect<double>(*limit, left, right, 512);

                const double truePeak = testkit::referenceTruePeakDb(left, right, rate);
                EXPECT_LE(truePeak, m.allowedDb) << m.name << " at " << rate << (floatPath ? " (float)" : " (double)");
                EXPECT_GT(truePeak, ceilingDb - 1.0) << m.name << " at " << rate << ": limited far below the ceiling";
            }
        }
    }
}

TEST(QuorvelLimit, NoSampleExceedsTheCeilingWithDeltaOff)
{
    // Inputs from just over the threshold to +60 dB over it, True Peak on and off.
    const double rate = 48000.0;
    const int n = 48000;
    for (float truePeak : { 0.0f, 1.0f })
        for (float ceiling : { 1.0f, 23.0f / 24.0f, 0.25f })
            for (double amplitude : { 1.0, 30.0, 1000.0 })
            {
                auto limit = makeLimit(static_cast<float>(rate));
                limit->setParameterValue(QuorvelLimit::truePeak, truePeak);
                limit->setParameterValue(QuorvelLimit::ceiling, ceiling);
                limit->setParameterValue(QuorvelLimit::gain, 0.25f);
                Signal left = testkit::whiteNoise(n, amplitude, 31);
                Signal right = testkit::sine(100.0, rate, n, amplitude);
                testkit::runEffect<double>(*limit, left, right, 480);
                const double limitDb = 24.0 * ceiling - 24.0;
                EXPECT_LE(testkit::toDb(std::max(testkit::peak(left), testkit::peak(right))), limitDb + 1e-12)
                    << "true peak " << truePeak << " ceiling " << limitDb << " amplitude " << amplitude;
            }
}

TEST(QuorvelLimit, GainReductionOnAFullScaleSine)
{
    // 0 dBFS 1 kHz sine, +6 dB gain, -1 dB ceiling: 7 dB of reduction, 0.3 dB more for the
    // true-peak margin. The output settles at the threshold.
    const double rate = 48000.0;
    struct Case
    {
        float truePeak;
        double reductionDb;
        double thresholdDb;
    };
    for (const Case c : { Case { 1.0f, 7.3, -1.3 }, Case { 0.0f, 7.0, -1.0 } })
    {
        auto limit = makeLimit(static_cast<float>(rate));
        limit->setParameterValue(QuorvelLimit::gain, 0.25f);
        limit->setParameterValue(QuorvelLimit::ceiling, 23.0f / 24.0f);
        limit->setParameterValue(QuorvelLimit::truePeak, c.truePeak);

        Signal left = testkit::sine(1000.0, rate, 96000), right = left;
        double lastMeter = 0.0;
        for (size_t offset = 0; offset < left.size(); offset += 480)
        {
            double* io[2] = { left.data() + offset, right.data() + offset };
            limit->processDoubleBlock(io, io, 480);
            lastMeter = limit->blockGainReductionDb.load();
        }
        EXPECT_NEAR(lastMeter, c.reductionDb, 0.02) << "true peak " << c.truePeak;
        const auto tone = testkit::measureTone(left, 1000.0, rate, 48000, 48000);
        EXPECT_NEAR(testkit::toDb(tone.amplitude), c.thresholdDb, 0.02) << "true peak " << c.truePeak;
    }
}

// ---------------------------------------------------------------------------------------
// Second stage

TEST(QuorvelLimit, ReleaseTimeStaysWithinItsBoundsAndFollowsTheCrestFactor)
{
    // A loud burst, then only a steady probe below the threshold: the output's gain is the
    // shared envelope, whose release time can be read step by step.
    const double rate = 48000.0;
    const double probe = 0.01;
    const int n = 4 * 48000;
    const int burstEnd = 48000;
    const size_t from = static_cast<size_t>(burstEnd + expectedLatency(rate) + 2 * expectedLookAhead(rate) + 24);

    auto run = [&](float release, bool clicks) {
        auto limit = makeLimit(static_cast<float>(rate));
        limit->setParameterValue(QuorvelLimit::release, release);
        limit->setParameterValue(QuorvelLimit::attack, 0.0f);
        Signal x(static_cast<size_t>(n), probe);
        for (int i = 0; i < burstEnd; ++i)
        {
            if (clicks)
                x[static_cast<size_t>(i)] += i % 4800 == 4799 ? 4.0 : 0.0;
            else
                x[static_cast<size_t>(i)] += 4.0 * std::sin(2.0 * testkit::kPi * 1000.0 * i / rate);
        }
        Signal left = x, right = x;
        testkit::runEffect<double>(*limit, left, right, 512);
        return measureReleaseTimes(left, probe, rate, from);
    };

    // Longest factor on steady material: the release time reaches its 1.2 s cap.
    const auto slow = run(1.0f, false);
    ASSERT_GT(slow.steps, 1000);
    EXPECT_NEAR(slow.longest, 1.2, 1.2e-6);
    EXPECT_GE(slow.shortest, 0.04 - 1e-6);

    // Shortest factor on clicks: the crest factor drives it down to its 0.04 s floor.
    const auto fast = run(0.0f, true);
    ASSERT_GT(fast.steps, 100);
    EXPECT_NEAR(fast.shortest, 0.04, 0.04e-6);
    EXPECT_LE(fast.longest, 1.2 + 1e-6);

    // Default factor: clicks release faster than a steady tone.
    const auto tone = run(0.5f, false);
    const auto click = run(0.5f, true);
    ASSERT_GT(tone.steps, 100);
    ASSERT_GT(click.steps, 100);
    EXPECT_LT(click.longest, tone.shortest);
    for (const auto& t : { tone, click })
    {
        EXPECT_GE(t.shortest, 0.04 - 1e-6);
        EXPECT_LE(t.longest, 1.2 + 1e-6);
    }
}

TEST(QuorvelLimit, EnvelopeHoldsFor25MillisecondsBeforeItReleases)
{
    // With no link, a steady probe on the right channel carries only the shared envelope,
    // so its output shows the envelope's gain sample by sample: it rises while the left
    // burst lasts, stays put for the hold time after its last rise, then falls.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto limit = makeLimit(static_cast<float>(rate));
        limit->setParameterValue(QuorvelLimit::link, 0.0f);
        limit->setParameterValue(QuorvelLimit::attack, 0.0f);

        const double probe = 0.01;
        const int n = static_cast<int>(rate * 0.5);
        Signal left = testkit::sine(1000.0, rate, n, 4.0), right(static_cast<size_t>(n), probe);
        std::fill(left.begin() + n / 2, left.end(), 0.0);
        testkit::runEffect<double>(*limit, left, right, 512);

        int longestRun = 0;
        int run = 1;
        for (size_t i = static_cast<size_t>(expectedLatency(rate)) + 1; i < right.size(); ++i)
        {
            run = right[i] == right[i - 1] && right[i] < probe ? run + 1 : 1;
            longestRun = std::max(longestRun, run);
        }
        // The value set by the last rise, then holdSamples samples more.
        const int holdSamples = static_cast<int>(0.025 * rate);
        EXPECT_EQ(longestRun, holdSamples + 1) << "rate " << rate;
        EXPECT_LT(right.back(), probe) << "still releasing at the end";
        EXPECT_GT(right.back(), right[right.size() - static_cast<size_t>(rate * 0.1)]) << "released";
    }
}

TEST(QuorvelLimit, LinkZeroDetectsEachChannelAloneButTheEnvelopeIsShared)
{
    const double rate = 48000.0;
    const double probe = 0.1;
    const int at = 4000;
    const size_t peakOut = static_cast<size_t>(at + expectedLatency(rate));

    auto rightGainAtPeak = [&](float link) {
        auto limit = makeLimit(static_cast<float>(rate));
        limit->setParameterValue(QuorvelLimit::truePeak, 0.0f);
        limit->setParameterValue(QuorvelLimit::link, link);
        Signal left(8000, probe), right(8000, probe);
        left[static_cast<size_t>(at)] = 4.0;
        testkit::runEffect<double>(*limit, left, right, 256);
        EXPECT_NEAR(left[peakOut], 1.0, 1e-9) << "link " << link;
        return right[peakOut] / probe;
    };

    // Full link: the right channel takes the left channel's stage-1 reduction.
    EXPECT_NEAR(rightGainAtPeak(1.0f), 0.25, 1e-9);
    // No link: only the shared envelope reaches the right channel; it has begun to act.
    const double unlinked = rightGainAtPeak(0.0f);
    EXPECT_LT(unlinked, 1.0);
    EXPECT_GT(unlinked, 0.5);
}

// ---------------------------------------------------------------------------------------
// Output stage, meter, smoothing and robustness

TEST(QuorvelLimit, DeltaIsWhatTheLimiterRemoved)
{
    // Normal plus delta output is the delayed input with the output gain, sample by sample.
    const double rate = 48000.0;
    const int n = 24000;
    Signal inLeft = testkit::whiteNoise(n, 2.0, 41), inRight = testkit::sine(440.0, rate, n, 3.0);

    auto runWith = [&](float delta, Signal& left, Signal& right) {
        auto limit = makeLimit(static_cast<float>(rate));
        limit->setParameterValue(QuorvelLimit::delta, delta);
        limit->setParameterValue(QuorvelLimit::output, 0.625f);  // +6 dB
        left = inLeft;
        right = inRight;
        testkit::runEffect<double>(*limit, left, right, 333);
    };
    Signal normalLeft, normalRight, deltaLeft, deltaRight;
    runWith(0.0f, normalLeft, normalRight);
    runWith(1.0f, deltaLeft, deltaRight);

    const double outputGain = std::pow(10.0, 6.0 / 20.0);
    const size_t latency = static_cast<size_t>(expectedLatency(rate));
    double removed = 0.0;
    for (size_t i = latency; i < static_cast<size_t>(n); ++i)
    {
        ASSERT_NEAR(normalLeft[i] + deltaLeft[i], inLeft[i - latency] * outputGain, 1e-12) << i;
        ASSERT_NEAR(normalRight[i] + deltaRight[i], inRight[i - latency] * outputGain, 1e-12) << i;
        removed = std::max(removed, std::fabs(deltaLeft[i]));
    }
    EXPECT_GT(removed, 0.5);
}

TEST(QuorvelLimit, EmptyCallClearsTheMeter)
{
    auto limit = makeLimit(48000.0f);
    Signal left = testkit::whiteNoise(4096, 3.0, 51), right = left;
    testkit::runEffect<double>(*limit, left, right, 4096);
    ASSERT_GT(limit->blockGainReductionDb.load(), 5.0);

    double* none[2] = { nullptr, nullptr };
    limit->processDoubleBlock(none, none, 0);
    EXPECT_EQ(limit->blockGainReductionDb.load(), 0.0);
}

TEST(QuorvelLimit, SmoothingGlideDoesNotDependOnTheBlockSize)
{
    // An output-gain step glides with a 15 ms time constant however the host cuts its
    // blocks: where sub-blocks of 32 and of 7 samples end together (every 224 samples) the
    // glide has covered the same time and the outputs agree.
    const double rate = 48000.0;
    const double probe = 0.1;

    auto glide = [&](int blockSize) {
        auto limit = makeLimit(static_cast<float>(rate));
        Signal left(448, probe), right(448, probe);
        testkit::runEffect<double>(*limit, left, right, 448);
        limit->setParameterValue(QuorvelLimit::output, 0.75f);  // +12 dB
        Signal l(2240, probe), r(2240, probe);
        testkit::runEffect<double>(*limit, l, r, blockSize);
        return l;
    };
    const Signal a = glide(512), b = glide(7);
    for (size_t i = 223; i < a.size(); i += 224)
    {
        ASSERT_NEAR(a[i], b[i], 1e-12) << "sample " << i;
        // The glide itself: a one-pole approach with tau = 15 ms over i + 1 samples.
        const double remaining = std::exp(-static_cast<double>(i + 1) / (0.015 * rate));
        const double expected = std::pow(10.0, 12.0 * (1.0 - remaining) / 20.0) * probe;
        EXPECT_NEAR(a[i], expected, 1e-9) << "sample " << i;
    }
}

// Non-finite samples are processed as silence, and so are finite ones beyond the largest
// float after the input gain (a double-precision host can send them): the detector would
// otherwise take thousands of decibels of reduction from one and hold the output down long
// after its release.
TEST(QuorvelLimit, NonFiniteInputIsProcessedAsSilence)
{
    const double rate = 48000.0;
    const int n = 12000;
    const double largest = std::numeric_limits<double>::max();
    const double specials[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1e308, largest, -largest / 2, 1e300, -1e39 };
    // 0 dB and +24 dB of input gain: 1e308 overflows to infinity under the latter.
    for (const float gain : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(gain);
        Signal cleanLeft = testkit::whiteNoise(n, 1.5, 61), cleanRight = testkit::whiteNoise(n, 1.5, 62);
        Signal dirtyLeft = cleanLeft, dirtyRight = cleanRight;
        for (size_t k = 0; k < 40; ++k)
        {
            const size_t at = 100 + 257 * k;
            dirtyLeft[at] = specials[k % 8];
            dirtyRight[at + 5] = specials[(k + 1) % 8];
            cleanLeft[at] = 0.0;
            cleanRight[at + 5] = 0.0;
        }
        auto dirty = makeLimit(static_cast<float>(rate));
        auto clean = makeLimit(static_cast<float>(rate));
        dirty->setParameterValue(QuorvelLimit::gain, gain);
        clean->setParameterValue(QuorvelLimit::gain, gain);
        testkit::runEffect<double>(*dirty, dirtyLeft, dirtyRight, 512);
        testkit::runEffect<double>(*clean, cleanLeft, cleanRight, 512);
        EXPECT_EQ(dirtyLeft, cleanLeft);
        EXPECT_EQ(dirtyRight, cleanRight);
        EXPECT_EQ(dirty->blockGainReductionDb.load(), clean->blockGainReductionDb.load());
    }
}

// ---------------------------------------------------------------------------------------
// Texts

TEST(QuorvelLimit, ParameterTexts)
{
    QuorvelLimit limit;
    expectParameterTexts(limit, {
        { QuorvelLimit::gain, "Gain", "dB", "+0.0" },      { QuorvelLimit::ceiling, "Ceiling", "dB", "0.0" },
        { QuorvelLimit::attack, "Attack", "", "60 ms" },   { QuorvelLimit::release, "Release", "", "1.00x" },
        { QuorvelLimit::link, "TrLink", "", "70%" },       { QuorvelLimit::truePeak, "TruePk", "", "On" },
        { QuorvelLimit::delta, "Delta", "", "Off" },       { QuorvelLimit::output, "Output", "dB", "0.0" },
    });
    char text[kEffectTextSize];
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(limit.canParseParameterText(index), index != QuorvelLimit::truePeak && index != QuorvelLimit::delta) << index;

    // Out of range: names and values write nothing, the unit is empty.
    for (int index : { -1, int(QuorvelLimit::numParameters) })
    {
        std::fill(std::begin(text), std::end(text), 'x');
        limit.copyParameterName(index, text);
        limit.formatParameterValue(index, text);
        EXPECT_EQ(text[0], 'x');
        limit.copyParameterUnit(index, text);
        EXPECT_STREQ(text, "");
        EXPECT_FALSE(limit.canParseParameterText(index));
    }
}

TEST(QuorvelLimit, FormatAndParseMappings)
{
    QuorvelLimit limit;
    struct Case
    {
        int index;
        float value;
        const char* text;   // what the value displays
        const char* typed;  // what a user types
        float parsed;       // the value it gives
    };
    const Case cases[] = {
        { QuorvelLimit::gain, 1.0f, "+24.0", "12 dB", 0.5f },
        { QuorvelLimit::ceiling, 0.0f, "-24.0", "-1", 23.0f / 24.0f },
        { QuorvelLimit::attack, 0.0f, "10 ms", "5", 0.0f },  // below 10 ms: raised to the bound
        { QuorvelLimit::attack, 1.0f, "300 ms", "300", 1.0f },
        { QuorvelLimit::release, 0.0f, "0.25x", "0.1", 0.0f },  // below 0.25: raised to the bound
        { QuorvelLimit::release, 1.0f, "4.00x", "4x", 1.0f },
        { QuorvelLimit::link, 0.25f, "25%", "40 %", 0.4f },
        { QuorvelLimit::truePeak, 0.49f, "Off", "1", -1.0f },
        { QuorvelLimit::delta, 0.5f, "On", "0", -1.0f },
        { QuorvelLimit::output, 0.0f, "-24.0", "+24", 1.0f },
    };
    char text[kEffectTextSize];
    for (const auto& c : cases)
    {
        limit.setParameterValue(c.index, c.value);
        limit.formatParameterValue(c.index, text);
        EXPECT_STREQ(text, c.text) << "index " << c.index;

        float value = -1.0f;
        const bool parsed = limit.parseParameterText(c.index, c.typed, value);
        EXPECT_EQ(parsed, c.parsed >= 0.0f) << "index " << c.index;
        EXPECT_NEAR(value, c.parsed, 2e-5) << "index " << c.index << " typed " << c.typed;
    }

    float untouched = 0.3f;
    EXPECT_FALSE(limit.parseParameterText(QuorvelLimit::numParameters, "1", untouched));
    EXPECT_FALSE(limit.parseParameterText(-1, "1", untouched));
    EXPECT_EQ(untouched, 0.3f);
}
