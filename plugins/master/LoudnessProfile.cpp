#include "LoudnessProfile.h"

#include <cstring>

LoudnessProfile studioProfile()
{
    // The record's defaults are the studio profile.
    return {};
}

LoudnessProfile reelProfile()
{
    return { "reel", -8.5, -13.0, -14.0 };
}

bool isReelProfile(const LoudnessProfile& profile) noexcept
{
    return profile.name != nullptr && std::strcmp(profile.name, "reel") == 0;
}
