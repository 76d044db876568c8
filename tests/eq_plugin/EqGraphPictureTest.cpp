// The graph's picture against a plain painter: every layer drawn the obvious way (a rounded clip
// path, lines with drawLine, the curve with strokePath, the spectrum with a gradient path fill),
// from nothing but the graph's public state. The graph itself paints with shortcuts for speed;
// whatever they are, the result must stay within 2 of 255 in every channel of every pixel.

#include "GraphFixture.h"

#include "KitLook.h"
#include "Signals.h"
#include "Snapshot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using graphtest::Graph;
using graphtest::mouseAt;

namespace
{
namespace Palette = quorvel::Palette;

juce::String frequencyLabel(double f)
{
    if (f >= 1000.0)
        return juce::String(f / 1000.0, f < 10000.0 ? 2 : 1) + " kHz";
    return juce::String(juce::roundToInt(f)) + " Hz";
}

void paintPlainly(quorvel::EqGraphEditor& graph, juce::Graphics& g, double sampleRate)
{
    const auto b = graph.getLocalBounds().toFloat();
    const juce::Rectangle<float> p(b.getX() + 1.0f, b.getY() + 1.0f, b.getWidth() - 2.0f, b.getHeight() - 2.0f);
    if (p.getWidth() < 8.0f || p.getHeight() < 8.0f)
        return;

    g.setColour(Palette::background);
    g.fillRoundedRectangle(p, 6.0f);
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path clip;
        clip.addRoundedRectangle(p, 6.0f);
        g.reduceClipRegion(clip);

        if (graph.hasSpectrum())
        {
            juce::Path spectrum;
            spectrum.startNewSubPath(p.getX(), p.getBottom());
            for (int i = 1; i < 1024; ++i)
            {
                const double f = i * sampleRate / 2048.0;
                if (f < 20.0)
                    continue;
                if (f > 20000.0)
                    break;
                const float level = juce::jlimit(0.0f, 1.0f, (graph.spectrumLevelDb(i) + 90.0f) / 90.0f);
                spectrum.lineTo(graph.frequencyToX(f), p.getBottom() - p.getHeight() * level);
            }
            spectrum.lineTo(p.getRight(), p.getBottom());
            spectrum.closeSubPath();
            g.setGradientFill(juce::ColourGradient(Palette::accent.withAlpha(0.2f), p.getCentreX(), p.getY(),
                                                   Palette::surface.withAlpha(0.2f), p.getCentreX(), p.getBottom(),
                                                   false));
            g.fillPath(spectrum);
        }

        g.setColour(Palette::surface);
        for (double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
            g.drawLine(graph.frequencyToX(f), p.getY(), graph.frequencyToX(f), p.getBottom(), 0.8f);
        for (int db : { -18, -12, -6, 0, 6, 12, 18 })
            g.drawLine(p.getX(), graph.gainToY(db), p.getRight(), graph.gainToY(db), db == 0 ? 1.5f : 0.8f);
        g.setColour(Palette::mutedText);
        g.setFont(quorvel::makeKitFont(9.0f, juce::Font::plain));
        for (double f : { 100.0, 1000.0, 10000.0 })
            g.drawText(frequencyLabel(f),
                       juce::Rectangle<float>(graph.frequencyToX(f) - 23.0f, p.getBottom() - 13.5f, 46.0f, 11.0f),
                       juce::Justification::centred, false);
        for (int db : { -12, 12 })
            g.drawText((db > 0 ? "+" : "") + juce::String(db),
                       juce::Rectangle<float>(p.getX() + 4.0f, graph.gainToY(db) - 5.5f, 28.0f, 11.0f),
                       juce::Justification::centred, false);

        const int n = std::max(static_cast<int>(p.getWidth()), 2);
        juce::Path curve;
        for (int i = 0; i < n; ++i)
        {
            const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / (n - 1));
            const juce::Point<float> point(p.getX() + static_cast<float>(i), graph.gainToY(graph.responseDbAt(f)));
            if (i == 0)
                curve.startNewSubPath(point);
            else
                curve.lineTo(point);
        }
        auto fill = curve;
        fill.lineTo(p.getRight(), p.getCentreY());
        fill.lineTo(p.getX(), p.getCentreY());
        fill.closeSubPath();
        g.setColour(Palette::accent.withAlpha(0.12f));
        g.fillPath(fill);
        g.setColour(Palette::accent);
        g.strokePath(curve, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        for (int band = 0; band < 8; ++band)
        {
            const auto s = graph.getBandState(band);
            const auto c = graph.handlePosition(band);
            const bool big = band == graph.getDragBand() || band == graph.getHoverBand() || band == graph.getSelectedBand();
            const float d = 11.0f * (big ? 1.45f : 1.0f);
            const juce::Rectangle<float> square(c.x - d / 2.0f, c.y - d / 2.0f, d, d);
            g.setColour(Palette::background.withAlpha(0.75f));
            g.fillEllipse(square.expanded(1.5f));
            if (s.enabled)
            {
                g.setColour(Palette::accent.withAlpha(band == graph.getSelectedBand() ? 1.0f : 0.75f));
                g.fillEllipse(square);
                g.setColour(Palette::surface);
                g.drawEllipse(square, 1.0f);
            }
            else
            {
                g.setColour(Palette::mutedText);
                g.drawEllipse(square, 1.5f);
            }
            g.setColour(s.enabled ? Palette::surface : Palette::mutedText);
            g.setFont(quorvel::makeKitFont(8.5f, juce::Font::bold));
            g.drawText(juce::String(band + 1), square, juce::Justification::centred, false);
        }
    }

    const int shown = graph.getDragBand() >= 0 ? graph.getDragBand() : graph.getHoverBand();
    if (shown >= 0)
    {
        const auto text = graph.readoutText(shown);
        const auto font = quorvel::makeKitFont(10.0f, juce::Font::plain);
        const float bw = quorvel::kitStringWidth(font, text) + 16.0f;
        const auto c = graph.handlePosition(shown);
        const float left = juce::jlimit(p.getX() + 4.0f, p.getX() + 4.0f + std::max(p.getWidth() - 8.0f - bw, 0.0f),
                                        c.x - bw / 2.0f);
        const float top = juce::jlimit(p.getY() + 4.0f, p.getY() + 4.0f + std::max(p.getHeight() - 8.0f - 18.0f, 0.0f),
                                       c.y - 31.0f);
        const juce::Rectangle<float> box(left, top, std::min(p.getWidth() - 8.0f, bw), std::min(p.getHeight() - 8.0f, 18.0f));
        g.setColour(Palette::panelTop.withAlpha(0.92f));
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(Palette::outline);
        g.drawRoundedRectangle(box, 3.0f, 1.0f);
        g.setColour(Palette::accent);
        g.setFont(font);
        g.drawText(text, box, juce::Justification::centred, false);
    }

    g.setColour(Palette::surface);
    g.drawRoundedRectangle(p.getX() + 0.5f, p.getY() + 0.5f, p.getWidth() - 1.0f, p.getHeight() - 1.0f, 6.0f, 1.5f);
}

// Both painters draw into the same kind of image through the same transform.
juce::Image render(quorvel::EqGraphEditor& graph, float scale, const std::function<void(juce::Graphics&)>& paint)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(graph.getWidth() * scale),
                      juce::roundToInt(graph.getHeight() * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    paint(g);
    return image;
}

// The largest difference in any channel over all pixels, and where it is.
struct Difference
{
    int largest = 0;
    juce::Point<int> at;
};

Difference compare(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto* pa = da.getPixelPointer(x, y);
            const auto* pb = db.getPixelPointer(x, y);
            for (int c = 0; c < 4; ++c)
            {
                const int diff = std::abs(static_cast<int>(pa[c]) - static_cast<int>(pb[c]));
                if (diff > d.largest)
                    d = { diff, { x, y } };
            }
        }
    return d;
}

// A graph on a queue of noise, so that ticks draw a spectrum.
struct NoisyGraph
{
    NoisyGraph() : g(48000.0, [this](float* destination, int maximum) { return read(destination, maximum); }) {}

    int read(float* destination, int maximum)
    {
        const int n = std::min(maximum, static_cast<int>(queue.size() - position));
        std::copy_n(queue.begin() + static_cast<long>(position), n, destination);
        position += static_cast<size_t>(n);
        return n;
    }

    // A 30th of a second of noise at `amplitude`, then one tick.
    void tick(double amplitude, int seed)
    {
        for (double v : testkit::whiteNoise(1600, amplitude, static_cast<std::uint32_t>(seed)))
            queue.push_back(static_cast<float>(v));
        g.graph.timerCallback();
    }

    // Every band on, gains alternately below and above 0 dB: the busiest curve.
    void allBandsOn()
    {
        for (int b = 0; b < 8; ++b)
        {
            g.set(b, "on", 1.0f);
            g.set(b, "gain", b % 2 == 0 ? 0.3f : 0.7f);
        }
    }

    std::vector<float> queue;
    size_t position = 0;
    Graph g;
};
} // namespace

TEST(EqGraphPicture, MatchesThePlainPainterWithin2Of255)
{
    NoisyGraph n;
    auto& g = n.g;
    g.graph.stopTimer();

    auto check = [&](const char* what) {
        for (float scale : { 1.0f, 2.0f, 1.5f })
        {
            const auto drawn = render(g.graph, scale, [&](juce::Graphics& context) { g.graph.paintEntireComponent(context, true); });
            const auto plain = render(g.graph, scale, [&](juce::Graphics& context) { paintPlainly(g.graph, context, 48000.0); });
            const auto d = compare(drawn, plain);
            if (std::getenv("QUORVEL_PRINT_PICTURE_DIFFERENCE") != nullptr)
                std::printf("%s at scale %.1f: largest difference %d\n", what, static_cast<double>(scale), d.largest);
            EXPECT_LE(d.largest, 2) << what << " at scale " << scale << ", pixel " << d.at.toString();
            if (d.largest > 2)
            {
                testkit::saveArtefactPng(drawn, juce::String("eq-picture-drawn-") + what + ".png");
                testkit::saveArtefactPng(plain, juce::String("eq-picture-plain-") + what + ".png");
            }
        }
    };

    check("fresh");  // default bands: all off, no spectrum

    n.allBandsOn();
    g.set(0, "type", 3.0f);  // low cut at the left edge
    g.set(7, "type", 2.0f);
    g.set(7, "freq", 1.0f);  // high shelf on the right edge
    g.set(3, "on", 0.0f);
    check("bands");

    for (int t = 0; t < 3; ++t)
        n.tick(0.9, t + 1);
    check("spectrum");

    g.graph.setSelectedBand(5);
    g.graph.mouseMove(mouseAt(g.graph, g.graph.handlePosition(2)));
    check("hovered");

    // A loud spectrum reaching the top corners, a handle dragged into a corner.
    g.set(1, "gain", 1.0f);
    g.set(1, "freq", 0.0f);
    for (int t = 0; t < 2; ++t)
        n.tick(40.0, t + 10);
    const auto at = g.graph.handlePosition(1);
    g.graph.mouseDown(mouseAt(g.graph, at));
    g.graph.mouseDrag(mouseAt(g.graph, { 1.0f, 1.0f }, at));
    check("corner");
    g.graph.mouseUp(mouseAt(g.graph, { 1.0f, 1.0f }, at));

    // Quiet: the spectrum falls towards the floor.
    for (int t = 0; t < 20; ++t)
        n.tick(0.001, t + 20);
    check("falling");

    g.graph.setBounds(0, 0, 613, 201);
    check("small");
}

TEST(EqGraphPicture, ATickRepaintsWhereTheSpectrumMovedAndTheWholeGraphForBandChanges)
{
    NoisyGraph n;
    auto& g = n.g;
    g.graph.stopTimer();
    n.allBandsOn();
    g.graph.mouseMove(mouseAt(g.graph, g.graph.handlePosition(6)));  // read-out over the spectrum
    n.tick(0.9, 1);
    testkit::renderComponent(g.graph);
    n.tick(0.9, 2);
    // Noise at this level fills the lower part of the plot only.
    EXPECT_LT(g.graph.getLastTickRepaintArea().getHeight(), 250);
    EXPECT_EQ(g.graph.getLastTickRepaintArea().getBottom(), g.graph.getHeight());

    // What the host repaints after a tick: the chassis beneath (here: nothing) and the graph
    // inside the tick's area, over the picture of the frame before. It must be the picture a
    // whole repaint makes.
    auto repaintedAfterTick = [&](double amplitude, int seed, float scale) {
        auto picture = testkit::renderComponent(g.graph, scale);
        n.tick(amplitude, seed);
        const auto area = g.graph.getLastTickRepaintArea();
        const auto physical = (area.toFloat() * scale).getSmallestIntegerContainer();
        picture.clear(physical);
        juce::Graphics painter(picture);
        painter.reduceClipRegion(physical);
        painter.addTransform(juce::AffineTransform::scale(scale));
        g.graph.paintEntireComponent(painter, true);
        return std::make_pair(picture, area);
    };
    for (float scale : { 1.0f, 2.0f })
        for (double amplitude : { 0.9, 0.3, 0.9, 30.0, 0.001 })  // quieter, louder, to the top, silent
        {
            const auto [patched, area] = repaintedAfterTick(amplitude, static_cast<int>(amplitude * 10) + 7, scale);
            EXPECT_FALSE(area.isEmpty());
            const auto whole = testkit::renderComponent(g.graph, scale);
            const auto d = compare(patched, whole);
            EXPECT_EQ(d.largest, 0) << "amplitude " << amplitude << " at scale " << scale << ", pixel " << d.at.toString();
        }

    // Automation of a band moves the curve, a handle and the read-out: the whole graph.
    testkit::renderComponent(g.graph);
    g.set(6, "gain", 0.9f);
    n.tick(0.9, 99);
    EXPECT_EQ(g.graph.getLastTickRepaintArea(), g.graph.getLocalBounds());
    testkit::renderComponent(g.graph);

    // Nothing arriving and the spectrum settled: nothing to repaint.
    for (int t = 0; t < 80; ++t)
        g.graph.timerCallback();
    EXPECT_TRUE(g.graph.getLastTickRepaintArea().isEmpty());
}

// While a host automates bands, every frame is drawn with the bands moved at the last tick; each
// step must still look as the plain painter draws it (the same bound and reason as above), with
// the band-free layers kept from frame to frame and only the moved band's response evaluated again.
TEST(EqGraphPicture, AutomatedBandsMatchThePlainPainterWithin2Of255)
{
    NoisyGraph n;
    auto& g = n.g;
    g.graph.stopTimer();
    n.allBandsOn();
    g.graph.mouseMove(mouseAt(g.graph, g.graph.handlePosition(4)));  // read-out of the automated band
    n.tick(0.9, 1);
    testkit::renderComponent(g.graph);

    struct Step
    {
        int band;
        const char* name;
        float value;
    };
    const Step steps[] = { { 4, "gain", 0.75f }, { 4, "gain", 0.7f }, { 4, "freq", 0.2f }, { 2, "q", 0.9f },
                           { 2, "on", 0.0f },    { 7, "type", 2.0f }, { 4, "gain", 1.0f } };
    int seed = 2;
    for (const auto& step : steps)
    {
        g.set(step.band, step.name, step.value);
        n.tick(0.9, seed++);
        ASSERT_EQ(g.graph.getLastTickRepaintArea(), g.graph.getLocalBounds()) << "band " << step.band << ' ' << step.name;
        for (float scale : { 1.0f, 2.0f, 1.5f })
        {
            const auto drawn = render(g.graph, scale, [&](juce::Graphics& context) { g.graph.paintEntireComponent(context, true); });
            const auto plain = render(g.graph, scale, [&](juce::Graphics& context) { paintPlainly(g.graph, context, 48000.0); });
            const auto d = compare(drawn, plain);
            EXPECT_LE(d.largest, 2) << "band " << step.band << ' ' << step.name << " at scale " << scale << ", pixel "
                                    << d.at.toString();
        }
    }
}
