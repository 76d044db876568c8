// A minimal effect on the interface: it keeps the conformance suite honest about what it
// checks, independently of any real effect's algorithm.

#include "EffectConformance.h"

#include "EffectMath.h"
#include "EffectText.h"

namespace
{
class GainEffect final : public EffectBase
{
public:
    bool copyEffectName(char* dest) override
    {
        fx::copyEffectText(dest, "GainEffect");
        return true;
    }
    bool reservedFlagE() override { return true; }

    void processFloatBlock(float** in, float** out, int n) override { processSamples(in, out, n); }
    void processDoubleBlock(double** in, double** out, int n) override { processSamples(in, out, n); }

    float getParameterValue(int index) override
    {
        // Casting to unsigned turns a negative index into a large value, so one comparison rejects
        // both negative indices and indices of 2 or more.
        return static_cast<unsigned>(index) < 2u ? values[index] : 0.0f;
    }
    void setParameterValue(int index, float value) override
    {
        if (static_cast<unsigned>(index) < 2u)
            values[index] = fx::clampNormalised(value);
    }
    void copyParameterUnit(int, char* dest) override { fx::copyEffectText(dest, "dB"); }
    void copyParameterName(int index, char* dest) override { fx::copyEffectText(dest, index == 0 ? "Gain" : "Trim"); }
    void formatParameterValue(int index, char* dest) override
    {
        // The value is shown in dB with one decimal. For example, 0.75 becomes 0.75*48-24 = 12,
        // shown as "12.0".
        fx::printEffectText(dest, "%.1f", gainDb(getParameterValue(index)));
    }
    bool parseParameterText(int index, const char* text, float& value) override
    {
        float db = 0.0f;
        if (static_cast<unsigned>(index) >= 2u || ! tryParseFloat(text, db))
            return false;
        // This inverts gainDb: 0 dB gives 0.5, and +24 dB gives 1. Out-of-range text such as +48
        // dB gives 1.5, because nothing here clamps it.
        value = (db + 24.0f) / 48.0f;
        return true;
    }
    bool canParseParameterText(int index) override { return static_cast<unsigned>(index) < 2u; }

private:
    // Maps the normalised 0..1 range onto -24..+24 dB linearly, so 0.5 is 0 dB.
    static double gainDb(float v) { return v * 48.0 - 24.0; }

    template <typename Sample>
    void processSamples(Sample** in, Sample** out, int n)
    {
        // The dB values of both parameters add before conversion, so the defaults give 0 dB in
        // total. The gain is fixed for the whole block.
        const double g = fx::dbToGain(gainDb(values[0]) + gainDb(values[1]));
        for (int i = 0; i < n; ++i)
        {
            // Both inputs are read before either output is written, so processing in place keeps
            // the samples intact.
            const double l = in[0][i], r = in[1][i];
            out[0][i] = static_cast<Sample>(l * g);
            out[1][i] = static_cast<Sample>(r * g);
        }
    }

    float values[2] = { 0.5f, 0.5f };
};
} // namespace

INSTANTIATE_TEST_SUITE_P(TestEffect, EffectConformance,
                         ::testing::Values(ConformanceCase { "GainEffect", [] { return std::make_unique<GainEffect>(); },
                                                             2, true, true, {}, 1e-6 }));
