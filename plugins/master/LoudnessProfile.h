#pragma once

// A delivery target; a default record is the studio profile. The learn decision treats a profile as "reel" only when its name is
// exactly "reel"; everything else gets the studio choices.
struct LoudnessProfile
{
    const char* name = "studio";
    double targetLufs = -9.5;       // output loudness the learn's level phase aims at
    double tiltTarget = -15.0;      // spectral tilt (dB) the learned high shelf aims at
    double stageTargetLufs = -16.0; // loudness the learned stage gain aims at
};

LoudnessProfile studioProfile();
LoudnessProfile reelProfile();

// Byte-exact comparison of the name with "reel", terminating NUL included.
bool isReelProfile(const LoudnessProfile& profile) noexcept;
