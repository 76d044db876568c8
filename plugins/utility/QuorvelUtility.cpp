#include "QuorvelUtility.h"

#include "BiquadDesign.h"
#include "EffectMath.h"
#include "EffectText.h"

#include <cmath>

namespace fx::QuorvelUtility
{
namespace
{
constexpr const char* parameterNames[numParameters] = { "Gain",  "Mute",  "Phase L", "Phase R", "Mode",     "Bal L",
                                                        "Bal R", "Width", "M/S",     "DC",      "BassMono", "BM Freq" };
constexpr const char* routingWords[] = { "Stereo", "Swap", "L", "R", "Mono" };
constexpr const char* soloWords[] = { "Off", "Mid", "Side" };

// A 0.707 quality factor keeps the crossover maximally flat (Butterworth to three digits).
constexpr double bassMonoQ = 0.707;

bool isOn(float value) noexcept { return value >= 0.5f; }

double gainDb(float value) noexcept { return 70.0 * (static_cast<double>(value) - 0.5); }
double balance(float value) noexcept { return 2.0 * (static_cast<double>(value) - 0.5); }

// A trim only attenuates: it falls linearly to 0 below the centre and never boosts above it.
double trim(float value) noexcept
{
    const double b = balance(value);
    return b >= 0.0 ? 1.0 : b + 1.0;
}

double crossoverHz(float value) noexcept { return 40.0 * std::pow(25.0, static_cast<double>(value)); }

// Rounds a choice value (index x step) back to its index. The clamp happens in float, before
// the conversion, so a NaN or a huge value pushed by a caller can never convert out of range.
int choiceIndex(float value, float steps) noexcept
{
    float x = steps * value + 0.5f;
    if (! (x >= 0.0f))
        x = 0.0f;
    else if (x > steps)
        x = steps;
    return static_cast<int>(x);
}

Routing routingFor(float value) noexcept { return static_cast<Routing>(choiceIndex(value, 4.0f)); }
Solo soloFor(float value) noexcept { return static_cast<Solo>(choiceIndex(value, 2.0f)); }
} // namespace

bool QuorvelUtility::copyEffectName(char* dest)
{
    copyEffectWord(dest, "QuorvelUtility");
    return true;
}

void QuorvelUtility::processFloatBlock(float** inputs, float** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

void QuorvelUtility::processDoubleBlock(double** inputs, double** outputs, int numSamples)
{
    processSamples(inputs, outputs, numSamples);
}

float QuorvelUtility::getParameterValue(int index)
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(numParameters) ? values[index] : 0.0f;
}

void QuorvelUtility::setParameterValue(int index, float value)
{
    if (static_cast<unsigned>(index) < static_cast<unsigned>(numParameters))
        values[index] = value;
}

void QuorvelUtility::copyParameterUnit(int index, char* dest)
{
    switch (index)
    {
    case paramGain: copyEffectText(dest, "dB"); break;
    case paramWidth: copyEffectText(dest, "%"); break;
    case paramBassMonoFrequency: copyEffectText(dest, "Hz"); break;
    default: copyEffectText(dest, ""); break;
    }
}

void QuorvelUtility::copyParameterName(int index, char* dest)
{
    const bool known = static_cast<unsigned>(index) < static_cast<unsigned>(numParameters);
    copyEffectText(dest, known ? parameterNames[index] : "");
}

void QuorvelUtility::formatParameterValue(int index, char* dest)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(numParameters))
    {
        copyEffectWord(dest, "");
        return;
    }

    const float v = values[index];
    switch (static_cast<Parameter>(index))
    {
    case paramGain: printEffectText(dest, "%+.1f", gainDb(v)); break;
    case paramMute:
    case paramDcFilter:
    case paramBassMono: copyEffectWord(dest, isOn(v) ? "On" : "Off"); break;
    case paramPhaseLeft:
    case paramPhaseRight: copyEffectWord(dest, isOn(v) ? "Inv" : "Norm"); break;
    case paramMode: copyEffectWord(dest, routingWords[static_cast<int>(routingFor(v))]); break;
    case paramBalanceLeft:
    case paramBalanceRight: printEffectText(dest, "%+.2f", balance(v)); break;
    case paramWidth: printEffectText(dest, "%.0f", 400.0 * static_cast<double>(v)); break;
    case paramSolo: copyEffectWord(dest, soloWords[static_cast<int>(soloFor(v))]); break;
    case paramBassMonoFrequency: printEffectText(dest, "%.0f", crossoverHz(v)); break;
    case numParameters: break;
    }
}

void QuorvelUtility::designBassMono(double crossover, double rate) noexcept
{
    // The design frequency stays inside 20 Hz .. 0.49 fs; a NaN value designs at 20 Hz.
    double f = crossover;
    if (f > 0.49 * rate)
        f = 0.49 * rate;
    else if (! (f >= 20.0))
        f = 20.0;

    cookbook::lowPass(bassMono, f, bassMonoQ, rate);
    designedCrossoverHz = crossover;
    designedSampleRate = rate;
}

template <typename Sample>
void QuorvelUtility::processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    double rate = static_cast<double>(sampleRate);
    if (! (rate >= 8000.0))
        rate = 48000.0;

    const double gain = dbToGain(gainDb(values[paramGain]));
    const bool mute = isOn(values[paramMute]);
    const bool invertLeft = isOn(values[paramPhaseLeft]);
    const bool invertRight = isOn(values[paramPhaseRight]);
    const Routing routing = routingFor(values[paramMode]);
    const double trimLeft = trim(values[paramBalanceLeft]);
    const double trimRight = trim(values[paramBalanceRight]);
    const double width = 4.0 * static_cast<double>(values[paramWidth]);
    const Solo solo = soloFor(values[paramSolo]);
    const bool dcOn = isOn(values[paramDcFilter]);
    const bool bassMonoOn = isOn(values[paramBassMono]);

    // One-pole DC blocker: the pole 1 - 10 pi / fs puts the corner near 5 Hz.
    const double dcPole = 1.0 - 31.41592653589793 / rate;

    if (bassMonoOn)
    {
        const double crossover = crossoverHz(values[paramBassMonoFrequency]);
        // Changes up to 0.01 Hz are inaudible and keep the current design; the negated test
        // also redesigns after a NaN crossover, which compares unequal to everything.
        if (! (std::fabs(crossover - designedCrossoverHz) <= 0.01) || rate != designedSampleRate)
            designBassMono(crossover, rate);
    }

    if (numSamples <= 0)
        return;

    const Sample* inLeft = inputs[0];
    const Sample* inRight = inputs[1];
    Sample* outLeft = outputs[0];
    Sample* outRight = outputs[1];

    for (int i = 0; i < numSamples; ++i)
    {
        double l = finiteOrZero(static_cast<double>(inLeft[i]));
        double r = finiteOrZero(static_cast<double>(inRight[i]));

        if (invertLeft)
            l = -l;
        if (invertRight)
            r = -r;

        l *= gain;
        r *= gain;

        switch (routing)
        {
        case Routing::stereo: break;
        case Routing::swap:
        {
            const double t = l;
            l = r;
            r = t;
            break;
        }
        case Routing::left: r = l; break;
        case Routing::right: l = r; break;
        case Routing::mono: l = r = (l + r) * 0.5; break;
        }

        l *= trimLeft;
        r *= trimRight;

        double mid = (l + r) * 0.5;
        double side = (l - r) * 0.5;
        if (solo == Solo::mid)
        {
            side = 0.0;
        }
        else
        {
            side *= width;
            if (solo == Solo::side)
                mid = 0.0;
        }
        l = mid + side;
        r = mid - side;

        if (bassMonoOn || dcOn)
        {
            // Parameter values far outside 0..1 can overflow the gain or width; only finite
            // samples may enter the filter states, which live as long as the effect.
            l = finiteOrZero(l);
            r = finiteOrZero(r);
        }

        if (bassMonoOn)
        {
            // The low-passed parts are replaced by their average: L + R passes unchanged,
            // while L - R loses what lies below the crossover.
            const double lowLeft = bassMono.processLeft(l);
            const double lowRight = bassMono.processRight(r);
            const double low = (lowLeft + lowRight) * 0.5;
            l = l - lowLeft + low;
            r = r - lowRight + low;
        }

        if (dcOn)
        {
            const double yLeft = l - dcInLeft + dcPole * dcOutLeft;
            dcInLeft = l;
            dcOutLeft = yLeft;
            l = yLeft;

            const double yRight = r - dcInRight + dcPole * dcOutRight;
            dcInRight = r;
            dcOutRight = yRight;
            r = yRight;
        }

        // The filters above have already run, so their states keep following the audio.
        if (mute)
            l = r = 0.0;

        outLeft[i] = static_cast<Sample>(l);
        outRight[i] = static_cast<Sample>(r);
    }
}
} // namespace fx::QuorvelUtility
