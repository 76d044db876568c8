#pragma once

// An independent ITU-R BS.1770 meter (libebur128) to check our own loudness and true-peak
// measurements against.

#include <ebur128.h>

#include <vector>

namespace testkit
{
class ReferenceLoudness
{
public:
    ReferenceLoudness(int numChannels, double sampleRate);
    ~ReferenceLoudness();
    ReferenceLoudness(const ReferenceLoudness&) = delete;
    ReferenceLoudness& operator=(const ReferenceLoudness&) = delete;

    // Adds frames; every channel vector holds the same number of samples.
    void add(const std::vector<std::vector<double>>& channels);

    double integratedLufs() const;
    double shortTermLufs() const;
    double momentaryLufs() const;
    // Maximum true peak over all channels so far, in dBTP.
    double truePeakDb() const;

private:
    ebur128_state* state = nullptr;
    int channels = 0;
};

// One-shot helpers for a whole stereo signal.
double referenceIntegratedLufs(const std::vector<double>& left, const std::vector<double>& right, double sampleRate);
double referenceTruePeakDb(const std::vector<double>& left, const std::vector<double>& right, double sampleRate);
} // namespace testkit
