#pragma once

#include "QuorvelToggle.h"
#include "SingleEffectEditor.h"

#include <array>
#include <memory>

class QuorvelUtilityProcessor;

// Five knobs (GAIN, BAL L, BAL R, WIDTH, BASS F) with the polarity and mute switches beside
// them, and along the bottom the channel-mode and M/S-solo radio groups and the DC and bass-mono
// switches. Each radio group is driven by a hidden combo box whose attachment carries the choice.
class QuorvelUtilityEditor : public SingleEffectEditor
{
public:
    explicit QuorvelUtilityEditor(QuorvelUtilityProcessor& processor);
    ~QuorvelUtilityEditor() override;

    void resized() override;

    static constexpr int editorWidth = 660;
    static constexpr int editorHeight = 204;

private:
    quorvel::QuorvelToggle muteToggle { "MUTE" };
    quorvel::QuorvelToggle phaseLeftToggle;
    quorvel::QuorvelToggle phaseRightToggle;
    quorvel::QuorvelToggle dcToggle { "DC" };
    quorvel::QuorvelToggle bassMonoToggle { "BASS M" };

    std::array<quorvel::QuorvelToggle, 5> modeToggles;
    juce::ComboBox modeBox;
    // Declared after its box, so it lets go of the box before the box goes.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment;

    std::array<quorvel::QuorvelToggle, 3> soloToggles;
    juce::ComboBox soloBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> soloAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelUtilityEditor)
};

// The knob texts, also what typed values are read against.
namespace quorvel::utilitytext
{
juce::String gain(double value);     // 70 (v - 0.5) dB with one decimal, "0.0 dB" at the centre
juce::String balance(double value);  // 200 (v - 0.5) rounded, no sign or unit: -100 .. 100
juce::String width(double value);    // 400 v rounded, "100%" at the default 0.25
juce::String crossover(double value);  // 40 * 25^v rounded, " Hz": 40 .. 1000
} // namespace quorvel::utilitytext
