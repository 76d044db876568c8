#include "GatingBlockStore.h"

#include <cmath>
#include <limits>

namespace loudness
{
namespace
{
constexpr auto acquire = std::memory_order_acquire;
constexpr auto release = std::memory_order_release;
constexpr auto relaxed = std::memory_order_relaxed;

// The root spans 128 LU above the absolute gate (children of 2 LU); louder blocks share the top
// child, whose node refines upwards all the same.
constexpr double rootLow = -70.0;
constexpr double rootScale = 0.5;
} // namespace

GatingBlockStore::GatingBlockStore()
    : pieces(new std::atomic<Piece*>[maxPieces]()),
      nodePieces(new std::atomic<Node*>[maxNodePieces]())
{
    pieces[0].store(new Piece(), release);
    nodePieces[0].store(new Node[nodesPerPiece](), release);
    clear();
    prepareAhead();
}

void GatingBlockStore::prepareAhead()
{
    // The piece after the one being filled, for blocks and for nodes. The audio thread takes
    // a piece by loading its pointer (acquire), so it sees the piece zero-filled and whole.
    const int nextPiece = length.load(acquire) / pieceSize + 1;
    if (nextPiece < maxPieces && pieces[nextPiece].load(acquire) == nullptr)
        pieces[nextPiece].store(new Piece(), release);
    const int nextNodePiece = nodesUsed.load(acquire) / nodesPerPiece + 1;
    if (nextNodePiece < maxNodePieces && nodePieces[nextNodePiece].load(acquire) == nullptr)
        nodePieces[nextNodePiece].store(new Node[nodesPerPiece](), release);
}

GatingBlockStore::~GatingBlockStore()
{
    for (int p = 0; p < maxPieces; ++p)
        delete pieces[p].load(relaxed);
    for (int p = 0; p < maxNodePieces; ++p)
        delete[] nodePieces[p].load(relaxed);
}

double GatingBlockStore::levelOf(double meanSquare) noexcept
{
    return 10.0 * std::log10(meanSquare + 1e-30) - 0.691;
}

int GatingBlockStore::childOf(double level, double low, double scale) noexcept
{
    // Subtraction of a constant, multiplication by a positive constant, floor and clamping are
    // all monotonic in floating point, so a higher child always means a higher level, even
    // where rounding puts a level a hair outside its child's nominal range.
    const double position = (level - low) * scale;
    if (! (position >= 1.0)) // NaN cannot reach here: only levels above -70 are filed
        return 0;
    if (! (position < fanOut - 1))
        return fanOut - 1;
    return static_cast<int>(position);
}

const GatingBlockStore::Piece* GatingBlockStore::pieceFor(std::int32_t index) const noexcept
{
    if (index < 0 || index / pieceSize >= maxPieces)
        return nullptr;
    return pieces[index / pieceSize].load(acquire);
}

GatingBlockStore::Node* GatingBlockStore::nodeAt(std::int32_t index) const noexcept
{
    if (index < 0 || index / nodesPerPiece >= maxNodePieces)
        return nullptr;
    Node* piece = nodePieces[index / nodesPerPiece].load(acquire);
    return piece == nullptr ? nullptr : piece + index % nodesPerPiece;
}

std::int32_t GatingBlockStore::newNode(double low, double scale) noexcept
{
    const std::int32_t index = nodesUsed.load(relaxed);
    if (index / nodesPerPiece >= maxNodePieces)
        return -1;
    Node* piece = nodePieces[index / nodesPerPiece].load(acquire);
    if (piece == nullptr)
        return -1; // not prepared yet: the chain grows on and splits at a later block
    Node& node = piece[index % nodesPerPiece];
    node.low.store(low, release);
    node.scale.store(scale, release);
    for (int c = 0; c < fanOut; ++c)
    {
        node.sum[c].store(0.0, release);
        node.count[c].store(0, release);
        node.newest[c].store(-1, release);
        node.chainLength[c].store(0, release);
        node.child[c].store(-1, release);
    }
    nodesUsed.store(index + 1, release);
    return index;
}

void GatingBlockStore::clear() noexcept
{
    length.store(0, release);
    gatedSum.store(0.0, release);
    gatedCount.store(0, release);
    nodesUsed.store(0, release);
    newNode(rootLow, rootScale); // the root is node 0, and its piece always exists
}

bool GatingBlockStore::reserveBlock(std::int32_t index) noexcept
{
    const int pieceIndex = index / pieceSize;
    if (pieceIndex >= maxPieces)
        return false;
    return pieces[pieceIndex].load(acquire) != nullptr;
}

void GatingBlockStore::append(double meanSquare) noexcept
{
    const std::int32_t index = length.load(relaxed);
    if (! reserveBlock(index))
        return;
    Piece& piece = *pieces[index / pieceSize].load(relaxed);
    const int slot = index % pieceSize;
    const double level = levelOf(meanSquare);
    piece.meanSquare[slot].store(meanSquare, release);
    piece.level[slot].store(level, release);
    piece.previousInChain[slot].store(-1, release);

    if (level > -70.0)
    {
        gatedSum.store(gatedSum.load(relaxed) + meanSquare, release);
        gatedCount.store(gatedCount.load(relaxed) + 1, release);

        Node* node = nodeAt(0);
        for (int depth = 0;; ++depth)
        {
            const double low = node->low.load(relaxed), scale = node->scale.load(relaxed);
            const int c = childOf(level, low, scale);
            node->sum[c].store(node->sum[c].load(relaxed) + meanSquare, release);
            node->count[c].store(node->count[c].load(relaxed) + 1, release);
            const std::int32_t refined = node->child[c].load(relaxed);
            if (refined >= 0)
            {
                node = nodeAt(refined);
                continue;
            }
            piece.previousInChain[slot].store(node->newest[c].load(relaxed), release);
            node->newest[c].store(index, release);
            const std::int32_t chained = node->chainLength[c].load(relaxed) + 1;
            node->chainLength[c].store(chained, release);
            if (chained >= splitLength && depth < maxDepth)
            {
                // Later blocks of this range go one level finer; the blocks already chained
                // here stay (the query walks them, at most splitLength of them).
                const std::int32_t finer = newNode(low + c / scale, scale * fanOut);
                if (finer >= 0)
                    node->child[c].store(finer, release);
            }
            break;
        }
    }
    length.store(index + 1, release);
}

std::int32_t GatingBlockStore::size() const noexcept
{
    return length.load(acquire);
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

    double sum = 0.0;
    std::int64_t count = 0;
    const Node* node = nodeAt(0);
    for (int depth = 0; node != nullptr && depth <= maxDepth; ++depth)
    {
        // Below the absolute gate every filed block is above the threshold.
        const int boundary = threshold <= -70.0 ? -1 : childOf(threshold, node->low.load(acquire), node->scale.load(acquire));
        for (int c = boundary + 1; c < fanOut; ++c)
        {
            sum += node->sum[c].load(acquire);
            count += node->count[c].load(acquire);
        }
        if (boundary < 0)
            break;

        // The boundary child's own chain. Chains run strictly backwards in time, so the walk
        // ends even on a view torn by a concurrent clear and append; blocks at or past the
        // length read above are skipped.
        double chainSum = 0.0;
        std::int64_t chainCount = 0;
        std::int32_t index = node->newest[boundary].load(acquire);
        while (index >= 0)
        {
            const Piece* piece = pieceFor(index);
            if (piece == nullptr)
                break;
            const int slot = index % pieceSize;
            if (index < blocks && piece->level[slot].load(acquire) > threshold)
            {
                chainSum += piece->meanSquare[slot].load(acquire);
                ++chainCount;
            }
            const std::int32_t previous = piece->previousInChain[slot].load(acquire);
            if (previous >= index)
                break;
            index = previous;
        }
        sum += chainSum;
        count += chainCount;

        node = nodeAt(node->child[boundary].load(acquire));
    }

    if (count > 0)
    {
        result.valid = true;
        result.lufs = levelOf(sum / static_cast<double>(count));
    }
    return result;
}
} // namespace loudness
