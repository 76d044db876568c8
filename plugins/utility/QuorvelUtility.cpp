#include "QuorvelUtility.h"

#include "BiquadDesign.h"
#include "EffectMath.h"
#include "EffectText.h"

#include <cmath>

namespace fx::QuorvelUtility
{
namespace
{
constexpr const char* parameterNames[QuorvelUtility::numParameters] = { "Gain",  "Mute",  "Phase L", "Phase R", "Mode",     "Bal L",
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
    return static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelUtility::numParameters) ? parameters[index] : 0.0f;
}

void QuorvelUtility::setParameterValue(int index, float value)
{
    if (static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelUtility::numParameters))
        parameters[index] = value;
}

void QuorvelUtility::copyParameterUnit(int index, char* dest)
{
    switch (index)
    {
    case QuorvelUtility::gain: copyEffectText(dest, "dB"); break;
    case QuorvelUtility::width: copyEffectText(dest, "%"); break;
    case QuorvelUtility::bassMonoFrequency: copyEffectText(dest, "Hz"); break;
    default: copyEffectText(dest, ""); break;
    }
}

void QuorvelUtility::copyParameterName(int index, char* dest)
{
    const bool known = static_cast<unsigned>(index) < static_cast<unsigned>(QuorvelUtility::numParameters);
    copyEffectText(dest, known ? parameterNames[index] : "");
}

void QuorvelUtility::formatParameterValue(int index, char* dest)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(QuorvelUtility::numParameters))
    {
        copyEffectWord(dest, "");
        return;
    }

    const float v = parameters[index];
    switch (static_cast<Parameter>(index))
    {
    case QuorvelUtility::gain: printEffectText(dest, "%+.1f", gainDb(v)); break;
    case QuorvelUtility::mute:
    case QuorvelUtility::dcFilter:
    case QuorvelUtility::bassMono: copyEffectWord(dest, isOn(v) ? "On" : "Off"); break;
    case QuorvelUtility::phaseLeft:
    case QuorvelUtility::phaseRight: copyEffectWord(dest, isOn(v) ? "Inv" : "Norm"); break;
    case QuorvelUtility::mode: copyEffectWord(dest, routingWords[static_cast<int>(routingFor(v))]); break;
    case QuorvelUtility::balanceLeft:
    case QuorvelUtility::balanceRight: printEffectText(dest, "%+.2f", balance(v)); break;
    case QuorvelUtility::width: printEffectText(dest, "%.0f", 400.0 * static_cast<double>(v)); break;
    case QuorvelUtility::solo: copyEffectWord(dest, soloWords[static_cast<int>(soloFor(v))]); break;
    case QuorvelUtility::bassMonoFrequency: printEffectText(dest, "%.0f", crossoverHz(v)); break;
    case QuorvelUtility::numParameters: break;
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

    cookbook::lowPass(bassMonoFilter, f, bassMonoQ, rate);
    designedCrossoverHz = crossover;
    designedSampleRate = rate;
}

template <typename Sample>
void QuorvelUtility::processSamples(Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    const double rate = usableSampleRate(sampleRate);

    const double gainFactor = dbToGain(gainDb(parameters[QuorvelUtility::gain]));
    const bool muted = isOn(parameters[QuorvelUtility::mute]);
    const bool invertLeft = isOn(parameters[QuorvelUtility::phaseLeft]);
    const bool invertRight = isOn(parameters[QuorvelUtility::phaseRight]);
    const Routing routing = routingFor(parameters[QuorvelUtility::mode]);
    const double trimLeft = trim(parameters[QuorvelUtility::balanceLeft]);
    const double trimRight = trim(parameters[QuorvelUtility::balanceRight]);
    const double widthFactor = 4.0 * static_cast<double>(parameters[QuorvelUtility::width]);
    const Solo soloMode = soloFor(parameters[QuorvelUtility::solo]);
    const bool dcOn = isOn(parameters[QuorvelUtility::dcFilter]);
    const bool bassMonoOn = isOn(parameters[QuorvelUtility::bassMono]);

    // One-pole DC blocker: the pole 1 - 10 pi / fs puts the corner near 5 Hz.
    const double dcPole = 1.0 - 31.41592653589793 / rate;

    if (bassMonoOn)
    {
        const double crossover = crossoverHz(parameters[QuorvelUtility::bassMonoFrequency]);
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
        // Unusable host samples (non-finite, or beyond the largest float, which the mid and
        // side sums would carry past the largest double) enter as silence.
        double l = usableSampleOrZero(static_cast<double>(inLeft[i]));
        double r = usableSampleOrZero(static_cast<double>(inRight[i]));

        if (invertLeft)
            l = -l;
        if (invertRight)
            r = -r;

        l *= gainFactor;
        r *= gainFactor;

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
        if (soloMode == Solo::mid)
        {
            side = 0.0;
        }
        else
        {
            side *= widthFactor;
            if (soloMode == Solo::side)
                mid = 0.0;
        }
        l = mid + side;
        r = mid - side;

        if (bassMonoOn || dcOn)
        {
            // Parameter parameters far outside 0..1 can overflow the gainFactor or widthFactor; only finite
            // samples may enter the filter states, which live as long as the effect.
            l = finiteOrZero(l);
            r = finiteOrZero(r);
        }

        if (bassMonoOn)
        {
            // The low-passed parts are replaced by their average: L + R passes unchanged,
            // while L - R loses what lies below the crossover.
            const double lowLeft = bassMonoFilter.processLeft(l);
            const double lowRight = bassMonoFilter.processRight(r);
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
        if (muted)
            l = r = 0.0;

        outLeft[i] = static_cast<Sample>(l);
        outRight[i] = static_cast<Sample>(r);
    }
}
} // namespace fx::QuorvelUtility
