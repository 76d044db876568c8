#pragma once

#include "ScratchEffectProcessor.h"

#include <array>

// Quorvel Limit: the dual-stage true-peak limiter in the single-effect frame.
class QuorvelLimitProcessor : public ScratchEffectProcessor
{
public:
    QuorvelLimitProcessor();

    static const std::vector<EffectParameter>& parameterTable();

    juce::AudioProcessorEditor* createEditor() override;
};
