#pragma once

#include "SingleEffectEditor.h"

class QuorvelLimitProcessor;

// Eight knobs in one row and the held gain reduction in the header.
class QuorvelLimitEditor : public PeakReadoutEditor
{
public:
    explicit QuorvelLimitEditor(QuorvelLimitProcessor& processor);
};
