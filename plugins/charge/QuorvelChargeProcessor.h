#pragma once

#include "ScratchEffectProcessor.h"

// Quorvel Charge: the compressor-saturator in the single-effect frame, with a side-chain input.
// Prepare and a host reset clear the effect's envelopes, filters and smoothing.
class QuorvelChargeProcessor : public ScratchEffectProcessor
{
public:
    QuorvelChargeProcessor();
    juce::AudioProcessorEditor* createEditor() override;
};
