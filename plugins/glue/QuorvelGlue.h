#pragma once

#include "EffectBase.h"

#include <atomic>
#include <cstdint>

namespace fx
{
namespace QuorvelGlue
{
// The bus compressor: a stereo-linked feed-forward design working in decibels. A peak
// detector behind a first-order high-pass (fed by the main input or the side chain) drives a
// soft-knee gain computer; attack/release ballistics, optionally with a program-dependent
// release, smooth the reduction; makeup acts on the compressed path only, before the dry/wet
// mix and an optional soft clip.
//
// Parameters take effect at the next block call without smoothing. There is no reset: the
// envelopes, filter states and noise states live as long as the object.
class QuorvelGlue : public EffectBase
{
public:
    enum Parameter
    {
        threshold,
        ratio,
        attack,
        release,
        makeup,
        range,
        dryWet,
        sideChain,
        sideChainHighPass,
        softClip,
        numParameters
    };

    QuorvelGlue();

    bool copyEffectName(char* dest) override;

    void processFloatBlock(float** inputs, float** outputs, int numSamples) override;
    void processDoubleBlock(double** inputs, double** outputs, int numSamples) override;

    float getParameterValue(int index) override;
    void setParameterValue(int index, float value) override;

    void copyParameterUnit(int index, char* dest) override;
    void copyParameterName(int index, char* dest) override;
    void formatParameterValue(int index, char* dest) override;
    bool parseParameterText(int index, const char* text, float& value) override;
    bool canParseParameterText(int index) override;

private:
    template <typename Sample>
    void processSamples(Sample** inputs, Sample** outputs, int numSamples);

    // Slow envelope of the automatic release, dB.
    double autoReleaseDb = 0.0;

public:
    // Main gain-reduction envelope in dB (0 or more): the plug-in's meter reads it from the
    // message thread, so it is stored once per block with relaxed order.
    std::atomic<double> gainReductionDb { 0.0 };

private:
    // Low-pass states whose difference from the detector signal forms the high-pass.
    double detectorStateLeft = 0.0;
    double detectorStateRight = 0.0;
    // xorshift states of the noise floor and the float dither, one per channel.
    std::uint32_t ditherStateLeft = 0;
    std::uint32_t ditherStateRight = 0;
    // Normalised values in index order, stored as given: values outside 0..1 extend the mappings.
    // Non-finite values are never stored.
    float parameters[numParameters];
};
} // namespace QuorvelGlue
} // namespace fx
