#pragma once

#include "ValueFormatter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel
{

// The continuous control of every editor: a rotary bound to one parameter, its value as text
// in a row under it and a caption below. A press on the value row opens a text field that reads
// the value back in the formatter's own words and units; Tab moves to the next knob; the arrow
// keys step the value. Typed values and steps reach the host as one gesture each.
class QuorvelKnob : public juce::Component
{
public:
    class Rotary : public juce::Slider
    {
    public:
        ~Rotary() override = default;

        void mouseDown(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        bool keyPressed(const juce::KeyPress& key) override;

        // Called with +1 (up, right) or -1 (down, left) and whether Shift is held.
        std::function<void(int, bool)> onArrowKey;

        // Between the start and the end of a drag (the attachment's gesture is open).
        bool isBeingDragged() const { return dragging; }

    private:
        void startedDragging() override { dragging = true; }
        void stoppedDragging() override { dragging = false; }
        bool dragging = false;
    };

    class ValueEditor : public juce::TextEditor
    {
    public:
        ~ValueEditor() override = default;

        bool keyPressed(const juce::KeyPress& key) override;

        // Tab and Shift+Tab; returns whether the key was used.
        std::function<bool()> onTab;
    };

    QuorvelKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                const juce::String& caption, ValueFormatter formatter);
    ~QuorvelKnob() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The text the value row shows.
    const juce::String& getValueText() const { return valueText; }

private:
    void showValueEditor();
    void commitValueEditor();
    void hideValueEditor();
    void updateValueText();
    void setValueFromUser(double value);
    void nudgeValue(int direction, bool shiftDown);
    bool focusNextKnob();
    juce::Rectangle<int> valueRow() const;

    Rotary rotary;
    ValueEditor valueEditor;
    juce::String label;
    juce::String valueText;
    juce::String textWhenOpened; // committing this text unchanged is no edit
    ValueFormatter formatter;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelKnob)
};

// Every knob under `root`, depth first in child order; a knob's own children are not searched.
void collectKnobs(juce::Component& root, std::vector<QuorvelKnob*>& knobs);

} // namespace quorvel
