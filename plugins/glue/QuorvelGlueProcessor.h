#pragma once

#include "ScratchEffectProcessor.h"

// Quorvel Glue: the bus compressor in the single-effect frame, with a side-chain input. The
// effect has no reset: its envelopes and filters carry on across prepare and host resets.
class QuorvelGlueProcessor : public ScratchEffectProcessor
{
public:
    QuorvelGlueProcessor();
    juce::AudioProcessorEditor* createEditor() override;
};
