#pragma once

#include "HeaderBar.h"
#include "LearnButton.h"
#include "ModuleCard.h"
#include "NeedleMeter.h"
#include "QuorvelKnob.h"
#include "QuorvelToggle.h"
#include "QuorvelMasterProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

// The editor window of Quorvel Master: a header with the loudness read-out, a sideways
// scrolling strip with one card per chain stage, and the profile and LEARN buttons. Every
// control is bound to a parameter; a 20 Hz timer brings the read-out, the bypass dimming and
// the learn button up to date with the processor.
class QuorvelMasterEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // The two read-out lines at the right of the header: input above, output below.
    class ReadoutSlot : public juce::Component
    {
    public:
        ReadoutSlot();
        ~ReadoutSlot() override;
        void paint(juce::Graphics& g) override;

        juce::String inputLine;
        juce::String outputLine;
    };

    struct ModuleEntry
    {
        // Declared so that the knobs go first and the card last: the card lays out and dims
        // the others through plain pointers.
        std::unique_ptr<quorvel::ModuleCard> card;
        std::unique_ptr<quorvel::QuorvelToggle> bypassToggle;
        std::unique_ptr<quorvel::NeedleMeter> meter;
        std::vector<std::unique_ptr<quorvel::QuorvelKnob>> knobs;
        int moduleIndex = 0;
    };

    // What a tick tells the learn button: a state and progress, or nothing at all.
    struct LearnButtonCall
    {
        int state = 0;
        double progress = 0.0;
    };

    explicit QuorvelMasterEditor(QuorvelMasterProcessor& processor);
    ~QuorvelMasterEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The learn button's update for a processor learn status, given the state seen at the
    // previous tick. A return to idle from setting levels flashes "learned"; from listening
    // (a learn that found no loudness) it goes straight back to idle; no call otherwise, so a
    // running flash can fade by itself.
    static std::optional<LearnButtonCall> learnButtonCallFor(const LearnStatus& status, int lastLearnState);

    // The read-out line "<prefix> <loudness> LUFS  <true peak> TP".
    static juce::String formatReadoutLine(const char* prefix, double lufs, double truePeakDb);

private:
    ModuleEntry& addModule(int moduleIndex, const juce::String& title);
    void addKnob(ModuleEntry& entry, int parameterIndex, const juce::String& label, quorvel::ValueFormatter formatter);
    void addMeter(ModuleEntry& entry, const juce::String& label, double maximum, double MeterSnapshot::*field);
    void learnClick();
    void setLearnParameter(float value);

    QuorvelMasterProcessor& processor;
    quorvel::HeaderBar header;
    ReadoutSlot readout;
    juce::Viewport viewport;
    juce::Component strip;
    juce::Rectangle<int> stripBounds;
    std::vector<std::unique_ptr<ModuleEntry>> modules;
    quorvel::LearnButton learnButton;
    quorvel::QuorvelToggle studioToggle;
    quorvel::QuorvelToggle reelToggle;
    juce::ComboBox profileBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> profileAttachment;
    bool learnClicked = false;
    int lastLearnState = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelMasterEditor)
};
