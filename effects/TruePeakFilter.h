#pragma once

// The 4x true-peak interpolator shared by the limiter's detector and the loudness analyser's
// meter, so the two can never disagree about what a true peak is.

#include <array>

namespace fx
{
constexpr int truePeakPhases = 4;
constexpr int truePeakTapsPerPhase = 24;

// [phase k][tap j]: tap j multiplies the input j samples back (j = 0 the newest).
using TruePeakTaps = std::array<std::array<double, truePeakTapsPerPhase>, truePeakPhases>;

// A 96-tap Hann-windowed sinc at the original Nyquist frequency, split into its four polyphase
// branches; each branch is normalised to unity gain at DC, so a constant reads its own level at
// every phase.
const TruePeakTaps& truePeakTaps();
} // namespace fx
