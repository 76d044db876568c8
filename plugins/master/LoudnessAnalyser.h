#pragma once

#include "Biquad.h"
#include "GatingBlockStore.h"
#include "LoudnessProfile.h"
#include "RadixTwoFft.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>

// What a LoudnessAnalyser reports. The start values are those of a result before anything
// was measured.
struct AnalysisResult
{
    double integratedLufs = -100.0; // gated, since the last reset
    double shortTermLufs = -100.0;  // the last min(closed blocks, 30) 100 ms blocks
    double truePeakMaxDb = -100.0;
    double tiltDb = 0.0;            // 2..12 kHz level minus 100..500 Hz level
    double sideMeasureDb = 0.0;     // short-term loudness minus that of the mid alone
    bool integratedValid = false;   // a gating block passed both gates
    int materialClass = 0;          // 0 light, 1 moderate, 2 heavy low end
    double subShare = 0.0;          // share of the 20..16000 Hz power below 60 Hz
    double suggestedStageGainDb = 0.0;
    double suggestedHighShelfDb = 0.0;
    double suggestedLowShelfDb = 0.0;
    double suggestedWidth = 1.0;
};

// Measures a stereo signal in double precision: loudness after ITU-R BS.1770 (K-weighting,
// 100 ms blocks, 400 ms gating blocks overlapping by 75 %, a 3 s short-term value), true
// peak by 4x polyphase interpolation, a long-term spectrum of the mid signal and a stereo side
// measure; getResults derives the material class and the learn suggestions from them.
//
// Threads: prepare, reset, process and setProfile run on the audio thread; getResults may run
// on any thread at the same time. Everything getResults reads is atomic and every update of it
// is framed by a sequence counter (odd while the audio thread writes), so a reader that saw the
// counter change computes again: it gets a consistent state at most one block old, and the
// audio thread never waits. All storage is made in the constructor, except the gating-block
// store's later pieces: prepareStorage, called from another thread (the processor's timer),
// makes each an hour ahead of need, so the audio thread never allocates.
class LoudnessAnalyser
{
public:
    LoudnessAnalyser();
    LoudnessAnalyser(const LoudnessAnalyser&) = delete;
    LoudnessAnalyser& operator=(const LoudnessAnalyser&) = delete;

    // Designs the filters for the rate and clears the measurement; keeps
    // the profile.
    void prepare(double newSampleRate) noexcept;
    // Clears the measurement; keeps coefficients, rate and profile.
    void reset() noexcept;
    void process(const double* left, const double* right, int numSamples) noexcept;
    // Any thread. Costs a few dozen microseconds on real programme, plus one retry for each
    // time the audio thread publishes during the computation. Worst case: the integrated
    // value's walk over the gating blocks (see GatingBlockStore) grows with a crafted programme
    // that repeats one level exactly on its relative threshold; 5.4 ms have been measured.
    AnalysisResult getResults() const noexcept;
    // Not the audio thread: prepares the gating-block storage the next hour of programme needs.
    void prepareStorage() { gatingBlocks.prepareAhead(); }

    // The profile's name must outlive its use here (the record holds a pointer).
    void setProfile(const LoudnessProfile& newProfile) noexcept;
    LoudnessProfile getProfile() const noexcept;

    // The threshold rules of getResults.
    static int materialClassFor(double subShare) noexcept;
    static double lowShelfSuggestionFor(double subShare) noexcept;
    static double highShelfSuggestionFor(double tiltTargetDb, double tiltDb) noexcept;
    static double widthSuggestionFor(double sideMeasureDb) noexcept;

    static constexpr int fftSize = 8192;
    static constexpr int ringSize = 30;     // 100 ms blocks of the short-term window
    static constexpr int historySize = 24;  // taps of each interpolation phase

private:
    friend struct LoudnessAnalyserProbe; // lets tests and benchmarks file hours of gating blocks

    // BS.1770 K-weighting: the pre-filter shelf, then the RLB high-pass.
    struct KWeighting
    {
        Biquad shelf, highPass;
    };

    void designKWeighting(KWeighting& filter) const noexcept;
    void clearMeasurement() noexcept;
    // Up to maxRun samples that neither close a 100 ms block nor fill the spectrum frame
    // before their last one.
    void processRun(const double* left, const double* right, int numSamples) noexcept;
    void closeBlock() noexcept;
    void spectrumFrame() noexcept;
    void appendGatingBlock(double meanSquare) noexcept;
    AnalysisResult computeResults() const noexcept;

    void beginPublish() noexcept;
    void endPublish() noexcept;

    // Audio thread only.
    KWeighting stereoFilter; // left through the left states, right through the right states
    KWeighting midFilter;    // left states only
    int blockLength = 4800;
    int blockSampleCount = 0;
    double blockStereoPower = 0.0;
    double blockMidPower = 0.0;
    double blockTruePeak = 0.0;
    // The last historySize - 1 samples of the previous run, then the run itself: every
    // interpolation window of a run is one contiguous slice, so the interpolator can compute
    // several neighbouring outputs side by side.
    static constexpr int maxRun = 256;
    double lineLeft[historySize - 1 + maxRun] {};
    double lineRight[historySize - 1 + maxRun] {};
    std::unique_ptr<double[]> frame;
    std::unique_ptr<std::complex<double>[]> fftBuffer;
    loudness::RadixTwoFft fft { fftSize };
    std::unique_ptr<double[]> window;
    int framePosition = 0;
    std::uint32_t publishCount = 0;

    // Published to readers.
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<double> stereoPowerRing[ringSize] {};
    std::atomic<double> midPowerRing[ringSize] {};
    std::atomic<int> ringPosition { 0 };
    std::atomic<std::int64_t> closedBlocks { 0 };
    std::atomic<double> maxTruePeak { 0.0 };
    std::unique_ptr<std::atomic<double>[]> spectrumSum; // fftSize / 2 + 1 bins
    std::atomic<std::int64_t> activeFrames { 0 };
    loudness::GatingBlockStore gatingBlocks;
    std::atomic<const char*> profileName;
    std::atomic<double> profileTargetLufs;
    std::atomic<double> profileTiltTarget;
    std::atomic<double> profileStageTargetLufs;
};
