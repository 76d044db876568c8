#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorvel
{

// The flat rounded button of the kit: an on/off switch bound to a bool parameter, or a plain
// button whose click the editor handles itself.
class QuorvelToggle : public juce::Button
{
public:
    explicit QuorvelToggle(const juce::String& caption = {});
    ~QuorvelToggle() override;

    // From now on a click flips the toggle and writes the parameter in one gesture; host
    // changes of the parameter set the toggle. May be called again to rebind.
    void attachToParameter(juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelToggle)
};

} // namespace quorvel
