#pragma once

// The one interface behind which every effect algorithm sits. An effect is a plain object
// with no framework dependency: its owner writes the sample rate, pushes normalised
// parameter values by index and hands it blocks of separate channel buffers.
//
// The order of the virtual operations is part of the interface and must not change.
struct EffectBase
{
    // Hz; 0 until the owner writes the host rate. Each effect applies its own fallback
    // when the value is unusable.
    float sampleRate = 0.0f;

    virtual ~EffectBase() = default;

    // Writes the effect's name into a 32-character buffer.
    virtual bool copyEffectName(char* /*dest*/) { return false; }

    // Reserved slots: no effect and no caller, kept so the table layout stays fixed.
    virtual void reservedHookA() {}
    virtual void reservedHookB() {}
    virtual void reservedHookC() {}
    virtual bool reservedFlagD() { return true; }
    virtual bool reservedFlagE() { return false; }
    virtual void reservedHookF() {}

    // inputs[0..1] are left/right (the compressors also read inputs[2..3] as their side
    // chain), outputs[0..1] receive the result; outputs may alias inputs. A count of 0 or
    // less processes nothing.
    virtual void processFloatBlock(float** inputs, float** outputs, int numSamples) = 0;
    virtual void processDoubleBlock(double** inputs, double** outputs, int numSamples) = 0;

    virtual float getParameterValue(int index) = 0;
    virtual void setParameterValue(int index, float value) = 0;

    // Text operations write into caller buffers of exactly kEffectTextSize characters.
    virtual void copyParameterUnit(int index, char* dest) = 0;
    virtual void copyParameterName(int index, char* dest) = 0;
    virtual void formatParameterValue(int index, char* dest) = 0;
    virtual bool parseParameterText(int /*index*/, const char* /*text*/, float& /*value*/) { return false; }
    virtual bool canParseParameterText(int /*index*/) { return false; }
};
