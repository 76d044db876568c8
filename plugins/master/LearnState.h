#pragma once

// Phase of the chain's learn; the values are shared with the editor's learn button.
enum class LearnState : int
{
    idle = 0,
    listening = 1,     // the learn analyser takes the chain input for ten seconds
    settingLevels = 2  // learned settings in force; measuring ahead of the clipper to set the push
};
