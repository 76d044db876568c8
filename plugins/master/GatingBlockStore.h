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
// keeps each block's level and files every block that passes the absolute gate into running
// totals and into a tree of level ranges: a node splits its range into 64 equal children and
// holds, per child, the sum and count of every block below it and a chain (newest first) of
// the blocks filed at this node. A child whose chain reaches 256 blocks gets a node of its
// own for later blocks, so crowded ranges are refined where the programme crowds them and
// nowhere else. A query takes the relative threshold from the running totals, adds whole
// children above the threshold's child, compares the threshold child's chain block by block
// and descends into its node: a few dozen microseconds at any length for real programme.
//
// Worst case: a chain is cut at 256 blocks at every depth but the deepest, where one child
// spans about 1e-14 LU, so only blocks of the very same level keep chaining there. A programme
// crafted to repeat one level exactly and to put the relative threshold on it makes every
// query walk all of those blocks, in proportion to their number: 5.4 ms per query has been
// measured for such a programme, and it grows on with the programme's length.
//
// The decisions are exactly those of a walk over every block: a block's level is computed by
// the same expression at append and at query, a child's index is a monotonic function of the
// level (so a higher child always means a higher level), and the absolute-gate sum is
// accumulated in time order, so the relative threshold comes out bit for bit the same. Only
// the order in which the passing blocks are summed differs.
//
// Threads: one writer (append, clear) and any number of readers (size, at, integrate) may run
// at once. Every shared field is atomic, written with release and read with acquire; blocks and
// nodes live in pieces that never move and are freed only with the store, and a reader bounds
// every index and depth it follows, so a reader racing the writer gets a possibly inconsistent
// mix of old and new totals but never a torn number, freed memory or an endless walk. The
// analyser wraps writer and reader in a sequence counter to make the reader's view consistent.
class GatingBlockStore
{
public:
    // One hour of 100 ms hops per piece. The first two are allocated with the store, each later
    // one by prepareAhead an hour ahead of need. Room for one leap year of programme: blocks
    // beyond that, or beyond what prepareAhead has prepared, are not stored (the integrated
    // value stops following the programme).
    static constexpr int pieceSize = 36000;
    static constexpr int maxPieces = 8784;

    GatingBlockStore();
    ~GatingBlockStore();
    GatingBlockStore(const GatingBlockStore&) = delete;
    GatingBlockStore& operator=(const GatingBlockStore&) = delete;

    // Writer. clear publishes the length 0 before anything else changes; append writes the
    // block and the totals before it publishes the new length. Neither allocates: a 720 KB
    // zero-filled piece is a burst of page faults the audio thread must not take.
    void clear() noexcept;
    void append(double meanSquare) noexcept;

    // Not the audio thread (the owner's timer; one thread at a time, concurrently with the
    // writer and the readers): allocates the piece of blocks and the piece of tree nodes after
    // the ones in use, if missing, and hands them over by an atomic pointer. Called more often
    // than once an hour of programme (an hour fills one piece of blocks and splits off at most
    // 36000 / 256 nodes, less than a piece of nodes), append never finds a piece missing.
    void prepareAhead();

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
    static constexpr int fanOut = 64;
    static constexpr int splitLength = 256; // chain length at which a child gets its own node
    static constexpr int maxDepth = 8;      // 128 LU / 64^9 is below the spacing of doubles there
    static constexpr int nodesPerPiece = 160; // the first piece covers any hour: 36000 / 256 < 160
    static constexpr int maxNodePieces = maxPieces * (pieceSize / splitLength) / nodesPerPiece + 2;

    struct Piece
    {
        std::atomic<double> meanSquare[pieceSize];
        std::atomic<double> level[pieceSize];
        std::atomic<std::int32_t> previousInChain[pieceSize]; // -1 ends the chain
    };

    struct Node
    {
        std::atomic<double> low;   // level at the start of child 0
        std::atomic<double> scale; // children per LU
        std::atomic<double> sum[fanOut];            // every block in the child's range
        std::atomic<std::int64_t> count[fanOut];
        std::atomic<std::int32_t> newest[fanOut];   // chain of the blocks filed here, -1 none
        std::atomic<std::int32_t> chainLength[fanOut];
        std::atomic<std::int32_t> child[fanOut];    // node refining the child's range, -1 none
    };

    static int childOf(double level, double low, double scale) noexcept;
    const Piece* pieceFor(std::int32_t index) const noexcept;
    Node* nodeAt(std::int32_t index) const noexcept;
    std::int32_t newNode(double low, double scale) noexcept; // -1 when no node can be had
    bool reserveBlock(std::int32_t index) noexcept;

    std::unique_ptr<std::atomic<Piece*>[]> pieces;
    std::unique_ptr<std::atomic<Node*>[]> nodePieces;
    std::atomic<std::int32_t> length { 0 };
    std::atomic<std::int32_t> nodesUsed { 0 };
    std::atomic<double> gatedSum { 0.0 }; // blocks above -70 LUFS, summed in time order
    std::atomic<std::int64_t> gatedCount { 0 };
};
} // namespace loudness
