#pragma once

#include "ScratchEffectProcessor.h"

#include <array>

// Quorvel Clip: the four-times oversampled clipper in the single-effect frame.
class QuorvelClipProcessor : public ScratchEffectProcessor
{
public:
    QuorvelClipProcessor();

    static const std::vector<EffectParameter>& parameterTable();

    juce::AudioProcessorEditor* createEditor() override;
};
