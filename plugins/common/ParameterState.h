#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The saved state of every module: the parameter tree as XML under the module's state tag.
namespace quorvel
{
void saveParameterState(juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

// Replaces the tree when the chunk holds XML under this module's state tag and returns true;
// anything else (no XML, another tag, a truncated or garbage chunk) changes nothing and
// returns false. A saved value that is not a finite number, or that the tree does not know,
// cannot be a parameter value: such a parameter takes its default.
bool restoreParameterState(juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);
} // namespace quorvel
