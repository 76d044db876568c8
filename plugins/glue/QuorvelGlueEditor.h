#pragma once

#include "SingleEffectEditor.h"

class QuorvelGlueProcessor;

// Ten knobs in two rows of five beside the gain-reduction needle.
class QuorvelGlueEditor : public MeterGridEditor
{
public:
    explicit QuorvelGlueEditor(QuorvelGlueProcessor& processor);
};
