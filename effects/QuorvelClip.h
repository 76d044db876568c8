#pragma once

// The mastering clipper: a soft-knee curve run at four times the sample rate, with first-order
// antiderivative anti-aliasing, between a pre-emphasis tilt and its exact inverse. An optional
// asymmetry (with a DC blocker behind it), automatic power matching, a delta output and a dry
// mix complete it. The oversampled path and the dry delay line up at 6 samples of latency.

#include "Biquad.h"
#include "EffectBase.h"
#include "EffectMath.h"

#include <atomic>

namespace fx::QuorvelClip
{
// The left and the right sample of one frame side by side. The two channels are independent,
// so the oversampled path runs them through the same operations together, which the compiler
// maps onto two-lane vector instructions.
// Left undefined when declared without an initialiser, so the per-call scratch arrays cost
// nothing; every state below is initialised.
struct alignas(16) StereoLanes
{
    double lane[2];
};

// One two-path polyphase half-band stage for both channels. Each path is a chain of six
// first-order allpass sections running at the lower rate, so a stage costs twelve multiplies
// per low-rate sample however steep its transition band is.
struct HalfbandStage
{
    static constexpr int numSections = 6;

    struct AllpassState
    {
        StereoLanes xPrevious {};
        StereoLanes yPrevious {};
    };

    AllpassState branch0[numSections];
    AllpassState branch1[numSections];
    StereoLanes heldSample {}; // decimating stages only: the odd sample awaiting the next pair

    // Upsampling, each low-rate sample in gives the even and the odd high-rate sample out;
    // downsampling, each pair of high-rate samples in gives one low-rate sample out.
    void clear() noexcept;
};

struct Oversampler4x
{
    HalfbandStage up1x;   // 1x to 2x
    HalfbandStage up2x;   // 2x to 4x
    HalfbandStage down4x; // 4x to 2x
    HalfbandStage down2x; // 2x to 1x

    void clear() noexcept;
};

// Everything the four-times path reads and carries from one sub-block to the next: the
// oversampler, the emphasis shelves and their inverses, the clipper's recursions, and the
// per-sub-block values it reads.
struct OversampledPath
{
    Oversampler4x oversampler;
    Biquad emphasisHigh, emphasisLow, deemphasisLow, deemphasisHigh;

    // The last two inputs and outputs of each emphasis section (in the order above), which
    // the AVX2 copy's direct-form sections carry from call to call. Valid while neither a
    // redesign nor a baseline call came between; otherwise that copy starts from the
    // sections' own state. Carrying them keeps the output independent of where calls start.
    struct SectionHistory
    {
        StereoLanes x1 {}, x2 {}, y1 {}, y2 {};
    };
    SectionHistory emphasisHistory[4];
    bool emphasisHistoryValid = true;

    StereoLanes previousClipInput {};
    StereoLanes preClipSmootherState {};
    StereoLanes postClipSmootherState {};

    double ceilingGain = 1.0;
    double kneeWidth = 0.35;
    double positiveScale = 1.0;
    double negativeScale = 1.0;
    // The loudest normalised clipper input of the current call.
    StereoLanes blockPeak {};
};

// A sub-block of base-rate frames through the four-times path. Each stage runs over the whole
// sub-block before the next, which gives the processor independent work to overlap; the result
// is the same as running the frames one by one. Built once per instruction set (see
// VectorKernels.h); this is the one for the set in use.
void processOversampled(OversampledPath& path, const StereoLanes* in, StereoLanes* out, int numFrames) noexcept;

class QuorvelClip final : public EffectBase
{
public:
    // Parameter indexes; the order is a contract with the owners' parameter layouts.
    enum Parameter
    {
        input,
        ceiling,
        knee,
        tilt,
        bias,
        mix,
        output,
        autoGain,
        delta,
        numParameters
    };

    // Fixed delay of the processed and the dry path at the base rate; owners report it.
    static constexpr int latencySamples = 6;

    QuorvelClip();

    bool copyEffectName(char* dest) override;
    bool reservedFlagE() override { return true; }

    void processFloatBlock(float** inputs, float** outputs, int numSamples) override;
    void processDoubleBlock(double** inputs, double** outputs, int numSamples) override;

    float getParameterValue(int index) override;
    void setParameterValue(int index, float value) override;
    void copyParameterUnit(int index, char* dest) override;
    void copyParameterName(int index, char* dest) override;
    void formatParameterValue(int index, char* dest) override;
    bool parseParameterText(int index, const char* text, float& value) override;
    bool canParseParameterText(int index) override;

    // Clears every running state and forces the emphasis design and the smoothing to start
    // afresh at the next block. Parameter parameters stay.
    void resetState() noexcept;

    // How far the loudest oversampled clipper input of the last block rose above the ceiling,
    // in dB (0 when it never did). Written by the audio thread, polled by meters.
    std::atomic<double> shaveDb { 0.0 };

    // The clipping curve for a knee half-width k: linear up to 1 - k, a parabola through the
    // knee, flat at 1 from 1 + k on; odd in x.
    static double softKneeClip(double x, double k) noexcept;
    // Its antiderivative, zero at 0 and even in x.
    static double clipAntiderivative(double x, double k) noexcept;

    // Longest run of samples that share one set of smoothed parameters.
    static constexpr int maxSubBlock = 32;

    // Designs the emphasis shelves and their inverses; skipped when nothing changed.
    void updateTiltFilters(double oversampledRate, double tiltAmount) noexcept;

private:
    template <typename Sample>
    void processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept;

    float parameters[numParameters];
    double smoothedValues[numParameters] {};
    bool smoothingPrimed = false;

    // The sub-block's gains and glide, taken again only when what they follow from (smoothed
    // values, sub-block length, rate) changes.
    struct RememberedSettings
    {
        Remembered<2> glide;
        Remembered<1> inputGain, outputGain, ceilingGain;
    } remembered;

    OversampledPath path;
    double designedOversampledRate = 0.0;
    double designedTilt = -1.0;

    double dcInputPrevious[2] {};
    double dcOutputPrevious[2] {};

    double inputPower = 0.0;
    double outputPower = 0.0;
    double autoGainFactor = 1.0;

    static constexpr int dryRingSize = 16;
    static_assert((dryRingSize & (dryRingSize - 1)) == 0 && dryRingSize > latencySamples,
                  "the dry ring's positions wrap by a mask");
    double dryRing[2][dryRingSize] {};
    int dryWritePosition = 0;
};
} // namespace fx::QuorvelClip
