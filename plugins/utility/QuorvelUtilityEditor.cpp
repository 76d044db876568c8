/*
 * Knob texts, pointers and layout for the utility editor. The `utilitytext` functions turn a 0..1
 * parameter value into the text a knob shows. The constructor adds the five knobs and ties each
 * switch to its parameter id. It also builds the two radio groups: each is a hidden combo box with
 * its attachment, plus a row of visible toggles. `resized` lays out the bottom row first and then
 * centres the knobs together with the polarity and mute column in the space above.
 */
#include "QuorvelUtilityEditor.h"

#include "KitLook.h"
#include "QuorvelUtilityProcessor.h"
#include "RadioGroup.h"

#include <cmath>

namespace quorvel::utilitytext
{
namespace
{
// Nearest integer with halves away from zero; a value that is not a number reads as 0.
juce::String rounded(double x, const char* unit)
{
    // `llround` sends halves away from zero, so a balance of -0.5 reads "-1". NaN or infinity
    // reads "0" rather than an undefined conversion.
    return juce::String(std::isfinite(x) ? static_cast<juce::int64>(std::llround(x)) : 0) + unit;
}
} // namespace

// The span is ±35 dB: 0 gives -35, 1 gives +35.
juce::String gain(double value) { return formatDecibels(70.0 * (value - 0.5)); }
// Example: 0.25 gives 200 × -0.25 = -50.
juce::String balance(double value) { return rounded(200.0 * (value - 0.5), ""); }
juce::String width(double value) { return rounded(400.0 * value, "%"); }
// The scale is exponential: 0 gives 40 Hz, 0.5 gives 40 × 5 = 200 Hz, and 1 gives 1000 Hz.
juce::String crossover(double value) { return rounded(40.0 * std::pow(25.0, value), " Hz"); }
} // namespace quorvel::utilitytext

namespace
{
// The pointers point into the caller's array, so they stay valid only while that array lives; here
// the array is an editor member.
template <size_t count>
std::vector<quorvel::QuorvelToggle*> pointersTo(std::array<quorvel::QuorvelToggle, count>& toggles)
{
    std::vector<quorvel::QuorvelToggle*> pointers;
    for (auto& toggle : toggles)
        pointers.push_back(&toggle);
    return pointers;
}
} // namespace

QuorvelUtilityEditor::QuorvelUtilityEditor(QuorvelUtilityProcessor& p)
    : SingleEffectEditor(p, juce::String(juce::CharPointer_UTF8("UTILITY / ROUTING \xc3\x97 GAIN"))),
      phaseLeftToggle(juce::String(juce::CharPointer_UTF8("\xc3\xb8 L"))),
      phaseRightToggle(juce::String(juce::CharPointer_UTF8("\xc3\xb8 R")))
{
    namespace text = quorvel::utilitytext;
    addKnob("gain", "GAIN", text::gain);
    addKnob("balL", "BAL L", text::balance);
    addKnob("balR", "BAL R", text::balance);
    addKnob("width", "WIDTH", text::width);
    addKnob("bassmonofreq", "BASS F", text::crossover);

    const std::pair<quorvel::QuorvelToggle*, const char*> switches[] = {
        { &muteToggle, "mute" }, { &phaseLeftToggle, "phaseL" }, { &phaseRightToggle, "phaseR" },
        { &dcToggle, "dc" },     { &bassMonoToggle, "bassmono" },
    };
    for (auto [toggle, id] : switches)
    {
        addAndMakeVisible(*toggle);
        // Each id must match one in the processor's parameter layout.
        toggle->attachToParameter(p.parameters, id);
    }

    auto buildGroup = [this, &p](juce::ComboBox& box, auto& toggles, const juce::StringArray& items,
                                 const juce::StringArray& captions, const char* id,
                                 std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment) {
        // Item ids start at 1, because the combo-box attachment maps choice index i to item id i +
        // 1.
        box.addItemList(items, 1);
        // The box is added hidden, and the toggles stand in for it on screen.
        addChildComponent(box);
        for (size_t i = 0; i < toggles.size(); ++i)
        {
            toggles[i].setButtonText(captions[static_cast<int>(i)]);
            addAndMakeVisible(toggles[i]);
        }
        // The items are added before the attachment, so the box can show the stored choice as soon
        // as the attachment is made.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(p.parameters, id, box);
        quorvel::bindRadioGroup(box, pointersTo(toggles));
    };
    buildGroup(modeBox, modeToggles, { "Stereo", "Swap", "Left", "Right", "Mono" }, { "ST", "SW", "L", "R", "M" },
               "chanmode", modeAttachment);
    buildGroup(soloBox, soloToggles, { "Off", "Mid", "Side" }, { "OFF", "MID", "SIDE" }, "mssolo", soloAttachment);

    setSize(editorWidth, editorHeight);
}

QuorvelUtilityEditor::~QuorvelUtilityEditor() = default;

void QuorvelUtilityEditor::resized()
{
    auto content = layoutFrame();

    // The switch row along the bottom, then a gap above it.
    auto row = content.removeFromBottom(juce::jmin(30, content.getHeight()));
    content.removeFromBottom(juce::jmin(10, content.getHeight()));

    const int rowWidth = row.getWidth();
    // The mode group takes 40 % of the row and the solo group half of the rest. Example at 620 px:
    // mode gets 248 (cells of 49), solo gets 186 less an 8 px gap, and DC and bass mono share the
    // remaining 178.
    auto modeArea = row.removeFromLeft(rowWidth * 4 / 10);
    const int modeCell = modeArea.getWidth() / 5;
    for (auto& toggle : modeToggles)
        toggle.setBounds(modeArea.removeFromLeft(modeCell).reduced(2));

    auto soloArea = row.removeFromLeft((rowWidth - rowWidth * 4 / 10) * 3 / 6);
    soloArea.removeFromLeft(juce::jmin(8, soloArea.getWidth()));
    const int soloCell = soloArea.getWidth() / 3;
    for (auto& toggle : soloToggles)
        toggle.setBounds(soloArea.removeFromLeft(soloCell).reduced(2));

    row.removeFromLeft(juce::jmin(8, row.getWidth()));
    const int switchCell = row.getWidth() / 2;
    dcToggle.setBounds(row.removeFromLeft(switchCell).reduced(2));
    bassMonoToggle.setBounds(row.removeFromLeft(switchCell).reduced(2));

    // The knobs sized as if there were a sixth, centred together with the switch column that
    // takes that room at their right.
    const int size = quorvel::knobGridSize(content, 6, 1);
    const int knobsWidth = 5 * (size + quorvel::knobHorizontalPadding);
    // The extra 116 px is the 20 px gap plus the 96 px switch column, and the total is clamped to
    // the content width.
    const int total = juce::jmin(knobsWidth + 116, content.getWidth());
    const int x0 = content.getX() + (content.getWidth() - total) / 2;
    const int gridWidth = juce::jmin(knobsWidth, total);
    quorvel::layoutKnobGrid({ x0, content.getY(), gridWidth, content.getHeight() }, knobs, 5);

    const int spare = total - gridWidth;
    const int gap = juce::jmin(20, spare);
    const int columnWidth = juce::jmin(96, spare - gap);
    // When the column is squeezed below 96 px, this offset goes negative and keeps the fixed 96 px
    // toggles centred on it.
    const int bx = x0 + gridWidth + gap + (columnWidth - 96) / 2;
    // The stack is 90 px high: 26 + 4 + 26 + 8 + 26, which leaves mute a wider gap below the
    // polarity pair.
    const int by = content.getY() + (content.getHeight() - 90) / 2;
    phaseLeftToggle.setBounds(bx, by, 96, 26);
    phaseRightToggle.setBounds(bx, by + 30, 96, 26);
    muteToggle.setBounds(bx, by + 64, 96, 26);
}
