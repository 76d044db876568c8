#pragma once

#include "QuorvelToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quorvel
{

// Shows a choice parameter as a row of toggles. The choice lives in a hidden combo box, so the
// framework's attachment carries it to and from the parameter; the toggles only select and show
// it. A click on toggle i selects item index i (a click on the lit toggle changes nothing), and
// every change of the selection, whether from a click, the host or a restored state, lights the
// matching toggle alone; no selection lights none. The group shows the current choice at once.
// The box and the toggles must outlive each other's handlers: the editor owns both.
void bindRadioGroup(juce::ComboBox& box, const std::vector<QuorvelToggle*>& toggles);

} // namespace quorvel
