#include "GatingBlockStore.h"

#include <cmath>
#include <cstring>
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
    const double level = levelOf(meanSquare);
    piece->meanSquare[slot].store(meanSquare, release);
    piece->level[slot].store(level, release);
    piece->previousInBin[slot].store(-1, release);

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

void GatingBlockStore::addChain(int bin, std::int32_t blocks, double threshold, double& sum,
                                std::int64_t& count) const noexcept
{
    // Chains run strictly backwards in time, so the walk ends even on a view torn by a
    // concurrent clear and append; blocks at or past the length read by the caller are skipped.
    double chainSum = 0.0;
    std::int64_t chainCount = 0;
    std::int32_t index = binNewest[bin].load(acquire);
    while (index >= 0)
    {
        const Piece* piece = pieceFor(index);
        if (piece == nullptr)
            break;
        const int slot = index % pieceSize;
        const std::int32_t previous = piece->previousInBin[slot].load(acquire);
        if (index < blocks && piece->level[slot].load(acquire) > threshold)
        {
            chainSum += piece->meanSquare[slot].load(acquire);
            ++chainCount;
        }
        if (previous >= index)
            break;
        index = previous;
    }
    sum += chainSum;
    count += chainCount;
}

void GatingBlockStore::addByPass(int bin, std::int32_t blocks, double threshold, double& sum,
                                 std::int64_t& count) const noexcept
{
    // A level above the threshold lies in the threshold's bin or above it (binOf is monotonic);
    // it lies above it exactly when its bin position reaches the next bin.
    const double nextBin = bin + 1 < binCount ? static_cast<double>(bin + 1)
                                              : std::numeric_limits<double>::infinity();
    for (std::int32_t first = 0; first < blocks; first += pieceSize)
    {
        const Piece* piece = pieceFor(first);
        if (piece == nullptr)
            break;
        const int end = blocks - first < pieceSize ? blocks - first : pieceSize;
        // Branch-free, on local totals (the acquire loads would make the compiler keep the
        // caller's totals in memory) and in four interleaved sums (one long chain of additions
        // would set the pace): near a crowded threshold every decision is a coin toss for the
        // branch predictor.
        const auto take = [&](int slot, double& total, std::int64_t& passed) {
            const double level = piece->level[slot].load(acquire);
            const bool passes = (level > threshold) & ((level + 70.0) * 100.0 < nextBin);
            // Masking the bits selects the block or +0 without a jump (a product with 0 or 1
            // would turn an infinite block into NaN).
            std::uint64_t bits;
            const double meanSquare = piece->meanSquare[slot].load(acquire);
            std::memcpy(&bits, &meanSquare, sizeof bits);
            bits &= 0 - static_cast<std::uint64_t>(passes);
            double selected;
            std::memcpy(&selected, &bits, sizeof selected);
            total += selected;
            passed += static_cast<std::int64_t>(passes);
        };
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        std::int64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        int slot = 0;
        for (; slot + 4 <= end; slot += 4)
        {
            take(slot, s0, c0);
            take(slot + 1, s1, c1);
            take(slot + 2, s2, c2);
            take(slot + 3, s3, c3);
        }
        for (; slot < end; ++slot)
            take(slot, s0, c0);
        const double pieceSum = (s0 + s1) + (s2 + s3);
        const std::int64_t pieceCount = (c0 + c1) + (c2 + c3);
        sum += pieceSum;
        count += pieceCount;
    }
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
        // The blocks of the threshold's own bin: through the bin's chain when it is short,
        // else by one pass over every block. A chain is a series of dependent loads (about
        // 12 ns a block) while the pass streams (under 2 ns a block), so the pass bounds the
        // cost when a programme crowds the threshold.
        const std::int64_t inBin = binCounts[thresholdBin].load(acquire);
        if (inBin * 8 < static_cast<std::int64_t>(blocks))
            addChain(thresholdBin, blocks, threshold, sum, count);
        else
            addByPass(thresholdBin, blocks, threshold, sum, count);
    }

    if (count > 0)
    {
        result.valid = true;
        result.lufs = levelOf(sum / static_cast<double>(count));
    }
    return result;
}
} // namespace loudness
