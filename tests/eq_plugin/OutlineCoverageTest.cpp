// The spectrum's own rasteriser against the framework's: for the same closed outline, every
// pixel's anti-aliasing level must be the one the framework's edge table gives, exactly.

#include "OutlineCoverage.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

namespace
{
// Every pixel's level, 0 (untouched) to 255 (full), row by row.
struct Levels
{
    // Pixels are stored row by row at index y * width + x, all starting at 0, so a pixel that no
    // callback writes reads as untouched.
    Levels(int w, int h) : width(w), height(h), values(static_cast<size_t>(w * h), 0) {}

    void set(int x, int y, int level)
    {
        // A failing ASSERT here leaves only set, not the calling test, but the failure is still
        // recorded; the level is cast to 8 bits, so callers keep it within 0 to 255.
        ASSERT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << ", " << y;
        values[static_cast<size_t>(y * width + x)] = static_cast<std::uint8_t>(level);
    }
    // There is no bounds check, so callers stay inside width and height.
    int at(int x, int y) const { return values[static_cast<size_t>(y * width + x)]; }
    // Counts the pixels whose level is above 0.
    int covered() const { return static_cast<int>(values.size()) - static_cast<int>(std::count(values.begin(), values.end(), 0)); }
    // Only the level vectors are compared; vector equality includes size, so pictures of different
    // sizes never compare equal.
    bool operator==(const Levels& other) const { return values == other.values; }

    int width, height;
    std::vector<std::uint8_t> values;
};

// Where two pictures of levels differ first, for the failure message.
std::string firstDifference(const Levels& a, const Levels& b)
{
    // Scans in reading order, so the message names the topmost, then leftmost, differing pixel; b
    // must be at least as large as a.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y))
                return "pixel " + std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(a.at(x, y))
                       + " against " + std::to_string(b.at(x, y));
    // Reached when no pixel within a's extent differs, as when the two pictures differ only in
    // size.
    return "none";
}

// What the framework's renderer would blend at each pixel when filling the path.
struct Recorder
{
    Levels* levels;
    int y = 0;
    // The edge table sets the row before it hands out that row's pixels, and each later callback
    // writes into that row.
    void setEdgeTableYPos(int row) { y = row; }
    void handleEdgeTablePixel(int x, int alpha) { levels->set(x, y, alpha); }
    void handleEdgeTablePixelFull(int x) { levels->set(x, y, 255); }
    // The min keeps a run's level inside the 8-bit range that Levels::set stores.
    void handleEdgeTableLine(int x, int width, int level)
    {
        for (int i = 0; i < width; ++i)
            levels->set(x + i, y, std::min(level, 255));
    }
    void handleEdgeTableLineFull(int x, int width)
    {
        for (int i = 0; i < width; ++i)
            levels->set(x + i, y, 255);
    }
};

// The path runs from (left, baseline) through every outline point to (right, baseline) and closes,
// which is the shape ownLevels hands to OutlineCoverage; x and y are written unshifted, so area
// must start at 0, 0, as it does for every caller.
Levels frameworkLevels(const std::vector<juce::Point<float>>& outline, float left, float right, float baseline,
                       juce::Rectangle<int> area)
{
    juce::Path path;
    path.startNewSubPath(left, baseline);
    for (const auto& p : outline)
        path.lineTo(p);
    path.lineTo(right, baseline);
    path.closeSubPath();
    // The empty braces give the identity transform, so path coordinates are pixel coordinates.
    juce::EdgeTable table(area, path, {});
    Levels levels(area.getWidth(), area.getHeight());
    Recorder recorder { &levels };
    table.iterate(recorder);
    return levels;
}

// Only rows firstRow up to but not including endRow are asked for; every other row of the width by
// height picture stays at 0, which the band test relies on.
Levels ownLevels(const std::vector<juce::Point<float>>& outline, float left, float right, float baseline, int firstRow,
                 int endRow, int width, int height)
{
    quorvel::OutlineCoverage coverage;
    coverage.build(outline, left, right, baseline, firstRow, endRow);
    Levels levels(width, height);
    for (int y = firstRow; y < endRow; ++y)
        coverage.forEachSpan(y, [&](int x, int w, int level) {
            for (int i = 0; i < w; ++i)
                levels.set(x + i, y, level);
        });
    return levels;
}

// Outlines of the kind the graph draws: sparse points at the left, several per pixel at the
// right (bins on a logarithmic axis), heights from a random walk or pure noise.
std::vector<juce::Point<float>> spectrumLike(std::uint32_t seed, float left, float width, float top, float height,
                                             float jaggedness, float scale)
{
    // A fixed seed per case makes every run draw the same outline.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<juce::Point<float>> points;
    float level = 0.5f;
    // Bins 1 to 853 give 853 points: bin 853 lands at log(1000)/log(1000) = 1, on the right edge
    // (x = 859 at scale 1); bins 1 and 2 lie about 86 pixels apart, and bins 852 and 853 about
    // 0.15 pixels apart.
    for (int bin = 1; bin < 854; ++bin)
    {
        const float x = left + width * static_cast<float>(std::log(bin / 0.853) / std::log(1000.0));
        // Each step moves the level by up to half of jaggedness either way and is clamped to 0..1;
        // at 0.01 the outline is smooth, and at 2.0 one step can cross the whole range.
        level = juce::jlimit(0.0f, 1.0f, level + jaggedness * (unit(random) - 0.5f));
        // Level 1 maps to top and level 0 to top + height, e.g. 1 + 343 = 344, the baseline the
        // tests close on.
        const float y = top + height * (1.0f - level);
        // Scale multiplies both coordinates, standing for a display at 2x or 3x.
        points.push_back({ scale * x, scale * y });
    }
    return points;
}
} // namespace

TEST(OutlineCoverage, GivesTheFrameworksLevelsPixelForPixel)
{
    struct Case
    {
        const char* what;
        std::uint32_t seed;
        float jaggedness;
        float scale;
    };
    const Case cases[] = {
        { "smooth", 1, 0.01f, 1.0f },     { "noise", 2, 0.3f, 1.0f },     { "wild", 3, 2.0f, 1.0f },
        { "noise at 2x", 4, 0.3f, 2.0f }, { "wild at 2x", 5, 2.0f, 2.0f }, { "noise at 3x", 6, 0.3f, 3.0f },
    };
    for (const auto& c : cases)
    {
        // The graph's plot at 860 x 345: x from 1 to 859, y from 1 to 344.
        const auto outline = spectrumLike(c.seed, 1.0f, 858.0f, 1.0f, 343.0f, c.jaggedness, c.scale);
        // The closing points are scaled with the outline, so the shape stays the same at every
        // scale.
        const float left = c.scale * 1.0f, right = c.scale * 859.0f, baseline = c.scale * 344.0f;
        // At 3x the picture is 2580 by 1035 pixels.
        const int width = juce::roundToInt(860 * c.scale), height = juce::roundToInt(345 * c.scale);
        const auto expected = frameworkLevels(outline, left, right, baseline, { 0, 0, width, height });
        const auto own = ownLevels(outline, left, right, baseline, 0, height, width, height);
        EXPECT_TRUE(own == expected) << c.what << ", " << firstDifference(own, expected);
        // More than an eighth of the picture must be covered (37087 pixels at 1x), so a match
        // cannot come from two nearly empty pictures.
        EXPECT_GT(expected.covered(), width * height / 8) << c.what;
    }
}

TEST(OutlineCoverage, GivesTheSameLevelsForAnyBandOfRows)
{
    // A repaint asks for some rows only; each row must come out as in a whole picture, also
    // where an edge starts above the band or ends below it.
    const auto outline = spectrumLike(9, 1.0f, 858.0f, 1.0f, 343.0f, 0.3f, 1.0f);
    // The whole picture is drawn once and each band's expected rows are cut from it.
    const auto whole = ownLevels(outline, 1.0f, 859.0f, 344.0f, 0, 345, 860, 345);
    // The bands are the full height, one row, a middle stretch, the bottom rows and an empty band,
    // 200 to 200, that must draw nothing.
    for (auto [first, end] : { std::pair { 0, 345 }, { 100, 101 }, { 37, 240 }, { 300, 345 }, { 200, 200 } })
    {
        // Rows outside the band stay 0 here, matching ownLevels, which never writes them.
        Levels expected(860, 345);
        for (int y = first; y < end; ++y)
            for (int x = 0; x < 860; ++x)
                expected.set(x, y, whole.at(x, y));
        const auto own = ownLevels(outline, 1.0f, 859.0f, 344.0f, first, end, 860, 345);
        EXPECT_TRUE(own == expected) << first << " to " << end << ", " << firstDifference(own, expected);
    }
}

TEST(OutlineCoverage, EdgeCases)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Point<float>> outline;
    };
    const std::vector<Case> cases = {
        { "on the baseline", { { 10.0f, 50.0f }, { 60.0f, 50.0f } } },
        { "one point", { { 30.3f, 12.7f } } },
        { "flat top between pixel edges", { { 10.5f, 20.25f }, { 70.25f, 20.25f } } },
        { "shallow slope", { { 5.0f, 10.1f }, { 90.0f, 13.9f } } },
        { "vertical drops", { { 20.0f, 5.0f }, { 20.0f, 45.0f }, { 20.0f, 8.5f }, { 40.5f, 8.5f }, { 40.5f, 49.9f } } },
        { "points closer than a 256th of a pixel", { { 20.0f, 30.0f }, { 20.001f, 10.0f }, { 20.002f, 40.0f } } },
        { "out past the top", { { 15.0f, -20.0f }, { 35.0f, 25.0f }, { 55.0f, -3.0f } } },
    };
    for (const auto& c : cases)
    {
        // The picture is 100 by 60, closed at x 2 and 98 on baseline 50; "on the baseline"
        // encloses no area, and "out past the top" reaches above row 0, where the area clips it.
        const auto expected = frameworkLevels(c.outline, 2.0f, 98.0f, 50.0f, { 0, 0, 100, 60 });
        const auto own = ownLevels(c.outline, 2.0f, 98.0f, 50.0f, 0, 60, 100, 60);
        EXPECT_TRUE(own == expected) << c.what << ", " << firstDifference(own, expected);
    }
    // An empty outline must cover no pixel.
    EXPECT_EQ(ownLevels({}, 2.0f, 98.0f, 50.0f, 0, 60, 100, 60).covered(), 0);
}
