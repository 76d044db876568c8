/*
 * Paints the editor background and places the header and knobs. layoutChassis gives the chassis
 * the whole area and the header a strip under the top margin, and returns the content left below a
 * section gap. layoutKnobGrid fills rows of at most maxColumns knobs and centres the grid in an
 * area. It takes the rotary size from knobGridSize, which is clamped to the kit's limits, so a
 * crowded grid can overflow its area.
 */
#include "ChassisPanel.h"

#include "KitLook.h"

namespace quorvel
{
namespace
{
constexpr int bottomMargin = 14;
constexpr int knobRowGap = 8;
} // namespace

ChassisPanel::ChassisPanel()
{
    setInterceptsMouseClicks(false, false);
}

void ChassisPanel::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // Too small to hold the inset borders, so it paints only nothing.
    if (w < 4.0f || h < 4.0f)
        return;

    g.setGradientFill(juce::ColourGradient(Palette::panelTop, x + 0.5f * w, y, Palette::panelBottom, x + 0.5f * w,
                                           y + h, false));
    g.fillRect(bounds);
    g.setColour(Palette::surface);
    // The 2-pixel frame is inset by one so its stroke stays inside the bounds; widths and heights
    // clamp at zero on tiny panels.
    g.drawRect(juce::Rectangle<float>(x + 1.0f, y + 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f)), 2.0f);
    g.setColour(Palette::text.withAlpha(0.07f));
    g.drawRect(juce::Rectangle<float>(x + 2.5f, y + 2.5f, std::max(w - 5.0f, 0.0f), std::max(h - 5.0f, 0.0f)), 1.0f);
}

juce::Rectangle<int> layoutChassis(juce::Rectangle<int> area, juce::Component& chassis, juce::Component& header)
{
    chassis.setBounds(area);
    const int contentWidth = std::max(area.getWidth() - 2 * editorSideMargin, 0);
    const int contentHeight = std::max(area.getHeight() - editorTopMargin - bottomMargin, 0);
    // An area shorter than the header bar gives the header all of it and leaves an empty content
    // area.
    const int headerHeight = std::min(contentHeight, headerBarHeight);
    const int left = area.getX() + editorSideMargin;
    const int top = area.getY() + editorTopMargin;
    header.setBounds(left, top, contentWidth, headerHeight);

    juce::Rectangle<int> content(left, top + headerHeight, contentWidth, contentHeight - headerHeight);
    // The gap is removed only as far as the remaining height allows.
    content.removeFromTop(std::min(content.getHeight(), sectionGap));
    return content;
}

int knobGridSize(juce::Rectangle<int> area, int columns, int rows)
{
    const int c = std::max(columns, 1);
    const int r = std::max(rows, 1);
    const int byWidth = area.getWidth() / c - knobHorizontalPadding;
    // r rows need r * (size + knobTextHeight) plus r - 1 gaps; solving for size gives this, e.g.
    // height 180 and two rows leave (180 - 8) / 2 = 86 per row before the caption.
    const int byHeight = (area.getHeight() - knobRowGap * r + knobRowGap) / r - knobTextHeight;
    // The clamp can exceed what fits, which is where the grid overflows.
    return juce::jlimit(minKnobSize, maxKnobSize, std::min(byWidth, byHeight));
}

int layoutKnobGrid(juce::Rectangle<int> area, std::vector<std::unique_ptr<QuorvelKnob>>& knobs, int maxColumns)
{
    const int n = static_cast<int>(knobs.size());
    // No knobs: nothing is placed and the largest size is reported.
    if (n == 0)
        return maxKnobSize;
    // A maxColumns below 1 gives one column; fewer knobs than columns give a single row of n.
    const int cols = maxColumns < 1 ? 1 : std::min(n, maxColumns);
    // Rounded up: 9 knobs at 7 columns need 2 rows.
    const int rows = (n + cols - 1) / cols;
    const int size = knobGridSize(area, cols, rows);

    const int cellWidth = size + knobHorizontalPadding;
    const int knobHeight = size + knobTextHeight;
    const int rowPitch = knobHeight + knobRowGap;
    const int gridWidth = cols * cellWidth;
    const int gridHeight = rows * rowPitch - knobRowGap;
    // Width 800 and grid 600 start 100 in; an oversized grid starts at the left edge.
    const int x0 = area.getX() + (area.getWidth() - std::min(gridWidth, area.getWidth())) / 2;
    const int y0 = area.getY() + (area.getHeight() - std::min(gridHeight, area.getHeight())) / 2;

    for (int i = 0; i < n; ++i)
        knobs[static_cast<size_t>(i)]->setBounds(x0 + cellWidth * (i % cols), y0 + rowPitch * (i / cols), cellWidth,
                                                 knobHeight);
    return size;
}
} // namespace quorvel
