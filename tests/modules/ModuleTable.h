#pragma once

// Every built module, one row each: what the suite expects of it as a host sees it. A module
// joins the suite with its row; the build defines QUORVEL_BUILT_<target> for each module
// target that exists, so rows of modules not built yet drop out.

#include <ostream>
#include <utility>
#include <vector>

namespace modulesuite
{
struct ModuleRow
{
    const char* productName;   // the bundle's and the factory's name
    const char* stateTag;      // root tag of its own state chunk
    const char* otherStateTag; // a tag another module writes
    bool monoLayouts;          // accepts mono in and out besides stereo
    bool sideChain;            // has a side-chain input bus
    // The largest difference between runs of the same input in different block partitions.
    // The framework-free effects see every sample the same way whatever the partition; what
    // differs is where per-block work (parameter reads, sub-block boundaries) falls.
    double partitionTolerance;
    // How long what the module saw stays in its output (envelopes, releases, filter tails):
    // after a burst this much later the output equals that of a run that saw silence.
    double memorySeconds;
    double burstTolerance;
    // Largest output peak for noise peaking at 0.5 with every parameter thrashed: the most
    // gain the module's parameters can give, with the reason in the row's comment.
    double thrashPeak;
    // Parameters (ID, normalised value) set for the latency measurement: stages without
    // latency whose minimum-phase filters would move the pulse's peak are bypassed (their
    // dry paths have no delay), so the pulse measures the stages that do delay.
    std::vector<std::pair<const char*, float>> latencyProbeSettings;
    // The centre of one knob's rotary in the editor, for a drag by the (virtual) mouse.
    int knobX, knobY;
};

// Test names and messages show the module's name, not the row's bytes.
inline void PrintTo(const ModuleRow& row, std::ostream* os)
{
    *os << row.productName;
}

inline const std::vector<ModuleRow>& builtModules()
{
    static const std::vector<ModuleRow> rows {
#ifdef QUORVEL_BUILT_QuorvelMaster
        // Partitions: the chain reads its parameters once per host block and runs its stages
        // in passes over each block; at fixed settings tiny blocks still differ by up to
        // 1.43e-5 (1-sample blocks at 44.1 kHz; 1e-5 at 7-sample blocks), measured, against
        // 1e-7 for the single effects. Memory: after a 1e30 burst the compressor's and the
        // limiter's envelopes take between 4 and 5 s to come back within 1e-6 of the silent
        // run (4.2e-6 at 4 s). Thrash: 0.5 through stage gain and push of +24 dB each and the
        // tone's +6 dB shelves, clipper and limiter bypassed: 0.5 x 10^(60/20) = 500
        // (measured 13.1).
        { "Quorvel Master", "QuorvelMaster", "QuorvelLimit", false, false, 2e-5, 5.0, 1e-6, 500.0,
          { { "bypass_stage", 1.0f }, { "bypass_charge", 1.0f }, { "bypass_tone", 1.0f } },
          // Stage Gain: viewport (20, 48), card (8, 8), knob (8, 24), rotary (10, 0, 64, 64).
          78, 112 },
#endif
#ifdef QUORVEL_BUILT_QuorvelLimit
        // Memory: the release and its 25 ms hold. Thrash: with Delta on, the input after +24 dB
        // gain minus the limited signal, then +24 dB output: (0.5 x 15.85 + 1) x 15.85 = 141.7
        // (measured 80.4).
        { "Quorvel Limit", "QuorvelLimit", "QuorvelMaster", true, false, 1e-6, 3.0, 1e-6, 141.7, {},
          // Gain: first knob cell (24, 51, 84, 91), rotary (10, 0, 64, 64).
          66, 83 },
#endif
#ifdef QUORVEL_BUILT_QuorvelClip
        // Memory: the oversampling filters, the tilt and DC filters and the auto-gain follower.
        // Thrash: 0.5 through +24 dB input and output gains and the auto gain's largest factor
        // of 4: 0.5 x 15.85 x 15.85 x 4 = 502 (measured 33.4).
        { "Quorvel Clip", "QuorvelClip", "QuorvelMaster", true, false, 1e-6, 3.0, 1e-6, 502.0, {},
          // Input: first knob cell (22, 51, 84, 91), rotary (10, 0, 64, 64).
          64, 83 },
#endif
    };
    return rows;
}
} // namespace modulesuite
