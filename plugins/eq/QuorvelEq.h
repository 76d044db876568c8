#pragma once

// The equaliser's signal path: eight second-order bands in series per channel, then an output
// gain, all in double precision.
//
// The value mappings and the band design are free functions so that the editor's response
// graph draws its curve with exactly the code that shapes the audio.

#include "Biquad.h"
#include "EffectBase.h"

#include <array>

namespace fx::QuorvelEq
{
constexpr int numBands = 8;
constexpr int fieldsPerBand = 5;
// Index 5 * band + field addresses a band's field; the output gain follows the bands.
enum BandField : int
{
    typeField = 0,
    frequencyField = 1,
    gainField = 2,
    qField = 3,
    onField = 4
};
constexpr int outputIndex = numBands * fieldsPerBand;
constexpr int numParameters = outputIndex + 1;

constexpr int parameterIndex(int band, int field) noexcept { return band * fieldsPerBand + field; }

// Band types in the order of their type index; the owner writes type k as the value 0.2 * k.
enum BandType : int
{
    bellType = 0,
    lowShelfType = 1,
    highShelfType = 2,
    lowCutType = 3,   // high-pass
    highCutType = 4,  // low-pass
    notchType = 5
};
constexpr int numTypes = 6;

// trunc(5 v + 0.5) in single precision, limited to 0..5. Stored values are unclamped, so the
// limit is applied before the conversion to int: NaN reads as Bell, anything above 1 as Notch.
int typeFromNormalised(float value) noexcept;

// 20 * 1000^v Hz: 20 Hz .. 20 kHz over 0..1 (unlimited; see limitDesignFrequency).
double frequencyFromNormalised(double value) noexcept;

// (v - 0.5) * 30 dB: -15 .. +15 dB.
double gainFromNormalised(double value) noexcept;

// 0.1 * 180^v: 0.1 .. 18.
double qFromNormalised(double value) noexcept;

// A band is active when its on value is at least 0.5.
bool isOnFromNormalised(float value) noexcept;

// (v - 0.5) * 24 dB: -12 .. +12 dB.
double outputGainDbFromNormalised(double value) noexcept;

// The frequency a band is designed at: at most 0.49 x rate, so a 20 kHz band at a low rate
// stays below Nyquist instead of folding over, and at least 20 Hz.
double limitDesignFrequency(double frequencyHz, double rate) noexcept;

// Writes the coefficients of one band (type index, frequency in Hz before limiting, gain in
// dB, Q) and leaves its states alone. A type index outside 0..5 gives the identity, and so
// does a design that comes out non-finite (a NaN or absurd parameter value): NaN coefficients
// would poison the band's state, which nothing ever clears.
void designBand(Biquad& section, int type, double frequencyHz, double gainDb, double q, double rate) noexcept;

class QuorvelEq final : public EffectBase
{
public:
    QuorvelEq();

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

    // Redesigns all eight bands from the current values; run at the top of every block.
    void updateCoefficients() noexcept;

    std::array<float, numParameters> parameters {};
    std::array<Biquad, numBands> bands {};
};
} // namespace fx::QuorvelEq
