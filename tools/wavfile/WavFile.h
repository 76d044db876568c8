#pragma once

// WAV reading and writing (libsndfile) for the host tool and for test fixtures.

#include <string>
#include <vector>

namespace wav
{
struct WavData
{
    double sampleRate = 0.0;
    std::vector<std::vector<double>> channels;
};

// Returns false when the file cannot be read.
bool readWav(const std::string& path, WavData& data);
// Writes 32-bit float samples; returns false when the file cannot be written.
bool writeWav(const std::string& path, const WavData& data);
} // namespace wav
