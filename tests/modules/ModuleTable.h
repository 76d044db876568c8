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
    // The largest difference between runs of the same input in different block partitions,
    // or through two instances: 0 where the module computes every sample the same way.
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
        // 1.43e-5 (1-sample blocks at 44.1 kHz; 1e-5 at 7-sample blocks), measured. Memory:
        // after a 1e30 burst the compressor's and the limiter's envelopes take between 4 and
        // 5 s to come back within 1e-6 of the silent run (4.2e-6 at 4 s); after a burst of
        // the largest float (the loudest sample the chain processes) 5 s leave 4.2e-7, 5.5 s
        // one float step (5.96e-8 in single precision, 6.10e-8 in double), measured.
        // Thrash: 0.5 through stage gain and push of +24 dB each and the tone's +6 dB
        // shelves, clipper and limiter bypassed: 0.5 x 10^(60/20) = 500 (measured 13.1).
        { "Quorvel Master", "QuorvelMaster", "QuorvelLimit", false, false, 1.5e-5, 5.5, 6.1e-8, 500.0,
          { { "bypass_stage", 1.0f }, { "bypass_charge", 1.0f }, { "bypass_tone", 1.0f } },
          // Stage Gain: viewport (20, 48), card (8, 8), knob (8, 24), rotary (10, 0, 64, 64).
          78, 112 },
#endif
#ifdef QUORVEL_BUILT_QuorvelLimit
        // Exact in every partition and after every burst once its release (3 s) has passed.
        // Thrash: with Delta on, the input after +24 dB gain minus the limited signal, then
        // +24 dB output: (0.5 x 15.85 + 1) x 15.85 = 141.7 (measured 80.4).
        { "Quorvel Limit", "QuorvelLimit", "QuorvelMaster", true, false, 0.0, 3.0, 0.0, 141.7, {},
          // Gain: first knob cell (24, 51, 84, 91), rotary (10, 0, 64, 64).
          66, 83 },
#endif
#ifdef QUORVEL_BUILT_QuorvelClip
        // Exact in every partition and after every burst once its filters and auto-gain
        // follower (3 s) have settled. Thrash: 0.5 through +24 dB input and output gains and
        // the auto gain's largest factor of 4: 0.5 x 15.85 x 15.85 x 4 = 502 (measured 33.4).
        { "Quorvel Clip", "QuorvelClip", "QuorvelMaster", true, false, 0.0, 3.0, 0.0, 502.0, {},
          // Input: first knob cell (22, 51, 84, 91), rotary (10, 0, 64, 64).
          64, 83 },
#endif
#ifdef QUORVEL_BUILT_QuorvelUtility
        // Exact in every partition and after every burst once its DC and bass-mono filters
        // (3 s) have settled. Thrash: 0.5 per channel through +35 dB gain, with the side
        // widened four times: (0.5 + 4 x 0.5) x 56.2 = 140.6 (measured 110.3).
        { "Quorvel Utility", "QuorvelUtility", "QuorvelMaster", true, false, 0.0, 3.0, 0.0, 140.6, {},
          // Gain: first knob cell (62, 53, 84, 91), rotary (10, 0, 64, 64).
          104, 85 },
#endif
#ifdef QUORVEL_BUILT_QuorvelCharge
        // Two fresh instances given the same input already differ by up to 1.49e-8 (which
        // samples differ changes from run to run), so partitions and bursts are held to one
        // float step at the output's level: measured 5.96e-8 and 2.98e-8 (3 s of memory:
        // its envelopes and filters). Thrash: 0.5 through +20 dB input, the make-up table's
        // +37.45 dB with no reduction, and +20 dB output: 0.5 x 10^(77.45/20) = 3735
        // (measured 9.3).
        { "Quorvel Charge", "QuorvelCharge", "QuorvelMaster", true, true, 6e-8, 3.0, 3e-8, 3735.0, {},
          // First knob cell (24, 50, 84, 91), rotary (10, 0, 64, 64).
          66, 82 },
#endif
#ifdef QUORVEL_BUILT_QuorvelGlue
        // As Charge: instances differ by up to 1.49e-8; partitions 5.96e-8 and bursts
        // 2.98e-8 measured. Thrash: 0.5 through the +24 dB make-up, the compressor never
        // adding gain: 0.5 x 15.85 = 7.93 (measured 6.43). The latency pulse runs with the
        // threshold at 0 dB: at its default the compressor's gain moves within the pulse and
        // moves its peak (2 to 3 samples early).
        { "Quorvel Glue", "QuorvelGlue", "QuorvelMaster", true, true, 6e-8, 3.0, 3e-8, 7.93, { { "threshold", 1.0f } },
          // First knob cell (28, 50, 84, 91), rotary (10, 0, 64, 64).
          70, 82 },
#endif
#ifdef QUORVEL_BUILT_QuorvelEq
        // Exact in every partition and after every burst once its filters (3 s) have settled.
        // Thrash: eight bands of +15 dB may stack at one frequency, then +12 dB output:
        // 0.5 x 10^(132/20) = 1.99e6 (measured 3.49e5, +117 dB).
        { "Quorvel EQ", "QuorvelEq", "QuorvelMaster", true, false, 0.0, 3.0, 0.0, 1.99e6, {},
          // Output: knob cell (796, 415, 84, 91), rotary (10, 0, 64, 64).
          838, 447 },
#endif
    };
    return rows;
}
} // namespace modulesuite
