/*
 * Builds the Master editor from three parts: a header with a two-line loudness read-out, a strip
 * of five module cards that scrolls sideways, and a bottom row with the two profile toggles and
 * the LEARN button. Every knob, bypass toggle and meter is attached to the processor by an index
 * into parameterIds. The constructor only creates and binds the components, and resized places
 * them; each card's width follows its knob count and whether it has a meter. A 20 Hz timer ends
 * the one-tick learn pulse that a click raises, refreshes the read-out text from one meter
 * snapshot and dims bypassed cards. The same timer drives the learn button through
 * learnButtonCallFor, which compares the learn state with the one seen at the previous tick.
 */
#include "QuorvelMasterEditor.h"

#include "KitLook.h"
#include "MasterFormatters.h"
#include "RadioGroup.h"
#include "ValueFormatter.h"

#include <cstdio>

namespace
{
constexpr int editorWidth = 1000;
constexpr int editorHeight = 239;
constexpr int readoutWidth = 250;
// 135 px is exactly one 119 px card with the 8 px cardMargin above and below it, so the cards fill
// the strip's height.
constexpr int stripHeight = 135;
constexpr int stripGapBelow = 12;
constexpr int bottomRowHeight = 30;

// Inside the strip every card keeps an 8 px margin on all sides and 10 px from its neighbour.
constexpr int cardMargin = 8;
constexpr int cardGap = 10;
constexpr int cardHeight = 119;
// The widest knob plus its padding, so every caption of the kit fits under its knob.
constexpr int knobSlotWidth = quorvel::maxKnobSize + quorvel::knobHorizontalPadding;
// A card's frame and side margins, and with a meter also the meter and the gap before it.
constexpr int cardPaddingWithoutMeter = 16;
// 82 is the 16 px of frame and margins, plus the 62 px meterWidth, plus a 4 px gap before the
// meter.
constexpr int cardPaddingWithMeter = 82;
constexpr int meterWidth = 62;
constexpr int meterHeight = 60;
constexpr int bypassToggleWidth = 34;

// Bottom-row widths, used left to right in resized: two 70 px profile slots, a 16 px gap, then the
// 220 px learn slot.
constexpr int profileSlotWidth = 70;
constexpr int learnGap = 16;
constexpr int learnSlotWidth = 220;

// Takes up to `amount` px off the top of `area` (never more than is left).
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop(juce::jlimit(0, area.getHeight(), amount));
}

// Like takeTop, but from the left: a negative amount takes nothing, and an amount past the width
// takes only what is left.
juce::Rectangle<int> takeLeft(juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft(juce::jlimit(0, area.getWidth(), amount));
}

// A control's bounds inside its bottom-row slot: 1 px in at the sides, 3 px at top and bottom.
juce::Rectangle<int> controlInSlot(juce::Rectangle<int> slot)
{
    // Example: a 70 x 30 profile slot gives a 68 x 24 toggle.
    return slot.reduced(1, 3);
}
} // namespace

// Both lines show "--" until the first timer tick writes real readings.
QuorvelMasterEditor::ReadoutSlot::ReadoutSlot() : inputLine("--"), outputLine("--") {}

QuorvelMasterEditor::ReadoutSlot::~ReadoutSlot() = default;

void QuorvelMasterEditor::ReadoutSlot::paint(juce::Graphics& g)
{
    // Numbers stay unspread so the digits of the two lines stand in columns.
    g.setFont(quorvel::makeKitFont(10.0f, juce::Font::plain));
    auto area = getLocalBounds();
    // Integer halving gives the spare pixel of an odd height to the lower, output line: 25 px
    // splits into 12 above and 13 below.
    const auto top = area.removeFromTop(area.getHeight() / 2);
    g.setColour(quorvel::Palette::mutedText);
    g.drawText(inputLine, top, juce::Justification::centredRight, false);
    g.setColour(quorvel::Palette::accent);
    g.drawText(outputLine, area, juce::Justification::centredRight, false);
}

QuorvelMasterEditor::QuorvelMasterEditor(QuorvelMasterProcessor& owner)
    : juce::AudioProcessorEditor(owner),
      processor(owner),
      header("MASTER / THE WHOLE CHAIN, ONE LEARN"),
      studioToggle("STUDIO"),
      reelToggle("REEL")
{
    addAndMakeVisible(header);
    // The header holds a pointer to the member readout and shows it 250 px wide as its accessory.
    header.setAccessory(&readout, readoutWidth);

    // false: the viewport does not delete the strip, which is a member of the editor.
    viewport.setViewedComponent(&strip, false);
    // No scroll bar is shown in either direction, but horizontal scrolling without a bar stays
    // allowed, so a strip wider than the viewport can still move sideways.
    viewport.setScrollBarsShown(false, false, false, true);
    addAndMakeVisible(viewport);

    using namespace masterformat;
    // Module numbers follow MasterChain's ModuleIndex, and knob numbers are indexes into
    // parameterIds, so both lists must change together; knobs appear in a card in the order they
    // are added.
    auto& stage = addModule(0, "STAGE");
    addKnob(stage, 0, "GAIN", formatSignedDecibels);
    addKnob(stage, 1, "WIDTH", quorvel::formatPercent);

    auto& charge = addModule(1, "CHARGE");
    addKnob(charge, 2, "COMP", formatOneDecimal);
    addKnob(charge, 3, "ATTACK", formatOneDecimal);
    addKnob(charge, 4, "REL", formatOneDecimal);
    addKnob(charge, 5, "SAT", formatOneDecimal);
    addKnob(charge, 6, "SAT MODE", formatChoice({ "Mild", "Moderate", "Hot" }));
    addKnob(charge, 7, "CHAR", formatOneDecimal);
    addKnob(charge, 8, "VOICE", formatChoice({ "Fat", "Warm", "Bright" }));
    // These names are shorter than the parameter's own choices, so they fit under the knob.
    addKnob(charge, 9, "SC HP", formatChoice({ "Off", "100", "300" }));
    addKnob(charge, 10, "MIX", formatRoundedPercent);
    // The needle spans 0 to 12 dB of reduction and reads that field of each snapshot.
    addMeter(charge, "GR", 12.0, &MeterSnapshot::chargeGainReductionDb);

    auto& tone = addModule(2, "TONE");
    addKnob(tone, 11, "LOW", formatSignedDecibels);
    addKnob(tone, 12, "PRES", formatSignedDecibels);
    addKnob(tone, 13, "PRES Q", formatTwoDecimals);
    addKnob(tone, 14, "HIGH", formatSignedDecibels);

    auto& clip = addModule(3, "CLIP");
    addKnob(clip, 15, "CEILING", formatDecibels);
    addKnob(clip, 16, "KNEE", formatRoundedPercent);
    addKnob(clip, 17, "TILT", formatRoundedPercent);
    addKnob(clip, 18, "BIAS", formatSignedPercent);
    addMeter(clip, "SHAVE", 6.0, &MeterSnapshot::clipShaveDb);

    auto& limit = addModule(4, "LIMIT");
    addKnob(limit, 19, "CEILING", formatTruePeakDecibels);
    addKnob(limit, 20, "ATTACK", formatMilliseconds);
    addKnob(limit, 21, "RELEASE", formatTimes);
    addKnob(limit, 22, "TRUE PK", quorvel::formatOnOff);
    addMeter(limit, "GR", 12.0, &MeterSnapshot::limitGainReductionDb);

    addAndMakeVisible(learnButton);
    learnButton.onClick = [this] { learnClick(); };

    // The profile lives in a hidden combo box so the framework's attachment carries it to and
    // from the "profile" parameter; the two toggles only display and select it.
    profileBox.addItem("Studio", 1);
    profileBox.addItem("Reel", 2);
    // Added as a child but left invisible; it exists only to carry the attachment.
    addChildComponent(profileBox);

    for (auto* toggle : { &studioToggle, &reelToggle })
    {
        // A click does not flip the toggle's own state, so what the toggle shows is left to the
        // radio binding below.
        toggle->setClickingTogglesState(false);
        addAndMakeVisible(*toggle);
    }

    // Created after both items exist, so the attachment can select the parameter's current choice
    // when it is made.
    profileAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processor.parameters, "profile", profileBox);
    quorvel::bindRadioGroup(profileBox, { &studioToggle, &reelToggle });

    // At 20 ticks a second, the read-out and the learn button lag the processor by at most 50 ms,
    // and a learn pulse lasts at most that long.
    startTimerHz(20);
    // Called last, so the first resized call finds every child already made.
    setSize(editorWidth, editorHeight);
}

QuorvelMasterEditor::~QuorvelMasterEditor()
{
    // Stopped first, so no tick runs while the editor is torn down; the pulse is then ended by
    // hand below.
    stopTimer();
    // A click raises "learn" only until the next tick; when the window closes before that tick
    // the parameter would stay at 1 and be saved with the host's session.
    if (learnClicked)
    {
        setLearnParameter(0.0f);
        learnClicked = false;
    }
}

QuorvelMasterEditor::ModuleEntry& QuorvelMasterEditor::addModule(int moduleIndex, const juce::String& title)
{
    // Each entry lives on the heap, so the reference returned below stays valid when later
    // push_backs grow modules.
    auto entry = std::make_unique<ModuleEntry>();
    entry->moduleIndex = moduleIndex;
    entry->card = std::make_unique<quorvel::ModuleCard>(title);
    entry->bypassToggle = std::make_unique<quorvel::QuorvelToggle>("BYP");

    const auto& ids = QuorvelMasterProcessor::parameterIds();
    // The toggle is tied to its bypass parameter through bypassParameterIndex, the same mapping
    // the processor uses.
    entry->bypassToggle->attachToParameter(
        processor.parameters, ids[static_cast<size_t>(QuorvelMasterProcessor::bypassParameterIndex(moduleIndex))]);
    entry->card->setHeaderAccessory(entry->bypassToggle.get(), bypassToggleWidth);
    entry->card->setItemWidth(knobSlotWidth);
    // Cards go into the scrolled strip, not the editor, so they move with the viewport.
    strip.addAndMakeVisible(*entry->card);

    modules.push_back(std::move(entry));
    return *modules.back();
}

void QuorvelMasterEditor::addKnob(ModuleEntry& entry, int parameterIndex, const juce::String& label,
                                  quorvel::ValueFormatter formatter)
{
    const auto& ids = QuorvelMasterProcessor::parameterIds();
    // The entry owns the knob; the card is given only a plain pointer to it.
    auto knob = std::make_unique<quorvel::QuorvelKnob>(processor.parameters, ids[static_cast<size_t>(parameterIndex)],
                                                       label, std::move(formatter));
    entry.card->addItem(knob.get());
    entry.knobs.push_back(std::move(knob));
}

void QuorvelMasterEditor::addMeter(ModuleEntry& entry, const juce::String& label, double maximum,
                                   double MeterSnapshot::*field)
{
    auto* owner = &processor;
    // Each reading takes a whole snapshot through readMeters and picks one field by the member
    // pointer.
    entry.meter = std::make_unique<quorvel::NeedleMeter>([owner, field] { return owner->readMeters().*field; }, 0,
                                                         juce::Range<double>(0.0, maximum), label);
    entry.card->setMeter(entry.meter.get(), meterWidth, meterHeight);
}

void QuorvelMasterEditor::setLearnParameter(float value)
{
    // If the lookup fails, nothing is written; the begin/end pair makes the write one gesture that
    // a host can record.
    if (auto* learn = processor.parameters.getParameter("learn"))
    {
        learn->beginChangeGesture();
        learn->setValueNotifyingHost(value);
        learn->endChangeGesture();
    }
}

void QuorvelMasterEditor::learnClick()
{
    // While a run shows (or its flash fades) a click must not start another one.
    if (learnButton.getState() != quorvel::LearnButton::idle)
        return;
    // Checked here too, so learnClicked is never set for a write that cannot happen.
    if (processor.parameters.getParameter("learn") == nullptr)
        return;
    // Only the rise to 1 matters: the processor's listener turns it into a learn request, and the
    // next tick lowers the parameter to 0 again.
    setLearnParameter(1.0f);
    learnClicked = true;
}

std::optional<QuorvelMasterEditor::LearnButtonCall>
QuorvelMasterEditor::learnButtonCallFor(const LearnStatus& status, int lastLearnState)
{
    // Example: ticks that see listening, listening, settingLevels, idle, idle call listening with
    // progress, listening, settingLevels, learned, and then nothing.
    const int state = static_cast<int>(status.state);
    if (state == static_cast<int>(LearnState::listening))
        return LearnButtonCall { quorvel::LearnButton::listening, status.progress };
    if (state == static_cast<int>(LearnState::settingLevels))
        return LearnButtonCall { quorvel::LearnButton::settingLevels, 0.0 };
    // Reached only when the state now is neither listening nor settingLevels.
    if (lastLearnState == static_cast<int>(LearnState::settingLevels))
        return LearnButtonCall { quorvel::LearnButton::learned, 0.0 };
    if (lastLearnState == static_cast<int>(LearnState::listening))
        return LearnButtonCall { quorvel::LearnButton::idle, 0.0 };
    return std::nullopt;
}

juce::String QuorvelMasterEditor::formatReadoutLine(const char* prefix, double lufs, double truePeakDb)
{
    char text[48];
    // Example: prefix "IN" with -14.04 and -1.27 gives "IN -14.0 LUFS  -1.3 TP"; an unmeasured
    // level shows -100.0. Text past 47 characters is cut off.
    std::snprintf(text, sizeof(text), "%s %.1f LUFS  %.1f TP", prefix, lufs, truePeakDb);
    return text;
}

void QuorvelMasterEditor::timerCallback()
{
    // The pulse ends at the first tick after the click, so the parameter stays at 1 for at most
    // one 50 ms period.
    if (learnClicked)
    {
        setLearnParameter(0.0f);
        learnClicked = false;
    }

    // One snapshot feeds both lines, so input and output come from the same publish.
    const auto m = processor.readMeters();
    const auto in = formatReadoutLine("IN", m.inputLufs, m.inputTruePeakDb);
    const auto out = formatReadoutLine("OUT", m.outputLufs, m.outputTruePeakDb);
    bool changed = false;
    // Repainting only on a text change spares most of the 20 repaints a second while levels are
    // steady.
    if (in != readout.inputLine)
    {
        readout.inputLine = in;
        changed = true;
    }
    if (out != readout.outputLine)
    {
        readout.outputLine = out;
        changed = true;
    }
    if (changed)
        readout.repaint();

    const auto& ids = QuorvelMasterProcessor::parameterIds();
    for (auto& entry : modules)
    {
        // A missing raw value reads as not bypassed; above 0.5 counts as on, as it does in the
        // processor.
        const auto* bypass = processor.parameters.getRawParameterValue(
            ids[static_cast<size_t>(QuorvelMasterProcessor::bypassParameterIndex(entry->moduleIndex))]);
        entry->card->setBypassed(bypass != nullptr && bypass->load() > 0.5f);
    }

    const auto status = processor.getLearnStatus();
    if (const auto call = learnButtonCallFor(status, lastLearnState))
        learnButton.setState(call->state, call->progress);
    // Stored after the call, so the next tick compares against this tick's state.
    lastLearnState = static_cast<int>(status.state);
}

void QuorvelMasterEditor::paint(juce::Graphics& g)
{
    // The strip's fill and its half-transparent border are drawn behind the viewport at
    // stripBounds, which resized sets.
    g.fillAll(quorvel::Palette::background);
    g.setColour(quorvel::Palette::track);
    g.fillRect(stripBounds);
    g.setColour(quorvel::Palette::background.withAlpha(0.5f));
    g.drawRect(stripBounds, 1);
}

void QuorvelMasterEditor::resized()
{
    auto area = getLocalBounds();
    // Each margin is capped by what is left, so a tiny window shrinks the area to nothing instead
    // of going negative.
    area.removeFromLeft(juce::jmin(quorvel::editorSideMargin, area.getWidth()));
    area.removeFromRight(juce::jmin(quorvel::editorSideMargin, area.getWidth()));
    area.removeFromTop(juce::jmin(quorvel::editorTopMargin, area.getHeight()));
    area.removeFromBottom(juce::jmin(quorvel::editorTopMargin, area.getHeight()));

    header.setBounds(takeTop(area, quorvel::headerBarHeight));
    takeTop(area, quorvel::sectionGap);
    stripBounds = takeTop(area, stripHeight);
    viewport.setBounds(stripBounds);

    // Cards line up from x = 8. Example: with a knob slot of s px, STAGE (2 knobs, no meter) is 2s
    // + 16 wide and CHARGE (9 knobs, meter) is 9s + 82; each step adds the 10 px cardGap.
    int x = cardMargin;
    for (auto& entry : modules)
    {
        const int padding = entry->meter != nullptr ? cardPaddingWithMeter : cardPaddingWithoutMeter;
        const int width = knobSlotWidth * static_cast<int>(entry->knobs.size()) + padding;
        entry->card->setBounds(x, cardMargin, width, cardHeight);
        x += width + cardGap;
    }
    // After the last card, x sits 10 px past its right edge, so x - 2 leaves the 8 px cardMargin
    // on the right; the strip is never narrower than the viewport's visible width.
    strip.setSize(juce::jmax(viewport.getMaximumVisibleWidth(), x - 2), viewport.getMaximumVisibleHeight());

    // Below the strip comes a 12 px gap, then the 30 px bottom row, filled from the left.
    takeTop(area, stripGapBelow);
    auto row = takeTop(area, bottomRowHeight);
    studioToggle.setBounds(controlInSlot(takeLeft(row, profileSlotWidth)));
    reelToggle.setBounds(controlInSlot(takeLeft(row, profileSlotWidth)));
    takeLeft(row, learnGap);
    learnButton.setBounds(controlInSlot(takeLeft(row, learnSlotWidth)));
}
