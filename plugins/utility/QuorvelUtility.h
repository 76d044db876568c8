#pragma once

// The utility effect: polarity, gain, channel routing, balance trims, mid/side width and solo,
// bass mono and a DC filter, then mute, on one stereo pair in double precision. Parameter
// values are stored exactly as pushed (the processor sends 0..1) and read once per block:
// a change acts from the first sample of the next block, without smoothing.

#include "Biquad.h"
#include "EffectBase.h"

namespace fx::QuorvelUtility
{
// Routing modes; the processor sends mode index x 0.25.
enum class Routing : int
{
    stereo = 0,
    swap,
    left,   // both outputs carry the left channel
    right,  // both outputs carry the right channel
    mono    // both outputs carry the average
};

// Mid/side solo; the processor sends solo index x 0.5.
enum class Solo : int
{
    off = 0,
    mid,
    side
};

class QuorvelUtility final : public EffectBase
{
public:
    // Parameter indexes: the order is shared with the processor's parameter layout.
    enum Parameter : int
    {
        gain = 0,
        mute,
        phaseLeft,
        phaseRight,
        mode,
        balanceLeft,
        balanceRight,
        width,
        solo,
        dcFilter,
        bassMono,
        bassMonoFrequency,
        numParameters
    };

    QuorvelUtility() = default;

    bool copyEffectName(char* dest) override;
    bool reservedFlagE() override { return true; }

    void processFloatBlock(float** inputs, float** outputs, int numSamples) override;
    void processDoubleBlock(double** inputs, double** outputs, int numSamples) override;

    float getParameterValue(int index) override;
    void setParameterValue(int index, float value) override;
    void copyParameterUnit(int index, char* dest) override;
    void copyParameterName(int index, char* dest) override;
    void formatParameterValue(int index, char* dest) override;

private:
    template <typename Sample>
    void processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept;

    void designBassMono(double crossoverHz, double rate) noexcept;

    float parameters[numParameters] = { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.28f };

    // DC filter: previous input and previous output per channel.
    double dcInLeft = 0.0, dcOutLeft = 0.0, dcInRight = 0.0, dcOutRight = 0.0;

    // Bass-mono low-pass; a new section passes everything until the first design.
    Biquad bassMonoFilter;
    double designedCrossoverHz = -1.0;  // no design yet: the first block with bass mono on designs
    double designedSampleRate = 0.0;
};
} // namespace fx::QuorvelUtility
