#pragma once

#include "QuorvelKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace quorvel
{
// The background of every single-effect editor: a vertical gradient, light at the top, inside a
// dark frame with a faint inner border. It lies beneath every other control and lets clicks
// through to the editor behind it.
class ChassisPanel : public juce::Component
{
public:
    ChassisPanel();
    void paint(juce::Graphics& g) override;
};

// Gives `chassis` the whole area, puts `header` in the strip at the top and returns the content
// area below it.
juce::Rectangle<int> layoutChassis(juce::Rectangle<int> area, juce::Component& chassis, juce::Component& header);

// The rotary size (40..64) at which `columns` x `rows` knobs fit into `area`.
int knobGridSize(juce::Rectangle<int> area, int columns, int rows);

// Places `knobs` in a grid centred in `area`, at most `maxColumns` to a row, filling rows left to
// right and top to bottom; returns the rotary size used. A grid larger than the area starts at
// the area's corner and overflows to the right and bottom.
int layoutKnobGrid(juce::Rectangle<int> area, std::vector<std::unique_ptr<QuorvelKnob>>& knobs, int maxColumns);
} // namespace quorvel
