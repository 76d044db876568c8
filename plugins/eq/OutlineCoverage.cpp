#include "OutlineCoverage.h"

#include <cmath>

namespace quorvel
{
void OutlineCoverage::build(const std::vector<juce::Point<float>>& outline, float left, float right, float baseline,
                            int first, int end)
{
    firstRow = first;
    endRow = std::max(first, end);
    made.clear();
    rowOf.clear();
    if (endRow > firstRow && ! outline.empty())
    {
        float x = left, y = baseline;
        for (const auto& point : outline)
        {
            addEdge(x, y, point.x, point.y);
            x = point.x;
            y = point.y;
        }
        addEdge(x, y, right, baseline);
        // The closing edge along the baseline is level: it crosses no row.
    }

    // Grouped by row in the order made. The edges are made left to right and each runs left to
    // right, so within a row the crossings are already in order, except where rounding puts the
    // last crossing of one edge a 256th of a pixel past the first of the next.
    const auto rows = static_cast<size_t>(endRow - firstRow);
    rowStart.assign(rows + 1, 0);
    for (int r : rowOf)
        ++rowStart[static_cast<size_t>(r) + 1];
    for (size_t r = 0; r < rows; ++r)
        rowStart[r + 1] += rowStart[r];
    cursor.assign(rowStart.begin(), rowStart.end() - 1);
    crossings.resize(made.size());
    for (size_t i = 0; i < made.size(); ++i)
        crossings[static_cast<size_t>(cursor[static_cast<size_t>(rowOf[i])]++)] = made[i];
    for (size_t r = 0; r < rows; ++r)
    {
        auto* const begin = crossings.data() + rowStart[r];
        auto* const stop = crossings.data() + rowStart[r + 1];
        for (auto* it = begin + 1; it < stop; ++it)
            for (auto* back = it; back > begin && back->x < (back - 1)->x; --back)
                std::swap(*back, *(back - 1));
    }
}

// One edge, cut into steps as the renderer cuts it: a step never crosses a row boundary and is
// shorter the flatter the edge, and sits at the edge's x halfway down the step, all in 1/256 px
// with the renderer's rounding (so the same inputs give the same levels, to the last bit).
void OutlineCoverage::addEdge(float x1, float y1, float x2, float y2)
{
    int top = juce::roundToInt(y1 * 256.0f);
    int bottom = juce::roundToInt(y2 * 256.0f);
    if (top == bottom)
        return;
    const int startY = top;
    int direction = -1;
    if (top > bottom)
    {
        std::swap(top, bottom);
        direction = 1;
    }
    top = std::max(top, firstRow * 256);
    bottom = std::min(bottom, endRow * 256);
    if (top >= bottom)
        return;

    const double startX = 256.0f * x1;
    const double multiplier = (x2 - x1) / (y2 - y1);
    const int stepSize = juce::jlimit(1, 256, 256 / (1 + static_cast<int>(std::abs(multiplier))));
    do
    {
        const int step = std::min({ stepSize, bottom - top, 256 - (top & 255) });
        const int x = juce::roundToInt(startX + multiplier * ((top + (step >> 1)) - startY));
        rowOf.push_back((top >> 8) - firstRow);
        made.push_back({ x, direction * step });
        top += step;
    } while (top < bottom);
}
} // namespace quorvel
