#pragma once

#include <cstdint>

// Everything the mastering chain needs to configure its five modules, in physical units, plus
// the loudness the learn aims at. A plain record: it does not clamp; the chain maps each field
// onto its module. The defaults equal the defaults of the host-visible parameters.
struct ChainSettings
{
    // Stage
    double stageGainDb = 0.0;
    double stageWidth = 1.0; // 1 = unchanged, 0 = mono

    // Charge (amounts on a 1..10 scale)
    double compression = 5.5;
    double attack = 4.5;
    double release = 4.0;
    double saturation = 4.5;
    std::int32_t satMode = 1; // 0 Mild, 1 Moderate, 2 Hot
    double character = 6.5;
    std::int32_t charMode = 2;   // 0 Fat, 1 Warm, 2 Bright
    std::int32_t detectorHp = 1; // 0 Off, 1 100 Hz, 2 300 Hz
    double mix = 70.0;           // percent

    // Tone
    double toneLowDb = 0.0; // cut only
    double tonePresenceDb = 0.0;
    double presenceQ = 0.9;
    double toneHighDb = 0.0; // boost only

    // Clip (percent except the ceiling)
    double clipCeilingDb = -1.0;
    double clipKnee = 35.0;
    double clipTilt = 50.0;
    double clipBias = 0.0; // -100..100

    // Limit
    double limitCeilingDb = -1.5;
    double limitAttackMs = 60.0;
    double limitRelease = 1.0;
    bool limitTruePeak = true;

    // Loudness the learn's level phase sets the output to.
    double targetLufs = -9.5;
};
