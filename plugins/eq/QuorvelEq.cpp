/*
 * Turns the stored normalised parameter values into band settings, designs each band's
 * second-order section, and runs stereo blocks through the eight bands and then the output gain.
 * It also writes the names, units and display text the host asks for. The parameter array is the
 * only state the host writes. setParameterValue stores values as given, and every block starts by
 * redesigning all bands from that array, so a change is heard from the next block on. Float and
 * double blocks share one template that computes in double.
 */
#include "QuorvelEq.h"

#include "BiquadDesign.h"
#include "EffectMath.h"
#include "EffectText.h"

#include <cmath>
#include <cstdio>

namespace fx::QuorvelEq
{
namespace
{
// Indexed by typeFromNormalised, whose result is limited to 0..5, so it stays within these six
// entries.
const char* const typeNames[numTypes] = { "Bell", "LoShelf", "HiShelf", "LoCut", "HiCut", "Notch" };
// Indexed by index % fieldsPerBand, in the order of the BandField values.
const char* const fieldNames[fieldsPerBand] = { "Type", "Freq", "Gain", "Q", "On" };

bool isFinite(const Biquad& s) noexcept
{
    return std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) && std::isfinite(s.a1)
           && std::isfinite(s.a2);
}

// The unsigned cast turns a negative index into a huge value, so one comparison rejects both
// negative indices and those of 41 or more.
bool isValidIndex(int index) noexcept { return static_cast<unsigned>(index) < static_cast<unsigned>(numParameters); }
} // namespace

int typeFromNormalised(float value) noexcept
{
    // Worked example: 0.6f gives 3.0000001 + 0.5, which truncates to 3 (LoCut); 0.4f gives 2.5,
    // which truncates to 2 (HiShelf).
    return static_cast<int>(5.0f * fx::clampNormalised(value) + 0.5f);
}

// At 0.5 this gives 20 * sqrt(1000), about 632 Hz.
double frequencyFromNormalised(double value) noexcept { return 20.0 * std::pow(1000.0, value); }

double gainFromNormalised(double value) noexcept { return (value - 0.5) * 30.0; }

// At the default of 0.4 this gives about 0.80.
double qFromNormalised(double value) noexcept { return 0.1 * std::pow(180.0, value); }

bool isOnFromNormalised(float value) noexcept { return value >= 0.5f; }

double outputGainDbFromNormalised(double value) noexcept { return (value - 0.5) * 24.0; }

double limitDesignFrequency(double frequencyHz, double rate) noexcept
{
    // At 44.1 kHz the ceiling is 21609 Hz, so 20 kHz passes unchanged; at 32 kHz it is 15680 Hz.
    // NaN fails both tests below and is returned as it came.
    const double ceiling = 0.49 * rate;
    if (frequencyHz > ceiling)
        return ceiling;
    if (frequencyHz < 20.0)
        return 20.0;
    return frequencyHz;
}

void designBand(Biquad& section, int type, double frequencyHz, double gainDb, double q, double rate) noexcept
{
    const double f = limitDesignFrequency(frequencyHz, rate);
    switch (type)
    {
        case bellType: cookbook::peak(section, f, q, gainDb, rate); break;
        case lowShelfType: cookbook::lowShelf(section, f, q, gainDb, rate); break;
        case highShelfType: cookbook::highShelf(section, f, q, gainDb, rate); break;
        case lowCutType: cookbook::highPass(section, f, q, rate); break;
        case highCutType: cookbook::lowPass(section, f, q, rate); break;
        case notchType: cookbook::notch(section, f, q, rate); break;
        // An unknown type writes the identity and returns early, skipping the finiteness check.
        default: section.setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0); return;
    }
    if (! isFinite(section))
        section.setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
}

QuorvelEq::QuorvelEq()
{
    // The frequency defaults sit at round musical frequencies: 20 * x Hz for these x.
    const double frequencyMultiples[numBands] = { 2.0, 6.0, 17.5, 45.0, 125.0, 300.0, 500.0, 800.0 };
    // Read as 0.2 * k: LoCut, LoShelf, four Bells, HiShelf, HiCut. Only the four middle bands
    // start switched on.
    const float typeDefaults[numBands] = { 0.6f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 0.8f };
    const float onDefaults[numBands] = { 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f };

    for (int b = 0; b < numBands; ++b)
    {
        parameters[parameterIndex(b, typeField)] = typeDefaults[b];
        // log(x) / log(1000) inverts frequencyFromNormalised, so band b starts at 20 * x Hz. For
        // example, x = 45 gives about 0.551, which maps back to 900 Hz.
        parameters[parameterIndex(b, frequencyField)] =
            static_cast<float>(std::log(frequencyMultiples[b]) / std::log(1000.0));
        parameters[parameterIndex(b, gainField)] = 0.5f;
        parameters[parameterIndex(b, qField)] = 0.4f;
        parameters[parameterIndex(b, onField)] = onDefaults[b];
    }
    parameters[outputIndex] = 0.5f;
}

bool QuorvelEq::copyEffectName(char* dest)
{
    fx::copyEffectText(dest, "QuorvelEq");
    return true;
}

void QuorvelEq::updateCoefficients() noexcept
{
    const double rate = usableSampleRate(sampleRate);
    for (int b = 0; b < numBands; ++b)
    {
        // The band's five fields are consecutive, so v[field] reads them by their BandField
        // offsets.
        const float* v = &parameters[static_cast<size_t>(parameterIndex(b, 0))];
        Biquad& band = bands[static_cast<size_t>(b)];
        // Switching off leaves the band's states alone; the identity section passes what they
        // hold into the next two samples and then runs empty.
        if (! isOnFromNormalised(v[onField]))
        {
            band.setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
            continue;
        }
        designBand(band, typeFromNormalised(v[typeField]), frequencyFromNormalised(v[frequencyField]),
                   gainFromNormalised(v[gainField]), qFromNormalised(v[qField]), rate);
    }
}

template <typename Sample>
void QuorvelEq::processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    updateCoefficients();
    // Worked once per block: 0.5 gives 0 dB, a gain of 1.0.
    const double outputGain = fx::dbToGain(outputGainDbFromNormalised(parameters[outputIndex]));

    for (int i = 0; i < numSamples; ++i)
    {
        // There is no reset: one non-finite sample in a band's state would silence the
        // effect for the life of the instance, so such samples enter as silence, and so do
        // huge finite ones that the bands' gains would carry past the largest double.
        double left = fx::usableSampleOrZero(static_cast<double>(inputs[0][i]));
        double right = fx::usableSampleOrZero(static_cast<double>(inputs[1][i]));
        // Each band keeps separate left and right state, and the sample passes through the bands
        // in array order.
        for (Biquad& band : bands)
        {
            left = band.processLeft(left);
            right = band.processRight(right);
        }
        outputs[0][i] = static_cast<Sample>(left * outputGain);
        outputs[1][i] = static_cast<Sample>(right * outputGain);
    }
}

void QuorvelEq::processFloatBlock(float** inputs, float** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

void QuorvelEq::processDoubleBlock(double** inputs, double** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

float QuorvelEq::getParameterValue(int index)
{
    return isValidIndex(index) ? parameters[static_cast<size_t>(index)] : 0.0f;
}

void QuorvelEq::setParameterValue(int index, float value)
{
    if (isValidIndex(index))
        parameters[static_cast<size_t>(index)] = value;
}

void QuorvelEq::copyParameterUnit(int index, char* dest)
{
    const char* unit = "";
    if (index == outputIndex)
        unit = "dB";
    else if (isValidIndex(index))
    {
        // Reached only for band fields, because the output index is tested first. Type and On have
        // no unit.
        switch (index % fieldsPerBand)
        {
            case frequencyField: unit = "Hz"; break;
            case gainField: unit = "dB"; break;
            case qField: unit = "Q"; break;
            default: break;
        }
    }
    fx::copyEffectText(dest, unit);
}

void QuorvelEq::copyParameterName(int index, char* dest)
{
    if (index == outputIndex)
        fx::copyEffectText(dest, "Output");
    else if (isValidIndex(index))
        std::snprintf(dest, kEffectTextSize, "B%d %s", index / fieldsPerBand + 1, fieldNames[index % fieldsPerBand]);
    else
        fx::copyEffectText(dest, "");
}

void QuorvelEq::formatParameterValue(int index, char* dest)
{
    if (! isValidIndex(index))
    {
        fx::copyEffectText(dest, "");
        return;
    }
    const float v = parameters[static_cast<size_t>(index)];
    // This is tested before the modulo because 40 % 5 is 0, which would otherwise read as a type
    // field.
    if (index == outputIndex)
    {
        fx::printEffectText(dest, "%+.1f", outputGainDbFromNormalised(v));
        return;
    }
    switch (index % fieldsPerBand)
    {
        case typeField: fx::copyEffectText(dest, typeNames[typeFromNormalised(v)]); break;
        case frequencyField: fx::printEffectText(dest, "%.0f", frequencyFromNormalised(v)); break;
        case gainField: fx::printEffectText(dest, "%+.1f", gainFromNormalised(v)); break;
        case qField: fx::printEffectText(dest, "%.2f", qFromNormalised(v)); break;
        // Only onField reaches this default.
        default: fx::copyEffectText(dest, isOnFromNormalised(v) ? "On" : "Off"); break;
    }
}
} // namespace fx::QuorvelEq
