#pragma once

// The compressor-saturator: input gain, a log-domain soft-knee compressor fed by the signal
// or by an external side chain, a rounded clipping curve, three fixed character sections,
// dry/wet mix and output gain. One "Compres" control walks threshold, knee, slope and
// make-up together along measured tables, so the effect stays musical at every setting.

#include "Biquad.h"
#include "EffectBase.h"
#include "EffectMath.h"

#include <atomic>
#include <cstdint>

namespace fx::simd
{
struct KernelTable;
}

namespace fx::QuorvelCharge
{
class QuorvelCharge final : public EffectBase
{
public:
    // Parameter indexes; the order is a contract with the owners' parameter layouts.
    enum Parameter
    {
        input,
        compress,
        attack,
        release,
        saturation,
        saturationMode,
        character,
        characterMode,
        detectorHighPass,
        stereoMode,
        sideChain,
        sideChainGain,
        mix,
        output,
        numParameters
    };

    QuorvelCharge();

    bool copyEffectName(char* dest) override;
    bool reservedFlagE() override { return true; }

    // inputs: left, right, side-chain left, side-chain right (the side chain is read only
    // while "SideChn" is on); outputs: left, right. In place is exact.
    void processFloatBlock(float** inputs, float** outputs, int numSamples) override;
    void processDoubleBlock(double** inputs, double** outputs, int numSamples) override;

    float getParameterValue(int index) override;
    void setParameterValue(int index, float value) override;
    void copyParameterUnit(int index, char* dest) override;
    void copyParameterName(int index, char* dest) override;
    void formatParameterValue(int index, char* dest) override;
    bool parseParameterText(int index, const char* text, float& value) override;
    bool canParseParameterText(int index) override;

    // Clears envelopes, filter states and the smoothing start; parameters, coefficients and
    // the noise states stay.
    void resetState() noexcept;

    // Designs the detector high-pass and the character sections for a rate, the two voicings
    // and the character depth (0..1); cheap when nothing changed since the last call.
    void updateCoefficients(double rate, int detectorVoicing, int characterVoicing, double characterDepth) noexcept;

    // Gain reduction in dB (never negative) of detector channel 1 (left, or mid in M/S) and
    // channel 2 (right, or side), published for meters on other threads.
    std::atomic<double> gainReductionLeftDb { 0.0 };
    std::atomic<double> gainReductionRightDb { 0.0 };

private:
    template <typename Sample>
    void processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept;

    float parameters[numParameters] {};
    double smoothedValues[numParameters] {};
    bool smoothingPrimed = false;

    // The sub-block's gains and coefficients, taken again only when what they follow from
    // (smoothed values, sub-block length, rate) changes.
    struct RememberedSettings
    {
        Remembered<2> glide, attack, release;
        Remembered<1> inputGain, sideChainGain, outputGain, makeUpGain;
    } remembered;
    // The clipping curve's value at the bias, for the curve, bias and kernel set it was taken with.
    struct BiasCurve
    {
        double bias = 0.0, exponent = 0.0, offset = 0.0;
        const simd::KernelTable* kernels = nullptr;
    } biasCurve;

    Biquad detectorFilter;
    double detectorLevelGain = 1.0;
    Biquad characterFilters[3];

    double designedSampleRate = 0.0;
    int designedDetectorMode = -1;
    int designedCharacterMode = -1;
    double designedCharacter = -1.0;

    std::uint32_t ditherStateLeft = 0;
    std::uint32_t ditherStateRight = 0;
};
} // namespace fx::QuorvelCharge
