/*
 * Moves audio between files and WavData, which keeps one sample vector per channel, using
 * libsndfile's interleaved frame buffers in between. readWav reads all frames at once and then
 * splits them by channel; writeWav interleaves the channels and writes a 32-bit float WAV.
 */
#include "WavFile.h"

#include <sndfile.h>

namespace wav
{
bool readWav(const std::string& path, WavData& data)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return false;

    // Sized from the header's frame count, while the channels below are sized by the count
    // actually read.
    std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t frames = sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);

    data.sampleRate = info.samplerate;
    data.channels.assign(static_cast<size_t>(info.channels), std::vector<double>(static_cast<size_t>(frames)));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            data.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * info.channels + c)];
    return true;
}

bool writeWav(const std::string& path, const WavData& data)
{
    if (data.channels.empty())
        return false;

    SF_INFO info {};
    info.samplerate = static_cast<int>(data.sampleRate);
    info.channels = static_cast<int>(data.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;

    // The frame count comes from the first channel, so every other channel must hold at least that
    // many samples.
    const size_t frames = data.channels[0].size();
    std::vector<double> interleaved(frames * data.channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < data.channels.size(); ++c)
            interleaved[i * data.channels.size() + c] = data.channels[c][i];

    const sf_count_t written = sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    // Succeeds only if every frame was written.
    return written == static_cast<sf_count_t>(frames);
}
} // namespace wav
