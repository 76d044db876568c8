// The analyser against an independent BS.1770 meter and against the EBU Tech 3341 test
// programmes, synthesised here.

#include "AnalyserHelpers.h"
#include "ReferenceLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using analysertest::samples;
using testkit::Signal;

namespace
{
struct Segment
{
    double seconds;
    double dbfs; // sine amplitude
};

// A phase-continuous sine whose amplitude steps from segment to segment.
Signal toneSequence(double frequency, double rate, const std::vector<Segment>& segments)
{
    Signal x;
    // n runs across all segments instead of restarting in each, so the phase carries on through
    // every amplitude step.
    long long n = 0;
    for (const Segment& s : segments)
    {
        const double amplitude = testkit::fromDb(s.dbfs);
        const int count = samples(s.seconds, rate);
        for (int i = 0; i < count; ++i, ++n)
            x.push_back(amplitude * std::sin(2.0 * testkit::kPi * frequency * static_cast<double>(n) / rate));
    }
    return x;
}

// Feeds both meters in 100 ms steps and calls check after each step.
template <typename Check>
void runSideBySide(const Signal& left, const Signal& right, double rate, Check&& check)
{
    LoudnessAnalyser analyser;
    analyser.prepare(rate);
    testkit::ReferenceLoudness reference(2, rate);
    // Only whole 100 ms steps are fed; a remainder shorter than a step reaches neither meter.
    const int step = samples(0.1, rate);
    for (size_t start = 0; start + static_cast<size_t>(step) <= left.size(); start += static_cast<size_t>(step))
    {
        const Signal l(left.begin() + static_cast<long>(start), left.begin() + static_cast<long>(start) + step);
        const Signal r(right.begin() + static_cast<long>(start), right.begin() + static_cast<long>(start) + step);
        // The analyser gets 333-sample chunks that straddle its block boundaries, while the
        // reference takes each step whole; check then sees both after the same elapsed time.
        analysertest::feed(analyser, l, r, 333);
        reference.add({ l, r });
        check(static_cast<double>(start + static_cast<size_t>(step)) / rate, analyser.getResults(), reference);
    }
}

// Allowed gap between the analyser and the reference once the reference is shifted by
// rlbNormalisationDb; the nominal programme levels use the looser 0.1.
constexpr double agreement = 0.01; // LU, after the deliberate normalisation offset
} // namespace

TEST(LoudnessReference, Tech3341StereoSequences)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        double expected; // integrated, and short-term at the end where checkShortTerm
        bool checkShortTerm;
    };
    // Cases 3 to 5 end in a quieter or louder passage, so only their integrated value is held to
    // the nominal -23, while short-term is still compared with the reference.
    const std::vector<Case> cases = {
        { "case 1", { { 20.0, -23.0 } }, -23.0, true },
        { "case 2", { { 20.0, -33.0 } }, -33.0, true },
        { "case 3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0, false },
        { "case 4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0, false },
        { "case 5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0, false },
    };
    const double rate = 48000.0;
    // At 48 kHz the offset is about -0.043 dB, and every reference reading is shifted by it before
    // comparison.
    const double offset = analysertest::rlbNormalisationDb(rate);
    EXPECT_NEAR(offset, -0.043, 0.0005);

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Signal x = toneSequence(1000.0, rate, c.segments);
        LoudnessAnalyser analyser;
        analyser.prepare(rate);
        // The analyser is fed in 1024-sample chunks, while the reference takes the whole programme
        // in one call.
        analysertest::feed(analyser, x, x, 1024);
        const AnalysisResult r = analyser.getResults();
        testkit::ReferenceLoudness reference(2, rate);
        reference.add({ x, x });

        ASSERT_TRUE(r.integratedValid);
        EXPECT_NEAR(r.integratedLufs, reference.integratedLufs() + offset, agreement);
        EXPECT_NEAR(r.shortTermLufs, reference.shortTermLufs() + offset, agreement);
        EXPECT_NEAR(r.integratedLufs, c.expected, 0.1);
        if (c.checkShortTerm)
        {
            EXPECT_NEAR(r.shortTermLufs, c.expected, 0.1);
        }
    }
}

TEST(LoudnessReference, Tech3341ShortTermAlternation)
{
    // 1.34 s at -20 dBFS and 1.66 s at -30 dBFS: any 3 s window holds one of each, -23 LUFS.
    const double rate = 48000.0;
    const double offset = analysertest::rlbNormalisationDb(rate);
    std::vector<Segment> pattern;
    for (int i = 0; i < 5; ++i)
    {
        pattern.push_back({ 1.34, -20.0 });
        pattern.push_back({ 1.66, -30.0 });
    }
    const Signal x = toneSequence(1000.0, rate, pattern);
    // Five pairs of 1.34 s and 1.66 s make 15 s, or 150 steps; checks run from the 3.0 s step
    // through 15.0 s, which is steps 30 to 150, 121 checks.
    int checked = 0;
    runSideBySide(x, x, rate, [&](double seconds, const AnalysisResult& r, const testkit::ReferenceLoudness& reference) {
        if (seconds < 3.0 - 1e-9)
            return;
        SCOPED_TRACE(seconds);
        EXPECT_NEAR(r.shortTermLufs, -23.0, 0.1);
        EXPECT_NEAR(r.shortTermLufs, reference.shortTermLufs() + offset, agreement);
        ++checked;
    });
    EXPECT_EQ(checked, 121);
}

TEST(LoudnessReference, SeededProgrammeAtThreeRates)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const double offset = analysertest::rlbNormalisationDb(rate);

        // Noise in passages of different level, one of them under the absolute gate and one
        // under the relative gate, with independent channels.
        const auto noise = [&](double seconds, double amplitude, std::uint32_t seed) {
            return testkit::whiteNoise(samples(seconds, rate), amplitude, seed);
        };
        const Signal noiseLeft = analysertest::join({ noise(4.0, 0.3, 1), noise(3.0, 0.02, 2), noise(2.0, 1e-5, 3), noise(4.0, 0.1, 4) });
        const Signal noiseRight = analysertest::join({ noise(4.0, 0.2, 5), noise(3.0, 0.03, 6), noise(2.0, 1e-5, 7), noise(4.0, 0.15, 8) });

        // Multi-tone programme from the sub-bass to the top octave, different in each channel.
        const int n = samples(8.0, rate);
        const Signal toneLeft = testkit::multiTone({ { 35.0, 0.3 }, { 220.0, 0.2 }, { 1700.0, 0.1 }, { 9000.0, 0.05 } }, rate, n);
        const Signal toneRight = testkit::multiTone({ { 55.0, 0.25 }, { 440.0, 0.2 }, { 3100.0, 0.08 }, { 15000.0, 0.05 } }, rate, n);

        struct Programme
        {
            const char* name;
            const Signal& left;
            const Signal& right;
        };
        // Programme holds references, so both signals must outlive this loop, which they do as
        // locals of the enclosing iteration.
        for (const Programme& p : { Programme { "noise", noiseLeft, noiseRight }, Programme { "tones", toneLeft, toneRight } })
        {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(static_cast<int>(rate)));
            runSideBySide(p.left, p.right, rate, [&](double seconds, const AnalysisResult& r, const testkit::ReferenceLoudness& reference) {
                // Once a second is enough to follow every passage.
                const long long tenths = std::llround(seconds * 10.0);
                if (tenths % 10 != 0)
                    return;
                SCOPED_TRACE(seconds);
                // Before 3 s the reference divides by the full window; ours averages the blocks
                // it has.
                if (seconds >= 3.0)
                {
                    EXPECT_NEAR(r.shortTermLufs, reference.shortTermLufs() + offset, agreement);
                }
                const double integrated = reference.integratedLufs();
                // The ASSERT ends this callback when the analyser's validity disagrees with
                // whether the reference's integrated value is finite, before any values are
                // compared.
                ASSERT_EQ(r.integratedValid, std::isfinite(integrated));
                if (r.integratedValid)
                {
                    EXPECT_NEAR(r.integratedLufs, integrated + offset, agreement);
                }
            });
        }
    }
}

TEST(LoudnessReference, Tech3341TruePeakTones)
{
    struct Case
    {
        const char* name;
        double fractionOfRate;
        double dbfs;
        double phaseDegrees;
        double expectedDbtp;
    };
    const std::vector<Case> cases = {
        { "case 15", 1.0 / 4.0, -6.0, 0.0, -6.0 },
        { "case 16", 1.0 / 4.0, -6.0, 45.0, -6.0 },
        { "case 17", 1.0 / 6.0, -6.0, 60.0, -6.0 },
        { "case 18", 1.0 / 8.0, -6.0, 67.5, -6.0 },
        { "case 19", 1.0 / 4.0, 3.0, 45.0, 3.0 },
    };
    const double rate = 48000.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Signal x = testkit::sine(c.fractionOfRate * rate, rate, samples(1.0, rate), testkit::fromDb(c.dbfs),
                                 c.phaseDegrees * testkit::kPi / 180.0);
        // 10 ms linear fades at both ends.
        const int fade = samples(0.01, rate);
        for (int i = 0; i < fade; ++i)
        {
            // g rises linearly from 0 to just under 1 over the 480 fade samples, applied at both
            // ends by mirroring the index.
            const double g = static_cast<double>(i) / fade;
            x[static_cast<size_t>(i)] *= g;
            x[x.size() - 1 - static_cast<size_t>(i)] *= g;
        }
        const AnalysisResult r = analysertest::measure(x, x, rate);
        // Allows 0.2 dB over and 0.4 dB under the nominal true peak; in case 19 the crest lies
        // above full scale between samples that stay near 0 dBFS.
        EXPECT_LE(r.truePeakMaxDb, c.expectedDbtp + 0.2);
        EXPECT_GE(r.truePeakMaxDb, c.expectedDbtp - 0.4);
    }
}
