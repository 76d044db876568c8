/*
 * Builds the single-effect editors on one base: the base owns the chassis, the header and a list
 * of knobs bound to the processor's parameter tree, and each derived editor adds its knobs in its
 * constructor and lays them out in resized, inside the content area that layoutFrame returns.
 * PeakReadoutEditor polls a meter function on a 15 Hz timer and writes a held, decaying value into
 * a label it lends to the header. MeterGridEditor gives a needle meter a column at the right and
 * puts the knobs in a grid beside it.
 */
#include "SingleEffectEditor.h"

#include "KitLook.h"

SingleEffectEditor::SingleEffectEditor(SingleEffectProcessor& p, const juce::String& title)
    : juce::AudioProcessorEditor(p), effectProcessor(p), header(title)
{
    // Added before the header, so the header is drawn above it.
    addAndMakeVisible(chassis);
    addAndMakeVisible(header);
}

SingleEffectEditor::~SingleEffectEditor() = default;

void SingleEffectEditor::paint(juce::Graphics& g)
{
    g.fillAll(quorvel::Palette::background);
}

void SingleEffectEditor::addKnob(const char* parameterId, const char* caption, quorvel::ValueFormatter formatter)
{
    // Each knob lives behind a unique_ptr, so growing the vector never moves knobs already
    // registered as child components.
    knobs.push_back(
        std::make_unique<quorvel::QuorvelKnob>(effectProcessor.parameters, parameterId, caption, std::move(formatter)));
    addAndMakeVisible(*knobs.back());
}

void SingleEffectEditor::addKnobs(const std::vector<EffectParameter>& table)
{
    for (const auto& row : table)
        addKnob(row.id, row.caption, row.formatter);
}

juce::Rectangle<int> SingleEffectEditor::layoutFrame()
{
    return quorvel::layoutChassis(getLocalBounds(), chassis, header);
}

PeakReadoutEditor::PeakReadoutEditor(SingleEffectProcessor& p, const juce::String& title,
                                     const std::vector<EffectParameter>& table, juce::String readoutPrefix,
                                     int readoutWidth, std::function<double()> meterSource)
    : SingleEffectEditor(p, title), prefix(std::move(readoutPrefix)), meter(std::move(meterSource))
{
    addKnobs(table);
    readout.setJustificationType(juce::Justification::centredRight);
    readout.setColour(juce::Label::textColourId, quorvel::Palette::accent);
    readout.setFont(quorvel::makeKitFont(12.0f, juce::Font::plain));
    // The header keeps a pointer to this label; the destructor takes it back, because the label is
    // destroyed before the base's header.
    header.setAccessory(&readout, readoutWidth);
    startTimerHz(15);
}

PeakReadoutEditor::~PeakReadoutEditor()
{
    stopTimer();
    header.setAccessory(nullptr, 0);
}

void PeakReadoutEditor::resized()
{
    // The column count equals the knob count, so every knob sits in one row.
    quorvel::layoutKnobGrid(layoutFrame(), knobs, static_cast<int>(knobs.size()));
}

void PeakReadoutEditor::timerCallback()
{
    // With an empty meter function the reading is 0. Worked example: a held 6.0 and a reading of
    // 2.0 give max(0.85 × 6.0, 2.0) = 5.1, while any reading above the decayed value takes over at
    // once.
    const double value = meter ? meter() : 0.0;
    // A meter value that is not a number would stick in the hold; it shows as no reduction.
    heldDb = std::max(0.85 * heldDb, std::isfinite(value) ? value : 0.0);
    readout.setText(prefix + juce::String(heldDb, 1) + " dB", juce::dontSendNotification);
}

namespace
{
// The meter column's width, its inset from the content's top and bottom, and the gap between it
// and the knobs.
constexpr int meterColumnWidth = 132;
constexpr int meterInset = 4;
constexpr int meterGap = 12;
} // namespace

MeterGridEditor::MeterGridEditor(ScratchEffectProcessor& p, const juce::String& title, int columns)
    : SingleEffectEditor(p, title),
      meter([&p] { return p.getMeterValue(); }, 0, { 0.0, 12.0 }, "GR"),
      maxColumns(columns)
{
    addAndMakeVisible(meter);
    addKnobs(p.getParameterTable());
}

MeterGridEditor::~MeterGridEditor() = default;

void MeterGridEditor::resized()
{
    auto content = layoutFrame();
    // The column is never wider than the content: with content 100 px wide, the meter takes all
    // 100 px and leaves nothing for the gap or the knobs.
    const auto column = content.removeFromRight(juce::jmin(meterColumnWidth, content.getWidth()));
    meter.setBounds(column.withTrimmedTop(meterInset).withTrimmedBottom(meterInset));
    content.removeFromRight(juce::jmin(meterGap, content.getWidth()));
    // The knobs get what remains after the meter column and the gap.
    quorvel::layoutKnobGrid(content, knobs, maxColumns);
}
