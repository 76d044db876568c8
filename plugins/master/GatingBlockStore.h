#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace loudness
{
// The mean squares of the 400 ms gating blocks since the last reset, and their gated
// integration (an absolute gate at -70 LUFS, then a relative gate 10 LU below the mean of what
// passed the first).
//
// Integrating by walking every block costs a log10 per block and grows without bound (a day
// of programme is 864000 blocks), while the meters read it twenty times a second. So append
// also files each block that passes the absolute gate into running totals and into a
// histogram of 0.01 LU bins with a per-bin sum and count. A query then takes the absolute-gate
// mean from the running totals, adds up whole bins above the relative threshold's bin, and
// compares one by one only the blocks in that bin, reached through a chain that links each
// block to the previous block of its bin, or, when that bin is crowded, in one streaming pass
// over every block's level as kept from the append. The decisions are exactly those of a walk over
// every block: a block's level is computed by the same expression at append and at query, the
// bin index is a monotonic function of the level, and the absolute-gate sum is accumulated in
// time order, so the relative threshold comes out bit for bit the same; only the order in
// which the passing blocks are summed differs.
//
// Threads: one writer (append, clear) and any number of readers (size, at, integrate) may run
// at once. Every shared field is atomic, written with release and read with acquire, blocks
// live in pieces that never move and are freed only with the store, and a reader bounds every
// index it follows, so a reader racing the writer gets a possibly inconsistent mix of old and
// new totals but never a torn number, freed memory or an endless walk. The analyser wraps
// writer and reader in a sequence counter to make the reader's view consistent.
class GatingBlockStore
{
public:
    // One hour of 100 ms hops per piece; the first is allocated with the store, later ones by
    // append as the programme grows. Room for one leap year of programme: blocks beyond that
    // are not stored (the integrated value stops following the programme).
    static constexpr int pieceSize = 36000;
    static constexpr int maxPieces = 8784;

    GatingBlockStore();
    ~GatingBlockStore();
    GatingBlockStore(const GatingBlockStore&) = delete;
    GatingBlockStore& operator=(const GatingBlockStore&) = delete;

    // Writer. clear publishes the length 0 before anything else changes; append writes the
    // block and the totals before it publishes the new length. append allocates only when it
    // opens a new piece (once an hour of programme past the first hour).
    void clear() noexcept;
    void append(double meanSquare) noexcept;

    // Readers.
    std::int32_t size() const noexcept;
    double at(std::int32_t index) const noexcept; // NaN when index is not a stored block

    struct Integrated
    {
        bool valid = false;
        double lufs = -100.0;
    };
    Integrated integrate() const noexcept;

    // The loudness of a mean square: 10 log10(z + 1e-30) - 0.691.
    static double levelOf(double meanSquare) noexcept;

private:
    static constexpr int binCount = 10000; // 0.01 LU bins over -70..+30 LUFS, the last open above
    static int binOf(double level) noexcept;

    struct Piece
    {
        std::atomic<double> meanSquare[pieceSize];
        std::atomic<double> level[pieceSize];               // levelOf(meanSquare), kept for the walk
        std::atomic<std::int32_t> previousInBin[pieceSize]; // -1 ends the chain
    };
    const Piece* pieceFor(std::int32_t index) const noexcept;
    void addChain(int bin, std::int32_t blocks, double threshold, double& sum, std::int64_t& count) const noexcept;
    void addByPass(int bin, std::int32_t blocks, double threshold, double& sum, std::int64_t& count) const noexcept;

    std::unique_ptr<std::atomic<Piece*>[]> pieces;
    std::unique_ptr<std::atomic<double>[]> binSums;
    std::unique_ptr<std::atomic<std::int64_t>[]> binCounts;
    std::unique_ptr<std::atomic<std::int32_t>[]> binNewest;
    std::atomic<std::int32_t> length { 0 };
    std::atomic<double> gatedSum { 0.0 };          // blocks above -70 LUFS, summed in time order
    std::atomic<std::int64_t> gatedCount { 0 };
};
} // namespace loudness
