/*
 * Draws an analogue needle meter that polls a value source at 30 Hz and eases a displayed value
 * towards it, faster rising than falling, and repaints only when the needle would visibly move.
 * The static face (panel, shading, blotches, grain, arc, ticks, numbers, caption and glare) is
 * rendered once into an image at the display's physical pixel scale and cached until the bounds or
 * the scale change. Each paint stretches that image over the face area and strokes the needle and
 * its cap on top. paint and renderFace both use computeGeometry, so the cached face and the live
 * needle agree on pivot and radius.
 */
#include "NeedleMeter.h"

#include "KitLook.h"

#include <cmath>

namespace quorvel
{
namespace
{

// Half the swing of the scale (about 38 degrees), and its sine in single precision.
constexpr float halfSweep = 0.663f;

constexpr double pollHz = 30.0;
// The step assumed for the first tick, about 33.3 ms, when there is no earlier timestamp to
// measure from.
constexpr double firstTickMs = 1000.0 / pollHz;
// A stalled message thread must not fling the needle across the scale in one frame.
constexpr double maxTickMs = 100.0;
// Like a gain-reduction meter's movement: quick to show a reduction, slow to let go.
constexpr double riseTimeMs = 50.0;
constexpr double fallTimeMs = 300.0;
// Range units below which a needle movement is invisible and no repaint is requested.
constexpr double repaintThreshold = 0.001;

// Caps the face image at 4 physical pixels per component pixel; paint also keeps it at 1 or more.
constexpr float maxFaceScale = 4.0f;
constexpr float panelCornerRadius = 11.0f;
// Corner shape: quarters of |X|^4.5 + |Y|^4.5 = r^4.5, softer than a circle.
constexpr float superellipseExponent = 2.0f / 4.5f;
// Segments per corner, so each corner is traced through 17 points.
constexpr int cornerSegments = 16;

// Both sequences are fixed so that every meter of a given size and caption renders the same
// face, in every instance and every session.
constexpr juce::int64 blotchSeed = 0x5eed4a11;
constexpr juce::int64 grainSeed = static_cast<juce::int64>(0xffffffff9e3779b9ULL);
// Each blotch uses four draws from the blotch sequence, so changing this count changes no other
// blotch.
constexpr int blotchCount = 16;

// Appends one quarter of a superellipse around the centre (cx, cy): the exponent turns sin and cos
// into its parametric form, sx and sy pick the quadrant, and sineFirst picks which axis starts at
// zero so the quarter runs in the direction the outline is travelling.
void addSuperellipseCorner(juce::Path& path, float cx, float cy, float r, float sx, float sy, bool sineFirst)
{
    for (int i = 0; i <= cornerSegments; ++i)
    {
        const float theta = (static_cast<float>(i) / cornerSegments) * 1.5707964f;
        // The clamp keeps a slightly negative float cosine near a quarter turn out of pow, which
        // gives NaN for a negative base with a fractional exponent.
        const float s = std::pow(juce::jmax(std::sin(theta), 0.0f), superellipseExponent);
        const float c = std::pow(juce::jmax(std::cos(theta), 0.0f), superellipseExponent);
        const float u = sineFirst ? s : c;
        const float v = sineFirst ? c : s;
        path.lineTo(cx + r * u * sx, cy + r * v * sy);
    }
}

juce::Path panelOutline(float w, float h)
{
    juce::Path p;
    if (w <= 0.0f || h <= 0.0f)
        return p;
    // The corner radius is at most half the shorter side and at most 11 px: a 30 x 16 panel gets 8
    // px.
    const float r = juce::jmin(juce::jmin(w, h) / 2.0f, panelCornerRadius);
    // Panels too small for a visible corner are plain rectangles.
    if (r <= 0.5f)
    {
        p.addRectangle(0.0f, 0.0f, w, h);
        return p;
    }
    // Traced clockwise: top edge, then the top-right corner running from (w - r, 0) down to (w,
    // r), and so on round.
    p.startNewSubPath(r, 0.0f);
    p.lineTo(w - r, 0.0f);
    addSuperellipseCorner(p, w - r, r, r, 1.0f, -1.0f, true);
    p.lineTo(w, h - r);
    addSuperellipseCorner(p, w - r, h - r, r, 1.0f, 1.0f, false);
    p.lineTo(r, h);
    addSuperellipseCorner(p, r, h - r, r, -1.0f, 1.0f, true);
    p.lineTo(0.0f, r);
    addSuperellipseCorner(p, r, r, r, -1.0f, -1.0f, false);
    p.closeSubPath();
    return p;
}

// Example: a range of -20 to 0 is 20 wide; steps up to 3 give more than five intervals and 5 gives
// four, so ticks fall at -20, -15, -10, -5 and 0.
double tickStep(double lo, double hi)
{
    // The first round step that gives at most five intervals.
    for (double step : { 0.5, 1.0, 2.0, 3.0, 5.0, 6.0, 10.0, 12.0, 20.0, 30.0 })
        if ((hi - lo) / step <= 5.0)
            return step;
    // Ranges wider than 150 fall back to four equal intervals, for example 50 for a range of 0 to
    // 200.
    return (hi - lo) * 0.25;
}

} // namespace

// The needle rests at the scale start until the first ticks move it.
NeedleMeter::NeedleMeter(MeterSource meterSource, int direction, juce::Range<double> scaleRange,
                         juce::String caption)
    : source(std::move(meterSource)),
      leftToRight(direction),
      range(scaleRange),
      label(std::move(caption)),
      displayedValue(scaleRange.getStart()),
      lastPaintedValue(scaleRange.getStart())
{
    setInterceptsMouseClicks(false, false);
    startTimerHz(static_cast<int>(pollHz));
}

NeedleMeter::~NeedleMeter()
{
    stopTimer();
}

float NeedleMeter::valueToAngle(double value) const
{
    const double start = range.getStart();
    const double end = range.getEnd();
    // A zero-width range pins the needle to the start; values beyond either end stop at that end.
    const double t = std::abs(end - start) < 1e-9 ? 0.0 : juce::jlimit(0.0, 1.0, (value - start) / (end - start));
    const auto tf = static_cast<float>(t);
    // Positive angles turn the upright needle clockwise, towards the right. Direction 0 sweeps
    // from the right end to the left, any other value from left to right; halfway along the range
    // the needle is upright either way.
    return leftToRight == 0 ? halfSweep + tf * (-halfSweep - halfSweep) : -halfSweep + tf * (halfSweep + halfSweep);
}

MeterGeometry NeedleMeter::computeGeometry(juce::Rectangle<float> area, bool hasLabel)
{
    MeterGeometry geometry;
    const float x = area.getX();
    const float y = area.getY();
    const float w = area.getWidth();
    float h = area.getHeight();
    if (hasLabel)
    {
        // The caption takes the bottom 12 px, or the whole height if that is less.
        const float labelHeight = juce::jmin(h, 12.0f);
        geometry.labelArea = { x, y + h - labelHeight, w, labelHeight };
        h -= labelHeight;
    }
    geometry.pivotX = x + w / 2.0f;
    // The ends of the sweep stay 6 px inside the sides; the top of the circle and the pivot
    // stay 6 px inside the top and bottom.
    geometry.radius = juce::jmin((w / 2.0f - 6.0f) / std::sin(halfSweep), h - 12.0f);
    // A radius under 8 px hides the whole meter, face and needle alike.
    geometry.visible = geometry.radius >= 8.0f;
    // Half a radius below the centre, so the span from the top of the circle to the pivot is
    // centred. Example: 100 x 60 with no label gives radius min(44 / 0.616, 48) = 48, pivot at 54
    // and circle top at 6.
    geometry.pivotY = y + h / 2.0f + geometry.radius / 2.0f;
    return geometry;
}

void NeedleMeter::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // The elapsed time is clamped to 0 ... 100 ms, so a backwards clock step or a long stall gives
    // a bounded move.
    const double dt = lastTickMs > 0.0 ? juce::jlimit(0.0, maxTickMs, now - lastTickMs) : firstTickMs;
    lastTickMs = now;

    const double start = range.getStart();
    const double end = range.getEnd();
    // Without a source the needle falls back to the scale start.
    const double target = source ? source() : start;

    double targetPosition = 0.0;
    double displayedPosition = 0.0;
    if (std::abs(end - start) >= 1e-9)
    {
        targetPosition = (target - start) / (end - start);
        displayedPosition = (displayedValue - start) / (end - start);
    }

    // The rise and fall direction is judged in scale position, not raw value, so with a reversed
    // range moving towards the end still counts as rising.
    const double timeConstant = targetPosition > displayedPosition ? riseTimeMs : fallTimeMs;
    // Example: at a 33.3 ms tick k is about 0.51 when rising, closing about 49 % of the gap, and
    // about 0.90 when falling, closing about 10 %.
    const double k = std::exp(-juce::jmax(dt, 0.0) / timeConstant);
    displayedValue += (1.0 - k) * (target - displayedValue);

    // Compared in raw scale units against the last painted value, so slow creeps accumulate until
    // they pass the threshold.
    if (std::abs(displayedValue - lastPaintedValue) > repaintThreshold)
    {
        lastPaintedValue = displayedValue;
        repaint();
    }
}

void NeedleMeter::paint(juce::Graphics& g)
{
    const auto local = getLocalBounds().toFloat();
    // The same 1 px inset as renderFace, which draws into an image the size of this area.
    const juce::Rectangle<float> b { local.getX() + 1.0f, local.getY() + 1.0f,
                                     juce::jmax(local.getWidth() - 2.0f, 0.0f),
                                     juce::jmax(local.getHeight() - 2.0f, 0.0f) };
    const auto geometry = computeGeometry(b, label.isNotEmpty());
    if (!geometry.visible)
        return;

    const float scale = juce::jlimit(1.0f, maxFaceScale, physicalPixelScale(g));
    if (!faceImage.isValid() || faceBounds != getLocalBounds() || faceScale != scale)
    {
        renderFace(b, scale);
        faceBounds = getLocalBounds();
        faceScale = scale;
    }
    // The image holds scale pixels per component pixel, so stretching it onto b maps one image
    // pixel to one physical pixel.
    g.drawImage(faceImage, b, juce::RectanglePlacement::stretchToFit, false);

    const float radius = geometry.radius;
    const auto transform =
        juce::AffineTransform::rotation(valueToAngle(displayedValue)).translated(geometry.pivotX, geometry.pivotY);
    juce::Path needle;
    // From 0.88 of the radius above the pivot to a short tail 0.06 of the radius below it.
    needle.startNewSubPath(0.0f, -0.88f * radius);
    needle.lineTo(0.0f, 0.06f * radius);

    g.setColour(Palette::track.withAlpha(0.35f));
    // A wider, faint copy offset by (1, 1.5) gives the needle a shadow.
    g.strokePath(needle, juce::PathStrokeType(3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                 transform.translated(1.0f, 1.5f));
    g.setColour(Palette::background);
    g.strokePath(needle, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                 transform);

    // The cap grows with the radius but never below 6 px across.
    const float capDiameter = 2.0f * juce::jmax(0.06f * radius, 3.0f);
    const juce::Rectangle<float> cap { geometry.pivotX - capDiameter / 2.0f, geometry.pivotY - capDiameter / 2.0f,
                                       capDiameter, capDiameter };
    g.setColour(Palette::background);
    g.fillEllipse(cap);
    g.setColour(Palette::meterFace.withAlpha(0.5f));
    g.drawEllipse(cap, 1.0f);
}

void NeedleMeter::renderFace(juce::Rectangle<float> area, float scale)
{
    const float w = area.getWidth();
    const float h = area.getHeight();
    // Sized in physical pixels, at least 1 x 1, and cleared to transparent.
    faceImage = juce::Image(juce::Image::ARGB, juce::jmax(1, juce::roundToInt(w * scale)),
                            juce::jmax(1, juce::roundToInt(h * scale)), true, juce::NativeImageType());

    // Geometry is computed at the origin because the image has its own coordinates; the size
    // matches the area paint passes, so pivot and radius agree with the needle.
    const auto geometry = computeGeometry({ 0.0f, 0.0f, w, h }, label.isNotEmpty());
    const float radius = geometry.radius;
    const float pivotX = geometry.pivotX;
    const float pivotY = geometry.pivotY;
    const auto panel = panelOutline(w, h);

    {
        juce::Graphics g(faceImage);
        g.addTransform(juce::AffineTransform::scale(scale));

        g.setColour(Palette::surface);
        g.fillPath(panel);

        {
            juce::Graphics::ScopedSaveState clipped(g);
            // Clipping to the panel keeps the corners transparent, which the grain pass relies on.
            g.reduceClipRegion(panel);

            const float lightY = pivotY - 0.42f * radius;
            // A radial light centred 0.42 of the radius above the pivot, warm near the centre and
            // darker towards 1.85 radii out.
            juce::ColourGradient light(Palette::meterFace.withAlpha(0.95f), pivotX, lightY,
                                       Palette::accent.withAlpha(0.46f), pivotX, lightY + 1.85f * radius, true);
            light.addColour(0.34, Palette::accent.withAlpha(0.9f));
            light.addColour(0.7, Palette::accent.withAlpha(0.66f));
            g.setGradientFill(light);
            g.fillPath(panel);

            // Paper blotches: faint light and dark stains that fade towards their own colour.
            juce::Random blotches(blotchSeed);
            // The fixed seed gives the same blotch positions, sizes and tones on every render.
            for (int i = 0; i < blotchCount; ++i)
            {
                // Each blotch is between 0.22 and 0.77 of the radius in size.
                const float size = (blotches.nextFloat() * 0.55f + 0.22f) * radius;
                const float bx = blotches.nextFloat() * w;
                const float by = blotches.nextFloat() * h;
                const auto tone = blotches.nextBool() ? Palette::meterFace : Palette::track;
                g.setGradientFill(juce::ColourGradient(tone.withAlpha(0.06f), bx, by, tone.withAlpha(0.0f), bx,
                                                       by + size, true));
                g.fillEllipse(bx - size, by - size, 2.0f * size, 2.0f * size);
            }

            juce::ColourGradient vignette(Palette::track.withAlpha(0.0f), w / 2.0f, h / 2.0f,
                                          Palette::track.withAlpha(0.26f), w / 2.0f,
                                          h / 2.0f + 0.85f * juce::jmax(w, h), true);
            vignette.addColour(0.7, Palette::track.withAlpha(0.03f));
            g.setGradientFill(vignette);
            g.fillPath(panel);
        }

        juce::Path arc;
        // The scale arc at 0.9 of the radius spans the full sweep.
        arc.addCentredArc(pivotX, pivotY, 0.9f * radius, 0.9f * radius, 0.0f, -halfSweep, halfSweep, true);
        g.setColour(Palette::track.withAlpha(0.8f));
        g.strokePath(arc, juce::PathStrokeType(1.2f));

        // Ticks are computed from the lower bound up whatever the direction; valueToAngle places
        // each one.
        const double lo = juce::jmin(range.getStart(), range.getEnd());
        const double hi = juce::jmax(range.getStart(), range.getEnd());
        const double step = tickStep(lo, hi);
        g.setFont(makeKitFont(9.0f, juce::Font::plain));
        // The 1 % of a step tolerance keeps the end tick despite rounding in the accumulated
        // value.
        for (int i = 0;; ++i)
        {
            const double v = lo + step * i;
            if (!(v <= hi + 0.01 * step))
                break;
            const float angle = valueToAngle(v);
            const float sinA = std::sin(angle);
            const float cosA = std::cos(angle);
            g.setColour(Palette::track);
            g.drawLine(pivotX + 0.8f * radius * sinA, pivotY - 0.8f * radius * cosA, pivotX + 0.9f * radius * sinA,
                       pivotY - 0.9f * radius * cosA, 1.4f);

            // Direction 0 prints magnitudes, so a tick at -6 reads 6.
            const double number = leftToRight == 0 ? std::abs(v) : v;
            g.setColour(Palette::surface);
            // Tick numbers are rounded to whole numbers, so half steps such as 0.5 are shown
            // rounded.
            g.drawText(juce::String(static_cast<juce::int64>(std::llround(number))),
                       juce::Rectangle<float>(pivotX + 0.66f * radius * sinA - 13.0f,
                                              pivotY - 0.66f * radius * cosA - 5.5f, 26.0f, 11.0f),
                       juce::Justification::centred, false);
        }

        if (label.isNotEmpty())
        {
            g.setColour(Palette::track);
            g.setFont(makeKitFont(9.0f, juce::Font::bold, kitFontKerning));
            g.drawText(label, geometry.labelArea, juce::Justification::centred, false);
        }
    }

    {
        // Paper grain: one brightness jitter per physical block of about one component pixel,
        // and a rare dark speck. Only the panel's own pixels are touched.
        const int block = juce::jmax(1, juce::roundToInt(scale));
        juce::Image::BitmapData pixels(faceImage, juce::Image::BitmapData::readWrite);
        juce::Random grain(grainSeed);
        // Blocks of about one component pixel keep the grain the same size on screen at any scale;
        // the sequence runs row by row, so the pattern depends on the image size.
        for (int by = 0; by < pixels.height; by += block)
        {
            for (int bx = 0; bx < pixels.width; bx += block)
            {
                const float jitter = grain.nextFloat();
                const float speck = grain.nextFloat();
                // About 0.15 % of blocks become a speck 10 % darker; the rest vary in brightness
                // by up to ±2.75 %.
                const float factor = speck > 0.9985f ? 0.9f : 1.0f + (jitter - 0.5f) * 0.055f;
                for (int y = by; y < juce::jmin(by + block, pixels.height); ++y)
                {
                    for (int x = bx; x < juce::jmin(bx + block, pixels.width); ++x)
                    {
                        const auto colour = pixels.getPixelColour(x, y);
                        // Transparent pixels outside the panel are left alone, so the corners stay
                        // clear.
                        if (colour.getAlpha() != 0)
                            pixels.setPixelColour(x, y, colour.withMultipliedBrightness(factor));
                    }
                }
            }
        }
    }

    {
        juce::Graphics g(faceImage);
        g.addTransform(juce::AffineTransform::scale(scale));
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(panel);

        juce::Path glare;
        // A diagonal band across the top-left of the face, extended past the edges so the clip to
        // the panel sets its borders.
        glare.startNewSubPath(-0.1f * w, 0.62f * h);
        glare.lineTo(0.62f * w, -0.1f * h);
        glare.lineTo(1.1f * w, -0.1f * h);
        glare.lineTo(-0.1f * w, 1.05f * h);
        glare.closeSubPath();
        // The glare fades from faint white at the top-left corner to nothing about a quarter of
        // the way across.
        g.setGradientFill(juce::ColourGradient(Palette::text.withAlpha(0.16f), -0.05f * w, -0.05f * h,
                                               Palette::text.withAlpha(0.0f), 0.26f * w, 0.26f * h, false));
        g.fillPath(glare);
    }
}

} // namespace quorvel
