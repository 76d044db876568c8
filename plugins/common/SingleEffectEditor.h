#pragma once

#include "ChassisPanel.h"
#include "EffectParameterTable.h"
#include "HeaderBar.h"
#include "NeedleMeter.h"
#include "QuorvelKnob.h"
#include "ScratchEffectProcessor.h"
#include "SingleEffectProcessor.h"
#include "ValueFormatter.h"

#include <functional>
#include <memory>
#include <vector>

// The editor shape of the single-effect modules: the chassis behind everything, the header bar
// at the top and the module's knobs, each bound to its parameter.
class SingleEffectEditor : public juce::AudioProcessorEditor
{
public:
    ~SingleEffectEditor() override;

    void paint(juce::Graphics& g) override;

    const std::vector<std::unique_ptr<quorvel::QuorvelKnob>>& getKnobs() const { return knobs; }

protected:
    SingleEffectEditor(SingleEffectProcessor& processor, const juce::String& title);

    void addKnob(const char* parameterId, const char* caption, quorvel::ValueFormatter formatter);
    // One knob per row of the table, in table order.
    void addKnobs(const std::vector<EffectParameter>& table);
    // Places the chassis and the header over the whole editor; returns the content area.
    juce::Rectangle<int> layoutFrame();

    SingleEffectProcessor& effectProcessor;
    quorvel::ChassisPanel chassis;
    quorvel::HeaderBar header;
    std::vector<std::unique_ptr<quorvel::QuorvelKnob>> knobs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SingleEffectEditor)
};

// Limit and clip: their knobs in one row and, in the header, the meter's largest recent value
// ("GR 3.2 dB"), held and falling by 15 % per tick of 15 Hz once the value drops.
class PeakReadoutEditor : public SingleEffectEditor, public juce::Timer
{
public:
    ~PeakReadoutEditor() override;

    void resized() override;
    void timerCallback() override;

    juce::String getReadoutText() const { return readout.getText(); }

protected:
    PeakReadoutEditor(SingleEffectProcessor& processor, const juce::String& title, const std::vector<EffectParameter>& table,
                      juce::String readoutPrefix, int readoutWidth, std::function<double()> meter);

private:
    juce::Label readout;
    double heldDb = 0.0;
    juce::String prefix;
    std::function<double()> meter;
};

// Charge and glue: the processor's meter as a gain-reduction needle ("GR", 0..12 dB, zero at the
// right) in a column at the right of the content, and a knob per row of the processor's table in
// a grid beside it, at most `maxColumns` to a row.
class MeterGridEditor : public SingleEffectEditor
{
public:
    ~MeterGridEditor() override;

    void resized() override;

    const quorvel::NeedleMeter& getMeter() const { return meter; }

protected:
    MeterGridEditor(ScratchEffectProcessor& processor, const juce::String& title, int maxColumns);

private:
    quorvel::NeedleMeter meter;
    int maxColumns;
};
