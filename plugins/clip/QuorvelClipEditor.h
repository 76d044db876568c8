#pragma once

#include "SingleEffectEditor.h"

class QuorvelClipProcessor;

// Nine knobs in one row and the held shave in the header.
class QuorvelClipEditor : public PeakReadoutEditor
{
public:
    explicit QuorvelClipEditor(QuorvelClipProcessor& processor);
};
