/*
 * Lays out and paints one module panel: a title strip with an optional accessory at its right, and
 * below it a row of unowned item components with an optional meter at the row's right end. Each
 * setter stores its component and calls resized, which recomputes every placement from the current
 * bounds. paint draws only the gradient background, the frame, the strip divider and the title.
 * Bypassing changes the alpha of the items and the meter and the title colour, never the layout.
 */
#include "ModuleCard.h"

#include "KitLook.h"

namespace quorvel
{
namespace
{
constexpr int stripHeight = 20;
constexpr int sideInset = 8;
constexpr int contentGap = 4;
constexpr float bypassedAlpha = 0.4f;
} // namespace

ModuleCard::ModuleCard(const juce::String& titleText) : title(titleText) {}

ModuleCard::~ModuleCard() = default;

void ModuleCard::addItem(juce::Component* item)
{
    // Items are laid out left to right in the order they are added.
    items.push_back(item);
    addAndMakeVisible(item);
    resized();
}

void ModuleCard::setHeaderAccessory(juce::Component* accessory, int width)
{
    headerAccessory = accessory;
    headerAccessoryWidth = width;
    if (accessory != nullptr)
        addAndMakeVisible(accessory);
    resized();
}

void ModuleCard::setItemWidth(int width)
{
    if (width == itemWidth)
        return;
    itemWidth = juce::jmax(width, 0);
    resized();
}

void ModuleCard::setMeter(juce::Component* newMeter, int width, int height)
{
    meter = newMeter;
    meterWidth = width;
    meterHeight = height;
    if (newMeter != nullptr)
        addAndMakeVisible(newMeter);
    resized();
}

void ModuleCard::setBypassed(bool shouldBeBypassed)
{
    if (shouldBeBypassed == bypassed)
        return;
    bypassed = shouldBeBypassed;
    // Bypassed items and the meter are drawn at 40 % opacity.
    const float alpha = bypassed ? bypassedAlpha : 1.0f;
    for (auto* item : items)
        item->setAlpha(alpha);
    if (meter != nullptr)
        meter->setAlpha(alpha);
    repaint();
}

void ModuleCard::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX();
    const float y = bounds.getY();
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    // Below 4 px in either direction nothing is painted, since the frames would overlap.
    if (w < 4.0f || h < 4.0f)
        return;

    g.setGradientFill(juce::ColourGradient(Palette::panelTop, x + w / 2.0f, y, Palette::panelBottom,
                                           x + w / 2.0f, y + h, false));
    g.fillRect(bounds);

    g.setColour(Palette::surface);
    // A 2 px dark frame one pixel in from the edge, then a faint 1 px highlight just inside it.
    g.drawRect(juce::Rectangle<float>(x + 1.0f, y + 1.0f, juce::jmax(w - 2.0f, 0.0f),
                                      juce::jmax(h - 2.0f, 0.0f)),
               2.0f);
    g.setColour(Palette::text.withAlpha(0.07f));
    g.drawRect(juce::Rectangle<float>(x + 2.5f, y + 2.5f, juce::jmax(w - 5.0f, 0.0f),
                                      juce::jmax(h - 5.0f, 0.0f)),
               1.0f);

    const auto area = getLocalBounds();
    const int strip = juce::jmin(stripHeight, area.getHeight());
    g.setColour(Palette::surface);
    // A 1 px divider along the bottom row of the title strip.
    g.fillRect(area.getX() + sideInset, area.getY() + strip - 1, area.getWidth() - 2 * sideInset, 1);

    g.setColour(bypassed ? Palette::mutedText : Palette::text);
    g.setFont(makeKitFont(10.0f, juce::Font::bold, kitFontKerning));
    g.drawText(title, area.getX() + sideInset, area.getY(), juce::jmax(area.getWidth() - 2 * sideInset, 0),
               juce::jmax(strip, 0), juce::Justification::centredLeft, false);
}

void ModuleCard::resized()
{
    const auto area = getLocalBounds();
    const int x = area.getX();
    const int y = area.getY();
    const int w = area.getWidth();
    const int h = area.getHeight();
    const int strip = juce::jmin(stripHeight, h);

    if (headerAccessory != nullptr)
    {
        const int available = juce::jmax(w - 2 * sideInset, 0);
        const int width = juce::jmin(headerAccessoryWidth, available);
        // Right-aligned inside the side insets, with 2 px left free above and below within the
        // strip.
        headerAccessory->setBounds(x + sideInset + available - width, y + 2, width, juce::jmax(strip - 4, 0));
    }

    const int cx = x + sideInset;
    const int cy = y + strip + contentGap;
    int cw = juce::jmax(w - 2 * sideInset, 0);
    // The content row starts one gap below the strip and keeps one gap free at the bottom.
    const int ch = juce::jmax(h - strip - 2 * contentGap, 0);

    if (meter != nullptr)
    {
        // The meter's slot is taken from the right end of the row, never wider than the row
        // itself.
        const int slotWidth = juce::jmin(meterWidth, cw);
        cw -= slotWidth;
        if (meterHeight > 0)
        {
            // The meter keeps its own width, centred on its slot, so a narrow card lets it
            // overhang to the left rather than squashing its face.
            const int mh = juce::jmin(meterHeight, ch);
            // Example: a 100 px row and a 60 px meter leave cw 40 and put the meter at cx + 40;
            // with a 40 px row cw becomes 0 and the meter sits at cx - 10, 20 px wider than its
            // slot.
            meter->setBounds(cx + cw + (slotWidth - meterWidth) / 2, cy + (ch - mh) / 2, meterWidth, mh);
        }
        else
        {
            meter->setBounds(cx + cw, cy, slotWidth, ch);
        }
        // Leaves a gap between the items and the meter, or as much of one as is left.
        cw -= juce::jmin(contentGap, cw);
    }

    if (items.empty())
        return;

    const int n = static_cast<int>(items.size());
    int each = 0;
    int total = 0;
    int offset = 0;
    if (itemWidth > 0)
    {
        each = itemWidth;
        // Example: 3 items of 50 px in a 200 px row take 150 px with a 25 px offset; in a 120 px
        // row they take 120 px with no offset.
        total = juce::jmin(each * n, cw);
        offset = (cw - total) / 2;
    }
    else
    {
        each = cw / n;
        total = each * n;
        // Example: 203 px shared by 4 items gives 50 px each, 200 px in total, and a 1 px offset;
        // the other 2 spare pixels stay at the right.
        offset = (cw % n) / 2;
    }

    int x0 = cx + offset;
    int remaining = total;
    for (auto* item : items)
    {
        // Once the total runs out, the last items shrink, down to 0 px; in the 120 px example
        // above the widths are 50, 50 and 20.
        const int width = juce::jmin(each, remaining);
        item->setBounds(x0, cy, width, ch);
        x0 += width;
        remaining -= width;
    }
}

} // namespace quorvel
