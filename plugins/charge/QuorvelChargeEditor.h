#pragma once

#include "SingleEffectEditor.h"

class QuorvelChargeProcessor;

// Fourteen knobs in two rows of seven beside the gain-reduction needle.
class QuorvelChargeEditor : public MeterGridEditor
{
public:
    explicit QuorvelChargeEditor(QuorvelChargeProcessor& processor);
};
