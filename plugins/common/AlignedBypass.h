#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

// The host's bypass for a module that reports latency. The framework's own bypass copies the
// main input straight to the output: the bypassed module would play its input early by the
// latency it still reports (the host goes on compensating for it), and on its return would play
// what its look-ahead held before the bypass. Here the module keeps processing while bypassed,
// so it stays in step, and its main output is replaced by its main input delayed by exactly the
// latency. Output channels beyond the main input are cleared, as the framework's bypass does.
//
// The history is kept in double precision, which holds float and double samples exactly.
class AlignedBypass
{
public:
    // Off the audio thread, once the module knows its latency: history for two channels, and
    // bypassed blocks taken in pieces of at most `maximumBlockSize` samples. Starts silent.
    void prepare(int latencySamples, int maximumBlockSize);
    void release();
    // The history to silence (a host reset).
    void clear() noexcept;

    // Every processed block, before the module processes it in place: the block's main input
    // (its first `inputChannels` channels, at most two) joins the history.
    template <typename Sample>
    void remember(const juce::AudioBuffer<Sample>& block, int inputChannels) noexcept
    {
        if (capacity == 0)
            return;
        const int n = block.getNumSamples();
        // A bypass that starts next reads back no further than the latency.
        const int kept = std::min(n, latency);
        advance(n - kept);
        write(block, std::min({ inputChannels, block.getNumChannels(), 2 }), n - kept, kept);
    }

    // A bypassed block. Piece by piece, the piece's main input joins the history, `process` runs
    // the module on the piece (given a buffer that refers to the block's channels there), and
    // the main input of `latency` samples earlier is written over the piece's main output.
    template <typename Sample, typename Process>
    void processBypassed(juce::AudioBuffer<Sample>& block, int inputChannels, int outputChannels,
                         Process&& process) noexcept
    {
        const int n = block.getNumSamples();
        if (capacity == 0 || n == 0)
        {
            process(block);
            return;
        }
        const int channels = block.getNumChannels();
        const int inputs = std::min({ inputChannels, channels, 2 });
        const int outputs = std::min(outputChannels, channels);
        for (int offset = 0; offset < n; offset += pieceSize)
        {
            const int k = std::min(pieceSize, n - offset);
            write(block, inputs, offset, k);
            juce::AudioBuffer<Sample> piece(block.getArrayOfWritePointers(), channels, offset, k);
            process(piece);
            for (int c = 0; c < outputs; ++c)
            {
                Sample* out = block.getWritePointer(c) + offset;
                if (c >= inputs)
                {
                    std::fill(out, out + k, Sample(0));
                    continue;
                }
                // The history now ends with this piece; its delayed input starts latency + k
                // samples before the end.
                int read = writeIndex - k - latency;
                if (read < 0)
                    read += capacity;
                for (int done = 0; done < k;)
                {
                    const int run = std::min(k - done, capacity - read);
                    const double* from = history[c].data() + read;
                    for (int i = 0; i < run; ++i)
                        out[done + i] = static_cast<Sample>(from[i]);
                    done += run;
                    read = read + run == capacity ? 0 : read + run;
                }
            }
        }
    }

private:
    void advance(int samples) noexcept;

    template <typename Sample>
    void write(const juce::AudioBuffer<Sample>& block, int inputs, int offset, int n) noexcept
    {
        for (int c = 0; c < inputs; ++c)
        {
            const Sample* in = block.getReadPointer(c) + offset;
            int at = writeIndex;
            for (int done = 0; done < n;)
            {
                const int run = std::min(n - done, capacity - at);
                double* to = history[c].data() + at;
                for (int i = 0; i < run; ++i)
                    to[i] = static_cast<double>(in[done + i]);
                done += run;
                at = at + run == capacity ? 0 : at + run;
            }
        }
        advance(n);
    }

    std::vector<double> history[2];  // rings of `capacity` samples
    int latency = 0;
    int pieceSize = 0;
    int capacity = 0;  // latency + pieceSize: a piece and the latency before it; 0 until prepared
    int writeIndex = 0;
};
