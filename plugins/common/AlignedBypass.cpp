/*
 * Sizes, frees and silences the two bypass history rings and moves their shared write index.
 */
#include "AlignedBypass.h"

void AlignedBypass::prepare(int latencySamples, int maximumBlockSize)
{
    latency = std::max(latencySamples, 0);
    pieceSize = std::max(maximumBlockSize, 1);
    capacity = latency + pieceSize;
    for (auto& ring : history)
        ring.assign(static_cast<size_t>(capacity), 0.0);
    writeIndex = 0;
}

void AlignedBypass::release()
{
    for (auto& ring : history)
    {
        ring.clear();
        ring.shrink_to_fit();
    }
    latency = pieceSize = capacity = writeIndex = 0;
}

void AlignedBypass::clear() noexcept
{
    for (auto& ring : history)
        std::fill(ring.begin(), ring.end(), 0.0);
    writeIndex = 0;
}

void AlignedBypass::advance(int samples) noexcept
{
    if (capacity > 0)
        writeIndex = (writeIndex + samples % capacity) % capacity;
}
