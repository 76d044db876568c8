#pragma once

#include <array>
#include <cmath>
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

// The 23 module settings in field order, the order of the host parameters that mirror them:
// choices as their index, the true-peak switch as 1 or 0.
constexpr int numModuleSettings = 23;
using ModuleSettingValues = std::array<double, numModuleSettings>;

inline ModuleSettingValues toModuleValues(const ChainSettings& s)
{
    return { s.stageGainDb, s.stageWidth, s.compression, s.attack, s.release, s.saturation,
             static_cast<double>(s.satMode), s.character, static_cast<double>(s.charMode),
             static_cast<double>(s.detectorHp), s.mix, s.toneLowDb, s.tonePresenceDb, s.presenceQ,
             s.toneHighDb, s.clipCeilingDb, s.clipKnee, s.clipTilt, s.clipBias, s.limitCeilingDb,
             s.limitAttackMs, s.limitRelease, s.limitTruePeak ? 1.0 : 0.0 };
}

// The inverse: choices are rounded to their index, the switch is on above 0.5.
inline ChainSettings fromModuleValues(const ModuleSettingValues& v, double targetLufs)
{
    auto choice = [&](int index) { return static_cast<std::int32_t>(std::lround(v[static_cast<size_t>(index)])); };
    ChainSettings s;
    s.stageGainDb = v[0];
    s.stageWidth = v[1];
    s.compression = v[2];
    s.attack = v[3];
    s.release = v[4];
    s.saturation = v[5];
    s.satMode = choice(6);
    s.character = v[7];
    s.charMode = choice(8);
    s.detectorHp = choice(9);
    s.mix = v[10];
    s.toneLowDb = v[11];
    s.tonePresenceDb = v[12];
    s.presenceQ = v[13];
    s.toneHighDb = v[14];
    s.clipCeilingDb = v[15];
    s.clipKnee = v[16];
    s.clipTilt = v[17];
    s.clipBias = v[18];
    s.limitCeilingDb = v[19];
    s.limitAttackMs = v[20];
    s.limitRelease = v[21];
    s.limitTruePeak = v[22] > 0.5;
    s.targetLufs = targetLufs;
    return s;
}
