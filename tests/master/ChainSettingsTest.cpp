/*
 * Checks that a default ChainSettings holds the parameter defaults and takes its loudness target
 * from the studio profile. It then checks that the studio and reel profiles carry their listed
 * targets, and that isReelProfile accepts a profile only when its name's bytes equal "reel"
 * exactly. The tests share no state.
 */
#include "ChainSettings.h"
#include "LoudnessProfile.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ChainSettings, DefaultsAreTheParameterDefaultsAndTheStudioTarget)
{
    const ChainSettings s;
    EXPECT_EQ(s.stageGainDb, 0.0);
    EXPECT_EQ(s.stageWidth, 1.0);
    EXPECT_EQ(s.compression, 5.5);
    EXPECT_EQ(s.attack, 4.5);
    EXPECT_EQ(s.release, 4.0);
    EXPECT_EQ(s.saturation, 4.5);
    EXPECT_EQ(s.satMode, 1);
    EXPECT_EQ(s.character, 6.5);
    EXPECT_EQ(s.charMode, 2);
    EXPECT_EQ(s.detectorHp, 1);
    EXPECT_EQ(s.mix, 70.0);
    EXPECT_EQ(s.toneLowDb, 0.0);
    EXPECT_EQ(s.tonePresenceDb, 0.0);
    EXPECT_EQ(s.presenceQ, 0.9);
    EXPECT_EQ(s.toneHighDb, 0.0);
    EXPECT_EQ(s.clipCeilingDb, -1.0);
    EXPECT_EQ(s.clipKnee, 35.0);
    EXPECT_EQ(s.clipTilt, 50.0);
    EXPECT_EQ(s.clipBias, 0.0);
    EXPECT_EQ(s.limitCeilingDb, -1.5);
    EXPECT_EQ(s.limitAttackMs, 60.0);
    EXPECT_EQ(s.limitRelease, 1.0);
    EXPECT_TRUE(s.limitTruePeak);
    // Checked both against studioProfile() and as a literal, so changing the studio target alone
    // fails the second check.
    EXPECT_EQ(s.targetLufs, studioProfile().targetLufs);
    EXPECT_EQ(s.targetLufs, -9.5);
}

TEST(LoudnessProfile, TheTwoProfiles)
{
    struct Row
    {
        LoudnessProfile profile;
        const char* name;
        double target, tilt, stage;
        bool reel;
    };
    // One row per profile; only the reel row expects isReelProfile to be true.
    for (const Row& row : { Row { studioProfile(), "studio", -9.5, -15.0, -16.0, false },
                            Row { reelProfile(), "reel", -8.5, -13.0, -14.0, true } })
    {
        // Each failure is labelled with the row's name, so the table's two rows can be told apart.
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.profile.name, row.name);
        EXPECT_EQ(row.profile.targetLufs, row.target);
        EXPECT_EQ(row.profile.tiltTarget, row.tilt);
        EXPECT_EQ(row.profile.stageTargetLufs, row.stage);
        EXPECT_EQ(isReelProfile(row.profile), row.reel);
    }
}

TEST(LoudnessProfile, OnlyTheExactNameReelCountsAsReel)
{
    // A name that matches as a prefix or differs in case is another profile.
    for (const char* name : { "Reel", "reel ", "ree", "reels", "REEL", "", "studio" })
    {
        LoudnessProfile p = reelProfile();
        p.name = name;
        EXPECT_FALSE(isReelProfile(p)) << '"' << name << '"';
    }
    LoudnessProfile nameless = reelProfile();
    // A null name must count as not reel.
    nameless.name = nullptr;
    EXPECT_FALSE(isReelProfile(nameless));

    // Another buffer with the same bytes is still "reel": the bytes count, not the pointer.
    char copy[5];
    // Five bytes include the terminator, so copy is a separate, terminated string with the same
    // contents.
    std::memcpy(copy, "reel", 5);
    LoudnessProfile p = studioProfile();
    p.name = copy;
    EXPECT_TRUE(isReelProfile(p));
}
