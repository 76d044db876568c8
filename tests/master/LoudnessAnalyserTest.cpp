/*
 * Checks LoudnessAnalyser end to end: an analyser is prepared with a sample rate, fed left and
 * right buffers through process, and read through getResults. The result carries short-term and
 * integrated loudness, true peak, side measure, spectral tilt, sub share, and the suggestions
 * derived from them under the current profile. The static threshold helpers are tested on their
 * own, and gating blocks are inspected through LoudnessAnalyserProbe. The transform and the
 * long-term spectrum are compared with an independent FFTW rebuild. The AnalyserHelpers functions
 * cut signals into process calls, so chunk boundaries must not change any result.
 */
#include "AnalyserHelpers.h"
#include "RadixTwoFft.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

using analysertest::feed;
using analysertest::measure;
using analysertest::samples;
using testkit::Signal;

namespace
{
// Fields an analyser reports before any gated measurement exists; short-term and true peak are
// left to the callers because a fed silent signal reads a different short-term value from a fresh
// analyser.
void expectStartValuesApartFromPeak(const AnalysisResult& r)
{
    EXPECT_EQ(r.integratedLufs, -100.0);
    EXPECT_FALSE(r.integratedValid);
    EXPECT_EQ(r.tiltDb, 0.0);
    EXPECT_EQ(r.subShare, 0.0);
    EXPECT_EQ(r.materialClass, 0);
    EXPECT_EQ(r.suggestedLowShelfDb, 0.0);
    EXPECT_EQ(r.suggestedHighShelfDb, 0.0); // the studio tilt target is negative
    EXPECT_EQ(r.suggestedWidth, 1.0);
}

// Exact equality over every numeric field, for cases where two runs must agree bit for bit; the
// profile is not compared.
bool sameResult(const AnalysisResult& a, const AnalysisResult& b)
{
    return a.integratedLufs == b.integratedLufs && a.shortTermLufs == b.shortTermLufs
           && a.truePeakMaxDb == b.truePeakMaxDb && a.tiltDb == b.tiltDb && a.sideMeasureDb == b.sideMeasureDb
           && a.integratedValid == b.integratedValid && a.materialClass == b.materialClass
           && a.subShare == b.subShare && a.suggestedStageGainDb == b.suggestedStageGainDb
           && a.suggestedHighShelfDb == b.suggestedHighShelfDb && a.suggestedLowShelfDb == b.suggestedLowShelfDb
           && a.suggestedWidth == b.suggestedWidth;
}
} // namespace

TEST(LoudnessAnalyser, FreshAnalyserReportsNothingMeasured)
{
    LoudnessAnalyser analyser;
    const AnalysisResult r = analyser.getResults();
    expectStartValuesApartFromPeak(r);
    EXPECT_EQ(r.shortTermLufs, -100.0);
    EXPECT_EQ(r.sideMeasureDb, 0.0);
    // With nothing seen, true peak sits at -600 dB, a separate floor from the -100 of the loudness
    // fields.
    EXPECT_EQ(r.truePeakMaxDb, -600.0);
    EXPECT_STREQ(analyser.getProfile().name, "studio");
}

TEST(LoudnessAnalyser, DigitalSilence)
{
    // Durations from under one block to well beyond the short-term window: silence never makes
    // integrated valid at any length, and short-term reads a fixed finite floor instead of the
    // -100 start value.
    for (double seconds : { 0.1, 1.0, 12.0 })
    {
        SCOPED_TRACE(seconds);
        const Signal zero = testkit::silence(samples(seconds, 48000.0));
        const AnalysisResult r = measure(zero, zero, 48000.0);
        expectStartValuesApartFromPeak(r);
        EXPECT_NEAR(r.shortTermLufs, -300.691, 1e-9);
        EXPECT_EQ(r.truePeakMaxDb, -600.0);
    }
}

TEST(LoudnessAnalyser, FullScale997HzSine)
{
    const double rate = 48000.0;
    const Signal tone = testkit::sine(997.0, rate, samples(5.0, rate));
    const Signal zero = testkit::silence(samples(5.0, rate));

    // With both channels equal their powers add, so one channel alone reads about 3 dB lower:
    // -0.04 against -3.05.
    const AnalysisResult both = measure(tone, tone, rate);
    EXPECT_NEAR(both.shortTermLufs, -0.04, 0.005);
    EXPECT_NEAR(both.integratedLufs, -0.04, 0.005);
    EXPECT_TRUE(both.integratedValid);

    const AnalysisResult one = measure(tone, zero, rate);
    EXPECT_NEAR(one.shortTermLufs, -3.05, 0.005);
    EXPECT_NEAR(one.integratedLufs, -3.05, 0.005);
}

TEST(LoudnessAnalyser, IntegratedNeedsFourClosedBlocks)
{
    const double rate = 48000.0;
    // Exactly four 100 ms hops of 4800 samples at 48 kHz, so the first gating block can close only
    // on the 19200th sample.
    const Signal tone = testkit::sine(1000.0, rate, 4 * 4800, 0.5);
    LoudnessAnalyser analyser;
    analyser.prepare(rate);
    // One sample short of 400 ms: no block yet, and integrated stays invalid at its -100 start
    // value.
    analyser.process(tone.data(), tone.data(), 3 * 4800 + 4799);
    EXPECT_FALSE(analyser.getResults().integratedValid);
    EXPECT_EQ(analyser.getResults().integratedLufs, -100.0);
    EXPECT_EQ(LoudnessAnalyserProbe::gatingBlocks(analyser).size(), 0);
    analyser.process(tone.data() + 3 * 4800 + 4799, tone.data() + 3 * 4800 + 4799, 1);
    EXPECT_TRUE(analyser.getResults().integratedValid);
    EXPECT_EQ(LoudnessAnalyserProbe::gatingBlocks(analyser).size(), 1);
}

TEST(LoudnessAnalyser, IntegratedIsThePlainFormulaOverItsGatingBlocks)
{
    const double rate = 44100.0;
    // Eight seconds of independent noise per channel with a quiet middle passage, fed in
    // 700-sample chunks that ignore block boundaries.
    const Signal left = analysertest::join({ testkit::whiteNoise(samples(3.0, rate), 0.5, 11),
                                             testkit::whiteNoise(samples(3.0, rate), 0.01, 12),
                                             testkit::whiteNoise(samples(2.0, rate), 0.2, 13) });
    const Signal right = analysertest::join({ testkit::whiteNoise(samples(3.0, rate), 0.3, 14),
                                              testkit::whiteNoise(samples(3.0, rate), 0.02, 15),
                                              testkit::whiteNoise(samples(2.0, rate), 0.1, 16) });
    LoudnessAnalyser analyser;
    analyser.prepare(rate);
    feed(analyser, left, right, 700);
    const auto& store = LoudnessAnalyserProbe::gatingBlocks(analyser);
    // At 100 ms hops an 8 s signal has 80 block ends; the first three lack a full 400 ms window,
    // which leaves 77 blocks.
    ASSERT_EQ(store.size(), 80 - 3);
    std::vector<double> blocks;
    for (int i = 0; i < store.size(); ++i)
        blocks.push_back(store.at(i));
    // plainIntegrated recomputes gated integrated loudness straight from the stored block values,
    // so the analyser's own result must match the direct formula over the same blocks to 1e-9.
    const auto plain = analysertest::plainIntegrated(blocks);
    const AnalysisResult r = analyser.getResults();
    ASSERT_TRUE(plain.valid);
    EXPECT_TRUE(r.integratedValid);
    EXPECT_NEAR(r.integratedLufs, plain.lufs, 1e-9);
}

TEST(LoudnessAnalyser, SideMeasureAndWidth)
{
    const double rate = 48000.0;
    const int n = samples(4.0, rate);
    const Signal tone = testkit::sine(440.0, rate, n, 0.3);
    Signal inverted = tone;
    for (double& x : inverted)
        x = -x;

    // Right is the negated left, so the mid is zero; the side measure equals the short-term
    // loudness offset by the same constant digital silence reads, far above 4 dB, which gives the
    // narrowest width, 0.6.
    const AnalysisResult side = measure(tone, inverted, rate);
    EXPECT_NEAR(side.sideMeasureDb, side.shortTermLufs + 300.691, 1e-9);
    EXPECT_EQ(side.suggestedWidth, 0.6);

    const AnalysisResult mono = measure(tone, tone, rate);
    // Identical channels carry no side signal, so the side measure is exactly 0 and width stays at
    // 1.0.
    EXPECT_EQ(mono.sideMeasureDb, 0.0);
    EXPECT_EQ(mono.suggestedWidth, 1.0);

    // Independent channels of equal level: the mid carries half the power of the pair.
    const AnalysisResult uncorrelated = measure(testkit::whiteNoise(n, 0.3, 21), testkit::whiteNoise(n, 0.3, 22), rate);
    EXPECT_NEAR(uncorrelated.sideMeasureDb, 3.01, 0.15);
    // About 3 dB lies between the 2 dB and 4 dB thresholds, hence width 0.75.
    EXPECT_EQ(uncorrelated.suggestedWidth, 0.75);
}

TEST(LoudnessAnalyser, ThresholdRules)
{
    struct ShareRow
    {
        double share;
        int materialClass;
        double lowShelfDb;
    };
    // Each boundary is tested at its value and at the next double above. A share up to 0.15 is
    // class 0 with no shelf, above 0.15 is class 1 with -1.5 dB, above 0.25 gets -2.5 dB, above
    // 0.4 is class 2, and above 0.5 gets -4.0 dB. The class and shelf steps fall at different
    // shares.
    for (const ShareRow& row : { ShareRow { 0.0, 0, 0.0 }, ShareRow { 0.15, 0, 0.0 },
                                 ShareRow { std::nextafter(0.15, 1.0), 1, -1.5 }, ShareRow { 0.25, 1, -1.5 },
                                 ShareRow { std::nextafter(0.25, 1.0), 1, -2.5 }, ShareRow { 0.4, 1, -2.5 },
                                 ShareRow { std::nextafter(0.4, 1.0), 2, -2.5 }, ShareRow { 0.5, 2, -2.5 },
                                 ShareRow { std::nextafter(0.5, 1.0), 2, -4.0 }, ShareRow { 1.0, 2, -4.0 } })
    {
        SCOPED_TRACE(row.share);
        EXPECT_EQ(LoudnessAnalyser::materialClassFor(row.share), row.materialClass);
        EXPECT_EQ(LoudnessAnalyser::lowShelfSuggestionFor(row.share), row.lowShelfDb);
    }

    struct WidthRow
    {
        double sideDb, width;
    };
    // Width is 1.0 up to a 2 dB side measure inclusive, 0.75 up to 4 dB inclusive, and 0.6 above
    // that.
    for (const WidthRow& row : { WidthRow { -5.0, 1.0 }, WidthRow { 2.0, 1.0 }, WidthRow { std::nextafter(2.0, 3.0), 0.75 },
                                 WidthRow { 4.0, 0.75 }, WidthRow { std::nextafter(4.0, 5.0), 0.6 }, WidthRow { 300.0, 0.6 } })
    {
        SCOPED_TRACE(row.sideDb);
        EXPECT_EQ(LoudnessAnalyser::widthSuggestionFor(row.sideDb), row.width);
    }

    struct ShelfRow
    {
        double tiltTarget, tilt, shelfDb;
    };
    // The high shelf is the tilt target minus the measured tilt, bounded to 0..6 dB: -15 minus
    // -17.5 gives 2.5, -15 minus -10 gives -5 raised to 0, and -13 minus -30 gives 17 cut to 6.
    for (const ShelfRow& row : { ShelfRow { -15.0, -15.0, 0.0 }, ShelfRow { -15.0, -10.0, 0.0 }, ShelfRow { -15.0, -17.5, 2.5 },
                                 ShelfRow { -15.0, -21.0, 6.0 }, ShelfRow { -13.0, -30.0, 6.0 }, ShelfRow { -13.0, -15.0, 2.0 } })
    {
        EXPECT_EQ(LoudnessAnalyser::highShelfSuggestionFor(row.tiltTarget, row.tilt), row.shelfDb)
            << row.tiltTarget << " " << row.tilt;
    }
}

TEST(LoudnessAnalyser, SuggestionsFollowTheProfile)
{
    const double rate = 48000.0;
    const int n = samples(6.0, rate);
    // Heavy sub-bass under a little midrange: the low end dominates.
    const Signal x = testkit::multiTone({ { 40.0, 0.5 }, { 1000.0, 0.1 } }, rate, n);

    // Both profiles run on the same bass-heavy signal; class and low shelf depend only on the sub
    // share, while stage gain and high shelf follow each profile's stage and tilt targets.
    for (const LoudnessProfile& profile : { studioProfile(), reelProfile() })
    {
        SCOPED_TRACE(profile.name);
        LoudnessAnalyser analyser;
        analyser.setProfile(profile);
        analyser.prepare(rate); // the profile survives prepare
        feed(analyser, x, x);
        const AnalysisResult r = analyser.getResults();
        EXPECT_STREQ(analyser.getProfile().name, profile.name);
        ASSERT_TRUE(r.integratedValid);
        EXPECT_EQ(r.suggestedStageGainDb, profile.stageTargetLufs - r.integratedLufs);
        EXPECT_EQ(r.suggestedHighShelfDb, LoudnessAnalyser::highShelfSuggestionFor(profile.tiltTarget, r.tiltDb));
        EXPECT_GT(r.subShare, 0.9);
        EXPECT_EQ(r.materialClass, 2);
        EXPECT_EQ(r.suggestedLowShelfDb, -4.0);
    }

    // Under 400 ms the stage gain aims from the short-term loudness.
    LoudnessAnalyser brief;
    brief.prepare(rate);
    // Two 4800-sample hops make 200 ms, short of a gating block, so integrated is invalid and the
    // suggestion uses short-term loudness; -16 is the stage target of the default studio profile.
    brief.process(x.data(), x.data(), 2 * 4800);
    const AnalysisResult r = brief.getResults();
    EXPECT_FALSE(r.integratedValid);
    EXPECT_EQ(r.suggestedStageGainDb, -16.0 - r.shortTermLufs);
}

// So do finite samples beyond the largest float, which a double-precision host can send: their
// squares overflow the block powers, and an infinite power stays in the integrated loudness
// (and the spectrum) until the next reset.
TEST(LoudnessAnalyser, NonFiniteSamplesCountAsSilence)
{
    const double rate = 48000.0;
    const int n = samples(2.0, rate);
    Signal left = testkit::whiteNoise(n, 0.4, 31), right = testkit::whiteNoise(n, 0.4, 32);
    Signal dirtyLeft = left, dirtyRight = right;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double largest = std::numeric_limits<double>::max();
    const double huge[] = { largest, -largest / 2, 1e300, -1e39 };
    // From sample 1000, and then every 3001 samples, one position per channel gets NaN or
    // infinity, alternating by index. The position 1500 later gets a finite value beyond float
    // range. The clean copies zero exactly those positions, so equal results mean each such sample
    // is read as 0.
    for (int i = 1000; i < n; i += 3001)
    {
        left[static_cast<size_t>(i)] = right[static_cast<size_t>(i + 7)] = 0.0;
        dirtyLeft[static_cast<size_t>(i)] = (i / 3001) % 2 == 0 ? nan : inf;
        dirtyRight[static_cast<size_t>(i + 7)] = -inf;
        left[static_cast<size_t>(i + 1500)] = right[static_cast<size_t>(i + 1500)] = 0.0;
        dirtyLeft[static_cast<size_t>(i + 1500)] = huge[(i / 3001) % 4];
        dirtyRight[static_cast<size_t>(i + 1500)] = huge[(i / 3001 + 1) % 4];
    }
    const AnalysisResult dirty = measure(dirtyLeft, dirtyRight, rate);
    // The dirty run must still reach a valid integrated value, so the bad samples left no infinite
    // or NaN power in any gating block.
    EXPECT_TRUE(sameResult(measure(left, right, rate), dirty));
    EXPECT_TRUE(dirty.integratedValid);
}

TEST(LoudnessAnalyser, ResetClearsTheMeasurementButKeepsProfileAndFilters)
{
    const double rate = 44100.0;
    const int n = samples(3.0, rate);
    const Signal a = testkit::whiteNoise(n, 0.5, 41), b = testkit::whiteNoise(n, 0.2, 42);
    const Signal tone = testkit::sine(3000.0, rate, n, 0.9);

    // The profile is set before prepare here and after prepare in the reused analyser, so the
    // order of the two calls must not matter.
    LoudnessAnalyser fresh;
    fresh.setProfile(reelProfile());
    fresh.prepare(rate);
    feed(fresh, a, b);

    LoudnessAnalyser reused;
    reused.prepare(rate);
    reused.setProfile(reelProfile());
    feed(reused, tone, tone, 1000); // louder, peakier, different spectrum; ends mid-block and mid-frame
    reused.process(tone.data(), tone.data(), 77);
    // The later run matches the fresh one exactly only if reset drops all measurement state,
    // including the block and spectrum frame in progress; profile and filters stay, since prepare
    // is not called again.
    reused.reset();
    feed(reused, a, b);

    EXPECT_TRUE(sameResult(fresh.getResults(), reused.getResults()));
    EXPECT_STREQ(reused.getProfile().name, "reel");
}

TEST(LoudnessAnalyser, CountZeroOrNegativeDoesNothing)
{
    // 9600 samples are two 100 ms hops at 48 kHz.
    const Signal x = testkit::whiteNoise(9600, 0.5, 3);
    LoudnessAnalyser analyser;
    analyser.prepare(48000.0);
    feed(analyser, x, x);
    const AnalysisResult before = analyser.getResults();
    // Zero and negative counts must change nothing, leaving every field bit-identical.
    analyser.process(x.data(), x.data(), 0);
    analyser.process(x.data(), x.data(), -5);
    EXPECT_TRUE(sameResult(before, analyser.getResults()));
}

TEST(LoudnessAnalyser, TruePeakOfAConstantIsTheConstant)
{
    // Every interpolation phase has unity gain at DC. The constant is reached through a slow
    // raised-cosine rise: a step would ring in the interpolator (as it would in any band-limited
    // reconstruction).
    for (double level : { 0.25, -0.8 })
    {
        // At 48 kHz, 96000 samples are 2 s; the first 24000 (0.5 s) rise from zero and the rest
        // hold the constant, while the negative level checks that the peak is taken by magnitude.
        Signal x(96000, level);
        for (int i = 0; i < 24000; ++i)
            x[static_cast<size_t>(i)] *= 0.5 - 0.5 * std::cos(testkit::kPi * i / 24000.0);
        EXPECT_NEAR(measure(x, testkit::silence(96000), 48000.0).truePeakMaxDb, 20.0 * std::log10(std::fabs(level)), 1e-6);
    }
}

TEST(LoudnessAnalyser, TruePeakFindsPeaksBetweenSamples)
{
    // fs/4 at 45 degrees: every sample is 3 dB under the crest, which lies halfway between two
    // samples; the interpolator sees within a few hundredths of a dB of it.
    const double rate = 48000.0;
    const Signal x = testkit::sine(12000.0, rate, 48000, 0.5, testkit::kPi / 4.0);
    const AnalysisResult r = measure(x, x, rate);
    EXPECT_NEAR(testkit::toDb(testkit::peak(x)), testkit::toDb(0.5) - 3.01, 0.01);
    // The bounds allow the interpolated peak to fall up to 0.4 dB short of the crest or 0.2 dB
    // over it, far tighter than the 3 dB the raw samples miss.
    EXPECT_GT(r.truePeakMaxDb, testkit::toDb(0.5) - 0.4);
    EXPECT_LT(r.truePeakMaxDb, testkit::toDb(0.5) + 0.2);
}

TEST(LoudnessAnalyser, OwnFftEqualsFftw)
{
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Random input in [-1, 1) at the analyser's own frame size; only bins 0..n/2 are compared with
    // the reference.
    const int n = LoudnessAnalyser::fftSize;
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x)
        v = u(generator);
    std::vector<std::complex<double>> ours(x.begin(), x.end());
    loudness::RadixTwoFft(n).forward(ours.data());
    const auto reference = testkit::frequencyResponse(x, n);
    double worst = 0.0;
    for (int k = 0; k <= n / 2; ++k)
        worst = std::max(worst, std::abs(ours[static_cast<size_t>(k)] - reference[static_cast<size_t>(k)]));
    // Bins hold sums of 8192 unit-size samples (magnitudes around 90); 8.0e-14 measured with
    // either instruction set.
    EXPECT_LT(worst, 2e-13);
    // The upper half mirrors the lower for a real input.
    for (int k = 1; k < n / 2; k += 511)
        EXPECT_NEAR(std::abs(ours[static_cast<size_t>(n - k)] - std::conj(ours[static_cast<size_t>(k)])), 0.0, 1e-9);
}

namespace
{
// The long-term spectrum rebuilt with FFTW: 8192-point frames of the mid signal every 4096
// samples, symmetric Hann window, and the tilt and sub share of those sums.
struct SpectrumFigures
{
    // Zero in both fields is also what the analyser reports when fewer than two frames were
    // active.
    double tiltDb = 0.0;
    double subShare = 0.0;
};
// Frames of n samples start every n/2 and must fit entirely, so samples after the last full frame
// are ignored; each frame is the windowed mid (L+R)/2, and its bin powers add to the running sums.
SpectrumFigures referenceSpectrum(const Signal& left, const Signal& right, double rate)
{
    const int n = 8192;
    std::vector<double> sums(n / 2 + 1, 0.0);
    int active = 0;
    for (size_t start = 0; start + n <= left.size(); start += n / 2)
    {
        std::vector<double> frame(n);
        double energy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // The n-1 denominator makes the window symmetric, zero at both ends.
            const double w = 0.5 - 0.5 * std::cos(2.0 * testkit::kPi * i / (n - 1));
            frame[static_cast<size_t>(i)] = w * (left[start + static_cast<size_t>(i)] + right[start + static_cast<size_t>(i)]) * 0.5;
            energy += frame[static_cast<size_t>(i)] * frame[static_cast<size_t>(i)];
        }
        // A frame counts as active when its windowed energy exceeds this limit; every frame still
        // adds to the sums, and the active count only decides whether figures are returned.
        active += energy > 8.192e-5 ? 1 : 0;
        const auto spectrum = testkit::frequencyResponse(frame, n);
        for (int k = 0; k <= n / 2; ++k)
            sums[static_cast<size_t>(k)] += std::norm(spectrum[static_cast<size_t>(k)]);
    }
    SpectrumFigures f;
    if (active < 2)
        return f;
    // Mean of per-bin dB values over bins whose centre lies in [lo, hi] inclusive; the 1e-30 keeps
    // an empty bin from giving log10(0).
    const auto band = [&](double lo, double hi) {
        double total = 0.0;
        int count = 0;
        for (int k = 0; k <= n / 2; ++k)
            if (k * rate / n >= lo && k * rate / n <= hi)
            {
                total += 10.0 * std::log10(sums[static_cast<size_t>(k)] + 1e-30);
                ++count;
            }
        return total / count;
    };
    // Tilt is the mean level of the 2 to 12 kHz bins minus that of the 100 to 500 Hz bins, so a
    // dull, bass-heavy spectrum gives a negative value.
    f.tiltDb = band(2000.0, 12000.0) - band(100.0, 500.0);
    double all = 0.0, sub = 0.0;
    for (int k = 0; k <= n / 2; ++k)
    {
        // Bin k sits at k·rate/n Hz: at 48 kHz bin 10 is about 58.6 Hz, the last one counted as
        // sub, and bin 11 is about 64.5 Hz.
        const double frequency = k * rate / n;
        if (frequency >= 20.0 && frequency <= 16000.0)
        {
            all += sums[static_cast<size_t>(k)];
            sub += frequency < 60.0 ? sums[static_cast<size_t>(k)] : 0.0;
        }
    }
    // Sub-60 Hz power over all power from 20 Hz to 16 kHz inclusive, so the share lies in 0..1.
    f.subShare = sub / all;
    return f;
}
} // namespace

TEST(LoudnessAnalyser, SpectrumFiguresEqualAnFftwRebuild)
{
    struct Case
    {
        const char* name;
        double rate;
        std::vector<std::pair<double, double>> tones;
        double noise;
    };
    const std::vector<Case> cases = {
        { "noise and bass at 44.1 kHz", 44100.0, { { 45.0, 0.2 }, { 5000.0, 0.01 } }, 0.05 },
        { "tones at 48 kHz", 48000.0, { { 30.0, 0.1 }, { 300.0, 0.3 }, { 6000.0, 0.02 } }, 0.0 },
        { "noise at 96 kHz", 96000.0, {}, 0.3 },
        // At 32 kHz bin 4096 lies exactly at 16 kHz and belongs to the share's total: the
        // Nyquist tone (alternating samples) puts most of its power there.
        { "bass and a Nyquist tone at 32 kHz", 32000.0, { { 40.0, 0.3 }, { 16000.0, 0.3 } }, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 123 extra samples make every rate's signal end partway through both a spectrum frame and
        // a 100 ms hop.
        const int n = samples(3.0, c.rate) + 123;
        Signal left = testkit::multiTone(c.tones, c.rate, n);
        // The Nyquist case is rebuilt sample by sample as a 40 Hz sine plus an exact alternating
        // ±0.3 sequence, which at 32 kHz is the 16 kHz tone.
        if (c.tones.size() == 2 && c.tones[1].first == 16000.0)
            for (int i = 0; i < n; ++i)
                left[static_cast<size_t>(i)] = 0.3 * std::sin(2.0 * testkit::kPi * 40.0 * i / c.rate) + (i % 2 == 0 ? 0.3 : -0.3);
        // Right starts as a copy, so without noise the mid equals the left; with noise each
        // channel gets its own seed.
        Signal right = left;
        if (c.noise > 0.0)
        {
            const Signal a = testkit::whiteNoise(n, c.noise, 51), b = testkit::whiteNoise(n, c.noise, 52);
            for (int i = 0; i < n; ++i)
            {
                left[static_cast<size_t>(i)] += a[static_cast<size_t>(i)];
                right[static_cast<size_t>(i)] += b[static_cast<size_t>(i)];
            }
        }
        const AnalysisResult r = measure(left, right, c.rate);
        const SpectrumFigures expected = referenceSpectrum(left, right, c.rate);
        // Bins far from pure tones hold only rounding noise, whose level depends on the
        // transform's arithmetic; they move the mean of dB values by a few 1e-8 dB.
        EXPECT_NEAR(r.tiltDb, expected.tiltDb, 1e-6);
        EXPECT_NEAR(r.subShare, expected.subShare, 1e-12);
        // The class is checked through the threshold helper on the reference share, so a share
        // just across a boundary shows as a class mismatch.
        EXPECT_EQ(r.materialClass, LoudnessAnalyser::materialClassFor(expected.subShare));
    }
}

TEST(LoudnessAnalyser, QuietFramesDoNotCountAsActive)
{
    // At 1e-3 RMS the windowed energy of a frame is about 3072 x 1e-6, far above the limit;
    // at 1e-4 RMS a sine's frames stay under it, so no spectrum figures appear at all.
    const double rate = 48000.0;
    const int n = samples(3.0, rate);
    // The amplitudes are the RMS times √2, giving sines of 1e-3 and 1e-4 RMS.
    const Signal loud = testkit::sine(1000.0, rate, n, 1e-3 * std::sqrt(2.0));
    const Signal quiet = testkit::sine(1000.0, rate, n, 1e-4 * std::sqrt(2.0));
    EXPECT_NE(measure(loud, loud, rate).tiltDb, 0.0);
    const AnalysisResult r = measure(quiet, quiet, rate);
    // Without two active frames, tilt and sub share keep their 0 start values even though the
    // signal is well above digital silence.
    EXPECT_EQ(r.tiltDb, 0.0);
    EXPECT_EQ(r.subShare, 0.0);
}
