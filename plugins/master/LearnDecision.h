#pragma once

#include "ChainSettings.h"
#include "LoudnessAnalyser.h"
#include "LoudnessProfile.h"

// The learn's decision: the settings of every stage from what the learn analyser heard and
// its profile. The stage gain, width and shelves follow the analyser's suggestions, the charge
// stage a fixed row per profile and material class, and presence, clip, limit and target
// loudness fixed values per profile. Pure.
ChainSettings decideLearnedSettings(const AnalysisResult& result, const LoudnessProfile& profile);
