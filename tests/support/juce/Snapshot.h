#pragma once

// Rendering helpers for framework tests: components are painted into images in process (no
// display needed), saved as PNG artefacts under the build directory and read back by pixel.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace testkit
{

// Paints `component` and its children into an ARGB image at `scale` physical pixels per
// component pixel (transparent where nothing is painted).
juce::Image renderComponent(juce::Component& component, float scale = 1.0f);

// <build>/test-artefacts, created on first use.
juce::File artefactDirectory();

// Writes `image` as <artefactDirectory>/<fileName> and returns the file (check existsAsFile).
juce::File saveArtefactPng(const juce::Image& image, const juce::String& fileName);

// Whether two colours differ by at most `tolerance` in each of alpha, red, green and blue.
bool coloursClose(juce::Colour a, juce::Colour b, int tolerance = 2);

// How many pixels of `area` (clipped to the image) satisfy `predicate`.
int countPixels(const juce::Image& image, juce::Rectangle<int> area,
                const std::function<bool(juce::Colour)>& predicate);

// The bounding box of the pixels of `area` that satisfy `predicate`; empty when none does.
juce::Rectangle<int> boundsOfPixels(const juce::Image& image, juce::Rectangle<int> area,
                                    const std::function<bool(juce::Colour)>& predicate);

// Whether a pixel is close in hue to `colour` and at least half opaque: a pixel of text or a
// line drawn in that colour, anti-aliased edges excluded.
std::function<bool(juce::Colour)> inkOf(juce::Colour colour, int tolerance = 40);

// Runs the message loop for `milliseconds` (timers, async updates, focus messages).
void pumpMessages(int milliseconds);

// True when a display is available to put windows on (tests that need one skip otherwise).
bool haveDisplay();

} // namespace testkit
