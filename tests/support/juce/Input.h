#pragma once

// Synthetic input for framework tests: a mouse event as the framework would deliver it to a
// component, for calling its mouse handlers directly.

#include <juce_gui_basics/juce_gui_basics.h>

namespace testkit
{

// A single-click event at `position` (component pixels) on `component`, pressed there.
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position,
                              juce::ModifierKeys modifiers = {});

} // namespace testkit
