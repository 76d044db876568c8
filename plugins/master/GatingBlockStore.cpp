#include "GatingBlockStore.h"

#include <cmath>
#include <limits>
#include <new>

namespace loudness
{
namespace
{
constexpr auto acquire = std::memory_order_acquire;
constexpr auto release = std::memory_order_release;
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

GatingBlockStore::GatingBlockStore()
    : pieces(new std::atomic<Piece*>[maxPieces]()),
      binSums(new std::atomic<double>[binCount]()),
      binCounts(new std::atomic<std::int64_t>[binCount]()),
      binNewest(new std::atomic<std::int32_t>[binCount]())
{
    pieces[0].store(new Piece(), release);
    for (int b = 0; b < binCount; ++b)
        binNewest[b].store(-1, relaxed);
}

GatingBlockStore::~GatingBlockStore()
{
    for (int p = 0; p < maxPieces; ++p)
        delete pieces[p].load(relaxed);
}

double GatingBlockStore::levelOf(double meanSquare) noexcept
{
    return 10.0 * std::log10(meanSquare + 1e-30) - 0.691;
}

int GatingBlockStore::binOf(double level) noexcept
{
    // Floating-point addition, multiplication by a positive constant, floor and clamping are
    // all monotonic, so a higher bin always means a strictly higher level.
    const double position = (level + 70.0) * 100.0;
    if (position < 0.0)
        return -1;
    if (! (position < binCount - 1)) // the open top bin, infinities included
        return binCount - 1;
    return static_cast<int>(position);
}

void GatingBlockStore::clear() noexcept
{
    length.store(0, release);
    gatedSum.store(0.0, release);
    gatedCount.store(0, release);
    for (int b = 0; b < binCount; ++b)
    {
        binSums[b].store(0.0, release);
        binCounts[b].store(0, release);
        binNewest[b].store(-1, release);
    }
}

void GatingBlockStore::append(double meanSquare) noexcept
{
    const std::int32_t index = length.load(relaxed);
    const int pieceIndex = index / pieceSize;
    if (pieceIndex >= maxPieces)
        return;
    Piece* piece = pieces[pieceIndex].load(relaxed);
    if (piece == nullptr)
    {
        piece = new (std::nothrow) Piece();
        if (piece == nullptr)
            return;
        pieces[pieceIndex].store(piece, release);
    }

    const int slot = index % pieceSize;
    piece->meanSquare[slot].store(meanSquare, release);
    piece->previousInBin[slot].store(-1, release);

    const double level = levelOf(meanSquare);
    if (level > -70.0)
    {
        gatedSum.store(gatedSum.load(relaxed) + meanSquare, release);
        gatedCount.store(gatedCount.load(relaxed) + 1, release);
        const int bin = binOf(level);
        piece->previousInBin[slot].store(binNewest[bin].load(relaxed), release);
        binSums[bin].store(binSums[bin].load(relaxed) + meanSquare, release);
        binCounts[bin].store(binCounts[bin].load(relaxed) + 1, release);
        binNewest[bin].store(index, release);
    }
    length.store(index + 1, release);
}

std::int32_t GatingBlockStore::size() const noexcept
{
    return length.load(acquire);
}

const GatingBlockStore::Piece* GatingBlockStore::pieceFor(std::int32_t index) const noexcept
{
    if (index < 0 || index / pieceSize >= maxPieces)
        return nullptr;
    return pieces[index / pieceSize].load(acquire);
}

double GatingBlockStore::at(std::int32_t index) const noexcept
{
    const Piece* piece = index < size() ? pieceFor(index) : nullptr;
    if (piece == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return piece->meanSquare[index % pieceSize].load(acquire);
}

GatingBlockStore::Integrated GatingBlockStore::integrate() const noexcept
{
    Integrated result;
    const std::int32_t blocks = length.load(acquire);
    const std::int64_t absoluteCount = gatedCount.load(acquire);
    if (blocks <= 0 || absoluteCount <= 0)
        return result;

    const double threshold = levelOf(gatedSum.load(acquire) / static_cast<double>(absoluteCount)) - 10.0;
    if (std::isnan(threshold))
        return result;
    const int thresholdBin = binOf(threshold);

    double sum = 0.0;
    std::int64_t count = 0;
    for (int b = thresholdBin + 1; b < binCount; ++b)
    {
        sum += binSums[b].load(acquire);
        count += binCounts[b].load(acquire);
    }

    if (thresholdBin >= 0)
    {
        // Chains run strictly backwards in time, so the walk ends even on a view torn by a
        // concurrent clear and append; blocks at or past the length read above are skipped.
        std::int32_t index = binNewest[thresholdBin].load(acquire);
        while (index >= 0)
        {
            const Piece* piece = pieceFor(index);
            if (piece == nullptr)
                break;
            const int slot = index % pieceSize;
            const std::int32_t previous = piece->previousInBin[slot].load(acquire);
            if (index < blocks)
            {
                const double meanSquare = piece->meanSquare[slot].load(acquire);
                if (levelOf(meanSquare) > threshold)
                {
                    sum += meanSquare;
                    ++count;
                }
            }
            if (previous >= index)
                break;
            index = previous;
        }
    }

    if (count > 0)
    {
        result.valid = true;
        result.lufs = levelOf(sum / static_cast<double>(count));
    }
    return result;
}
} // namespace loudness
