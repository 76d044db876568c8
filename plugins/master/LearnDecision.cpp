/*
 * Turns the learn analyser's result and a loudness profile into complete chain settings. The
 * profile picks one of two tables, reel or studio; within it the material class picks a charge
 * row, and the profile alone picks the fixed presence, clip and limit values. Stage gain, width
 * and both shelves follow the analyser's suggestions, and the target loudness comes from the
 * profile. The function reads nothing but its two arguments.
 */
#include "LearnDecision.h"

#include <algorithm>
#include <cstdint>

namespace
{
struct ChargeRow
{
    double compression, attack, release, saturation;
    std::int32_t satMode;
    double character;
    std::int32_t charMode, detectorHp;
    double mix;
};

// [material class]: the heavier the low end, the gentler the saturation (and, in the studio,
// a higher detector high-pass so the bass does not pump the compressor).
constexpr ChargeRow studioCharge[3] = {
    { 5.5, 4.5, 4.0, 4.5, 1, 6.5, 2, 1, 70.0 },
    { 5.5, 4.5, 4.0, 4.0, 1, 6.5, 2, 1, 65.0 },
    { 5.5, 4.5, 4.0, 3.5, 0, 6.5, 2, 2, 60.0 },
};
constexpr ChargeRow reelCharge[3] = {
    { 6.5, 3.5, 3.5, 6.0, 2, 7.0, 2, 1, 85.0 },
    { 6.5, 3.5, 3.5, 4.5, 1, 7.0, 2, 1, 75.0 },
    { 6.5, 3.5, 3.5, 4.5, 1, 7.0, 2, 1, 70.0 },
};

struct OutputStages
{
    double clipCeilingDb, clipKnee, clipTilt, clipBias;
    double limitCeilingDb, limitAttackMs, limitRelease;
    bool limitTruePeak;
    double tonePresenceDb;
};

constexpr OutputStages studioOutput { -1.0, 35.0, 50.0, 0.0, -1.5, 60.0, 1.0, true, 1.5 };
constexpr OutputStages reelOutput { -0.5, 22.0, 55.0, 15.0, -1.0, 45.0, 0.8, true, 2.5 };
} // namespace

ChainSettings decideLearnedSettings(const AnalysisResult& result, const LoudnessProfile& profile)
{
    const bool reel = isReelProfile(profile);
    // Any material class other than 1 or 2 falls back to row 0, so a class of 5 or -1 reads the
    // first row and the index stays within the three rows.
    const int materialClass = result.materialClass == 1 || result.materialClass == 2 ? result.materialClass : 0;
    const ChargeRow& charge = (reel ? reelCharge : studioCharge)[materialClass];
    const OutputStages& output = reel ? reelOutput : studioOutput;

    ChainSettings s;
    // Only the gain is clamped here. ChainSettings never clamps, so width and both shelves pass
    // through exactly as suggested.
    s.stageGainDb = std::clamp(result.suggestedStageGainDb, -24.0, 24.0);
    s.stageWidth = result.suggestedWidth;

    s.compression = charge.compression;
    s.attack = charge.attack;
    s.release = charge.release;
    s.saturation = charge.saturation;
    s.satMode = charge.satMode;
    s.character = charge.character;
    s.charMode = charge.charMode;
    s.detectorHp = charge.detectorHp;
    s.mix = charge.mix;

    s.toneLowDb = result.suggestedLowShelfDb;
    s.tonePresenceDb = output.tonePresenceDb;
    s.presenceQ = 0.9;
    s.toneHighDb = result.suggestedHighShelfDb;

    s.clipCeilingDb = output.clipCeilingDb;
    s.clipKnee = output.clipKnee;
    s.clipTilt = output.clipTilt;
    s.clipBias = output.clipBias;
    s.limitCeilingDb = output.limitCeilingDb;
    s.limitAttackMs = output.limitAttackMs;
    s.limitRelease = output.limitRelease;
    s.limitTruePeak = output.limitTruePeak;

    s.targetLufs = profile.targetLufs;
    return s;
}
