#pragma once

#include "EqGraphEditor.h"
#include "SingleEffectEditor.h"

class QuorvelEqProcessor;

// The knob texts of the equaliser (v is the normalised value).
juce::String formatBandFrequency(double v);  // "632 Hz", "1.00 k"
juce::String formatBandGain(double v);       // "-3.0 dB"
juce::String formatBandQ(double v);          // "0.80"
juce::String formatOutputGain(double v);     // "-12.0 dB"

// What the graph needs to know of the equaliser, its functions bound to `processor`.
quorvel::EqGraphConfig makeGraphConfig(QuorvelEqProcessor& processor);

// The response graph above a label naming the selected band, the selected band's FREQ, GAIN
// and Q knobs at the left and OUTPUT at the right. Selecting a band in the graph rebuilds the
// band knobs on that band.
class QuorvelEqEditor : public SingleEffectEditor, public juce::Timer
{
public:
    explicit QuorvelEqEditor(QuorvelEqProcessor& processor);
    ~QuorvelEqEditor() override;

    void resized() override;
    // Keeps the band label in step with automation (10 times a second).
    void timerCallback() override;

    quorvel::EqGraphEditor& getGraph() { return graph; }
    juce::String getBandLabelText() const { return bandLabel.getText(); }
    const std::vector<std::unique_ptr<quorvel::QuorvelKnob>>& getBandKnobs() const { return bandKnobs; }
    quorvel::QuorvelKnob* getOutputKnob() const { return outputKnob.get(); }

private:
    void selectBand(int band);
    void addBandKnob(int band, const char* name, const char* caption, quorvel::ValueFormatter formatter);
    void updateBandLabel();
    // What lies beneath the graph, for the graph to draw around its plot.
    void paintChassisUnderGraph(juce::Graphics& g);

    QuorvelEqProcessor& eqProcessor;
    quorvel::EqGraphEditor graph;
    juce::Label bandLabel;
    std::vector<std::unique_ptr<quorvel::QuorvelKnob>> bandKnobs;
    std::unique_ptr<quorvel::QuorvelKnob> outputKnob;
    juce::Image chassisPicture;
    float chassisPictureScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelEqEditor)
};
