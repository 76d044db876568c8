#pragma once

#include "LearnState.h"

// One consistent set of meter values for the editor. Levels not yet measured read -100.
struct MeterSnapshot
{
    double inputLufs = -100.0;
    double inputTruePeakDb = -100.0;
    double outputLufs = -100.0;
    double outputTruePeakDb = -100.0;
    double chargeGainReductionDb = 0.0;
    double clipShaveDb = 0.0;
    double limitGainReductionDb = 0.0;
};

// The learn as the editor sees it: state and the share of the listening phase done.
struct LearnStatus
{
    LearnState state = LearnState::idle;
    double progress = 0.0;
};
