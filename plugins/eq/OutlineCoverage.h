#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quorvel
{
// The anti-aliased coverage of the area between an outline and a straight baseline beneath it,
// in the 0..255 levels the framework's software renderer gives the same closed polygon (its
// scanline edge table: edges cut into steps of at most one row, placed at 1/256 of a pixel,
// levels summed under the non-zero rule). The polygon runs from (left, baseline) through the
// outline's points, which go left to right, to (right, baseline) and back.
//
// The renderer builds that table for any path, sorts every row's crossings and intersects the
// result with the clip: with a jagged outline of some 850 points that cross most rows many times,
// that is most of what a frame of the spectrum costs. Because this outline never turns back on
// itself horizontally, the crossings arrive in a row already in order, so the same levels come
// out without sorting, and only for the rows that are wanted.
class OutlineCoverage
{
public:
    // Coordinates are physical pixels. Only rows firstRow .. endRow - 1 are found.
    void build(const std::vector<juce::Point<float>>& outline, float left, float right, float baseline, int firstRow,
               int endRow);

    int getFirstRow() const { return firstRow; }
    int getEndRow() const { return endRow; }

    // Calls span(x, width, level) for every run of pixels of row `row` with a level above 0, left
    // to right: 255 is full cover, 1..254 partial. Pixels between spans are not covered.
    template <typename SpanCallback>
    void forEachSpan(int row, SpanCallback&& span) const;

private:
    struct Crossing
    {
        int x;      // 1/256 px
        int level;  // signed, 1/256 row
    };

    void addEdge(float x1, float y1, float x2, float y2);

    int firstRow = 0, endRow = 0;
    std::vector<int> rowOf;             // per crossing, in the order made
    std::vector<Crossing> made;         // in the order made
    std::vector<int> rowStart;          // index of each row's first crossing in `crossings`
    std::vector<int> cursor;
    std::vector<Crossing> crossings;    // grouped by row, left to right within a row
};

template <typename SpanCallback>
void OutlineCoverage::forEachSpan(int row, SpanCallback&& span) const
{
    if (row < firstRow || row >= endRow)
        return;
    const auto r = static_cast<size_t>(row - firstRow);
    const Crossing* item = crossings.data() + rowStart[r];
    const Crossing* const end = crossings.data() + rowStart[r + 1];
    if (end - item < 2)
        return;

    // The renderer's levels: the running winding, its magnitude capped at 255, constant from one
    // crossing to the next; a pixel that holds crossings gets its average over the pixel,
    // rounded down.
    int winding = 0;
    auto levelAfter = [&](const Crossing*& it) {
        const int at = it->x;
        do
        {
            winding += it->level;
            ++it;
        } while (it != end && it->x == at);
        return std::min(std::abs(winding), 255);
    };

    int x = item->x;
    int accumulated = 0;
    for (;;)
    {
        const int level = levelAfter(item);
        if (item == end)
            break;  // nothing runs on from the last crossing
        const int endX = item->x;
        if ((endX >> 8) == (x >> 8))
            accumulated += (endX - x) * level;
        else
        {
            accumulated += (0x100 - (x & 0xff)) * level;
            accumulated /= 256;
            const int pixel = x >> 8;
            if (accumulated > 0)
                span(pixel, 1, std::min(accumulated, 255));
            if (level > 0 && (endX >> 8) - (pixel + 1) > 0)
                span(pixel + 1, (endX >> 8) - (pixel + 1), level);
            accumulated = (endX & 0xff) * level;
        }
        x = endX;
    }
    accumulated /= 256;
    if (accumulated > 0)
        span(x >> 8, 1, std::min(accumulated, 255));
}
} // namespace quorvel
