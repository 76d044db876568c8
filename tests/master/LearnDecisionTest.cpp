/*
 * Pins how decideLearnedSettings turns an AnalysisResult and a LoudnessProfile into ChainSettings.
 * Fixed dynamics, saturation, character and mix values come from a table chosen by the profile's
 * name and the result's material class. Stage gain, width and both shelves are copied from the
 * analyser's suggestions, with the gain clamped to ±24 dB. Limiter, clipper, presence and target
 * values follow the profile. The tests also show that no other measured field of the result
 * changes the outcome.
 */
#include "LearnDecision.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each suggestion gets a distinct value, so a mix-up between the stage gain, width and shelf
// fields shows as a mismatch; validity and -14 LUFS are set although the last test shows the
// decision ignores them.
AnalysisResult resultWithClass(int materialClass)
{
    AnalysisResult r;
    r.integratedValid = true;
    r.integratedLufs = -14.0;
    r.materialClass = materialClass;
    r.suggestedStageGainDb = -2.0;
    r.suggestedWidth = 0.75;
    r.suggestedLowShelfDb = -1.5;
    r.suggestedHighShelfDb = 2.25;
    return r;
}
} // namespace

TEST(LearnDecision, TablesByProfileAndMaterialClass)
{
    // One expected row per profile and material class; saturation, satMode, detectorHp and mix
    // vary with the class, while compression, attack, release, character and charMode differ only
    // by profile.
    struct Row
    {
        bool reel;
        int materialClass;
        double compression, attack, release, saturation;
        int satMode;
        double character;
        int charMode, detectorHp;
        double mix;
    };
    const Row rows[] = {
        { false, 0, 5.5, 4.5, 4.0, 4.5, 1, 6.5, 2, 1, 70.0 },
        { false, 1, 5.5, 4.5, 4.0, 4.0, 1, 6.5, 2, 1, 65.0 },
        { false, 2, 5.5, 4.5, 4.0, 3.5, 0, 6.5, 2, 2, 60.0 },
        { true, 0, 6.5, 3.5, 3.5, 6.0, 2, 7.0, 2, 1, 85.0 },
        { true, 1, 6.5, 3.5, 3.5, 4.5, 1, 7.0, 2, 1, 75.0 },
        { true, 2, 6.5, 3.5, 3.5, 4.5, 1, 7.0, 2, 1, 70.0 },
        // Any other class takes the class-0 row.
        { false, 3, 5.5, 4.5, 4.0, 4.5, 1, 6.5, 2, 1, 70.0 },
        { true, -1, 6.5, 3.5, 3.5, 6.0, 2, 7.0, 2, 1, 85.0 },
    };
    for (const Row& row : rows)
    {
        // The profile comes from its factory, so the per-profile expectations below also fix those
        // factories' values, such as the target of -8.5 LUFS for reel and -9.5 for studio.
        const LoudnessProfile profile = row.reel ? reelProfile() : studioProfile();
        SCOPED_TRACE(std::string(profile.name) + " class " + std::to_string(row.materialClass));
        const AnalysisResult r = resultWithClass(row.materialClass);
        const ChainSettings s = decideLearnedSettings(r, profile);

        EXPECT_EQ(s.compression, row.compression);
        EXPECT_EQ(s.attack, row.attack);
        EXPECT_EQ(s.release, row.release);
        EXPECT_EQ(s.saturation, row.saturation);
        EXPECT_EQ(s.satMode, row.satMode);
        EXPECT_EQ(s.character, row.character);
        EXPECT_EQ(s.charMode, row.charMode);
        EXPECT_EQ(s.detectorHp, row.detectorHp);
        EXPECT_EQ(s.mix, row.mix);

        // From the suggestions.
        EXPECT_EQ(s.stageGainDb, -2.0);
        EXPECT_EQ(s.stageWidth, 0.75);
        EXPECT_EQ(s.toneLowDb, -1.5);
        EXPECT_EQ(s.toneHighDb, 2.25);

        // Per profile.
        EXPECT_EQ(s.tonePresenceDb, row.reel ? 2.5 : 1.5);
        EXPECT_EQ(s.presenceQ, 0.9);
        EXPECT_EQ(s.clipCeilingDb, row.reel ? -0.5 : -1.0);
        EXPECT_EQ(s.clipKnee, row.reel ? 22.0 : 35.0);
        EXPECT_EQ(s.clipTilt, row.reel ? 55.0 : 50.0);
        EXPECT_EQ(s.clipBias, row.reel ? 15.0 : 0.0);
        EXPECT_EQ(s.limitCeilingDb, row.reel ? -1.0 : -1.5);
        EXPECT_EQ(s.limitAttackMs, row.reel ? 45.0 : 60.0);
        EXPECT_EQ(s.limitRelease, row.reel ? 0.8 : 1.0);
        EXPECT_TRUE(s.limitTruePeak);
        EXPECT_EQ(s.targetLufs, row.reel ? -8.5 : -9.5);
    }
}

TEST(LearnDecision, StageGainIsClampedToTwentyFourDecibels)
{
    struct Row
    {
        double suggestion, gain;
    };
    // Clamping is symmetric and inclusive: 29 becomes 24 and -30 becomes -24, while 24, -24, 23.5
    // and 0 pass unchanged.
    for (const Row& row : { Row { 29.0, 24.0 }, Row { 24.0, 24.0 }, Row { 23.5, 23.5 }, Row { -30.0, -24.0 },
                            Row { -24.0, -24.0 }, Row { 0.0, 0.0 } })
    {
        AnalysisResult r = resultWithClass(0);
        r.suggestedStageGainDb = row.suggestion;
        EXPECT_EQ(decideLearnedSettings(r, studioProfile()).stageGainDb, row.gain) << row.suggestion;
    }

    // Very quiet material measured by the analyser's own rule: -45 LUFS under "studio".
    AnalysisResult quiet = resultWithClass(0);
    quiet.integratedLufs = -45.0;
    // Reproduces the analyser's rule, profile stage target minus integrated loudness; the expected
    // 29 means the studio stage target is -16 LUFS, and the decision cuts that 29 dB to 24.
    quiet.suggestedStageGainDb = studioProfile().stageTargetLufs - quiet.integratedLufs;
    EXPECT_EQ(quiet.suggestedStageGainDb, 29.0);
    EXPECT_EQ(decideLearnedSettings(quiet, studioProfile()).stageGainDb, 24.0);
}

TEST(LearnDecision, OnlyTheExactNameReelSelectsTheReelRows)
{
    // Case, leading or trailing whitespace, a newline, another profile's name and the empty string
    // all fail the match, so each falls back to the studio rows although every other field is
    // reel's.
    const char* names[] = { "Reel", "reel ", " reel", "REEL", "reel\n", "studio", "" };
    for (const char* name : names)
    {
        LoudnessProfile p = reelProfile();
        p.name = name;
        const ChainSettings s = decideLearnedSettings(resultWithClass(0), p);
        EXPECT_EQ(s.tonePresenceDb, 1.5) << '"' << name << '"';
        EXPECT_EQ(s.saturation, 4.5) << '"' << name << '"';
        EXPECT_EQ(s.clipKnee, 35.0) << '"' << name << '"';
        // The target always comes from the profile passed in.
        EXPECT_EQ(s.targetLufs, -8.5);
    }
    // The genuine reel profile at class 2 checks the positive case: satMode 1 and detectorHp 1 are
    // reel's class-2 values, where studio's class-2 row has 0 and 2.
    const ChainSettings reel = decideLearnedSettings(resultWithClass(2), reelProfile());
    EXPECT_EQ(reel.satMode, 1);
    EXPECT_EQ(reel.detectorHp, 1);
}

TEST(LearnDecision, NothingElseOfTheResultEntersTheDecision)
{
    // b differs in every measured field and in the validity flag but keeps the class and
    // suggestions, so equal outputs show that those, with the profile, are the only inputs.
    AnalysisResult a = resultWithClass(1);
    AnalysisResult b = a;
    b.integratedLufs = -3.0;
    b.shortTermLufs = -60.0;
    b.truePeakMaxDb = 2.0;
    b.tiltDb = -40.0;
    b.sideMeasureDb = 9.0;
    b.subShare = 0.9;
    b.integratedValid = false;
    const ChainSettings x = decideLearnedSettings(a, reelProfile());
    const ChainSettings y = decideLearnedSettings(b, reelProfile());
    EXPECT_EQ(x.stageGainDb, y.stageGainDb);
    EXPECT_EQ(x.saturation, y.saturation);
    EXPECT_EQ(x.toneHighDb, y.toneHighDb);
    EXPECT_EQ(x.toneLowDb, y.toneLowDb);
    EXPECT_EQ(x.stageWidth, y.stageWidth);
    EXPECT_EQ(x.mix, y.mix);
}
