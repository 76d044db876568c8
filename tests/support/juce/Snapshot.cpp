/*
 * Renders components into ARGB images, writes them as PNG files under a directory fixed at build
 * time, and scans rectangles of an image for pixels that match a colour predicate. countPixels and
 * boundsOfPixels clip the requested area to the image first, so an area partly outside reads only
 * the overlap, and one wholly outside reads nothing. inkOf builds such predicates. pumpMessages
 * and haveDisplay serve tests that need the message loop or a real display.
 */
#include "Snapshot.h"

#include <cstdlib>

namespace testkit
{

juce::Image renderComponent(juce::Component& component, float scale)
{
    // Converting to ARGB gives every caller the same pixel format for getPixelAt, whatever format
    // the snapshot came in.
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale)
        .convertedToFormat(juce::Image::ARGB);
}

juce::File artefactDirectory()
{
    // The path comes from a build-time definition; an existing directory is left as it is.
    const juce::File dir(QUORVEL_TEST_ARTEFACT_DIR);
    dir.createDirectory();
    return dir;
}

juce::File saveArtefactPng(const juce::Image& image, const juce::String& fileName)
{
    auto file = artefactDirectory().getChildFile(fileName);
    // FileOutputStream appends to an existing file, so without the delete an older, longer PNG
    // would keep its tail after the new image.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
    {
        juce::PNGImageFormat png;
        png.writeImageToStream(image, out);
    }
    // Returned even when opening failed, so callers check existsAsFile.
    return file;
}

bool coloursClose(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getAlpha() - b.getAlpha()) <= tolerance && std::abs(a.getRed() - b.getRed()) <= tolerance
           && std::abs(a.getGreen() - b.getGreen()) <= tolerance && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

int countPixels(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& predicate)
{
    const auto clipped = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (predicate(image.getPixelAt(x, y)))
                ++count;
    return count;
}

juce::Rectangle<int> boundsOfPixels(const juce::Image& image, juce::Rectangle<int> area,
                                    const std::function<bool(juce::Colour)>& predicate)
{
    const auto clipped = area.getIntersection(image.getBounds());
    juce::Rectangle<int> box;
    bool found = false;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
    {
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            if (!predicate(image.getPixelAt(x, y)))
                continue;
            const juce::Rectangle<int> pixel(x, y, 1, 1);
            // The first match seeds the box and later matches widen it; with no match the box
            // stays a default, empty rectangle at the origin.
            box = found ? box.getUnion(pixel) : pixel;
            found = true;
        }
    }
    return box;
}

std::function<bool(juce::Colour)> inkOf(juce::Colour colour, int tolerance)
{
    return [colour, tolerance](juce::Colour pixel) {
        // Pixels under half opacity are rejected outright, which drops faint anti-aliased edges;
        // the target colour's own alpha is never compared.
        if (pixel.getAlpha() < 128)
            return false;
        // Compare against the ink blended over whatever lies beneath by at most the tolerance.
        return std::abs(pixel.getRed() - colour.getRed()) <= tolerance
               && std::abs(pixel.getGreen() - colour.getGreen()) <= tolerance
               && std::abs(pixel.getBlue() - colour.getBlue()) <= tolerance;
    };
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace testkit
