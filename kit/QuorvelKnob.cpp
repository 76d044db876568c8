#include "QuorvelKnob.h"

#include "KitLook.h"
#include "TypedEntry.h"

#include <cmath>

namespace quorvel
{
namespace
{

// 270 degrees of travel, from seven to five o'clock.
constexpr float rotaryStartAngle = 3.926991f;
constexpr float rotaryEndAngle = 8.63938f;

constexpr int normalDragSensitivity = 250;
constexpr int fineDragSensitivity = 2500;

// Parameter values closer than this are the same value: a commit or step that would not move
// the parameter sends nothing to the host.
constexpr float sameValueTolerance = 1e-7f;

// Arrow keys without an interval take 200 steps over the range; Shift makes them ten times
// coarser.
constexpr double stepsPerRange = 200.0;
constexpr double shiftStepFactor = 10.0;

void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float from, float to,
               float width, juce::Colour colour)
{
    if (std::abs(to - from) < 1e-4f)
        return;
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour(colour);
    g.strokePath(arc, juce::PathStrokeType(width, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

} // namespace

//==============================================================================
void QuorvelKnob::Rotary::mouseDown(const juce::MouseEvent& e)
{
    setMouseDragSensitivity(e.mods.isShiftDown() ? fineDragSensitivity : normalDragSensitivity);
    grabKeyboardFocus();
    juce::Slider::mouseDown(e);
}

void QuorvelKnob::Rotary::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);
    setMouseDragSensitivity(normalDragSensitivity);
}

void QuorvelKnob::Rotary::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float m = juce::jmin(bounds.getWidth(), bounds.getHeight());
    if (m < 8.0f)
        return;

    const float cx = bounds.getX() + bounds.getWidth() / 2.0f;
    const float cy = bounds.getY() + bounds.getHeight() / 2.0f;
    // The outer edge of the arc stroke (R + k/2) touches the edge of the square.
    const float radius = m / 2.0f * 0.9160305f;
    const float arcWidth = radius * 0.18333334f;
    const float bodyRadius = radius * 0.7f;

    const auto rotaryParameters = getRotaryParameters();
    const float start = rotaryParameters.startAngleRadians;
    const float end = rotaryParameters.endAngleRadians;
    const float proportion = static_cast<float>(valueToProportionOfLength(getValue()));
    const float angle = start + proportion * (end - start);

    strokeArc(g, cx, cy, radius, start, end, arcWidth, Palette::track);
    strokeArc(g, cx, cy, radius, start, angle, arcWidth, Palette::accent);

    g.setGradientFill(juce::ColourGradient(Palette::panelTop, cx, cy - 0.35f * bodyRadius,
                                           Palette::surface, cx, cy + 1.15f * bodyRadius, true));
    g.fillEllipse(cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);

    const float shadowSide = juce::jmax(2.0f * bodyRadius + 1.0f, 0.0f);
    g.setColour(Palette::background.withAlpha(0.6f));
    g.drawEllipse(cx - bodyRadius - 0.5f, cy - bodyRadius - 0.5f, shadowSide, shadowSide, 1.0f);

    g.setColour(Palette::outline);
    g.drawEllipse(cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius, 1.0f);

    juce::Path pointer;
    pointer.startNewSubPath(0.0f, -0.6f * radius);
    pointer.lineTo(0.0f, -0.23333333f * radius);
    g.setColour(Palette::accent);
    g.strokePath(pointer,
                 juce::PathStrokeType(0.11666667f * radius, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded),
                 juce::AffineTransform::rotation(angle).translated(cx, cy));
}

bool QuorvelKnob::Rotary::keyPressed(const juce::KeyPress& key)
{
    int direction = 0;
    if (key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::rightKey))
        direction = 1;
    else if (key.isKeyCode(juce::KeyPress::downKey) || key.isKeyCode(juce::KeyPress::leftKey))
        direction = -1;

    if (direction != 0 && onArrowKey)
    {
        onArrowKey(direction, key.getModifiers().isShiftDown());
        return true;
    }
    return juce::Slider::keyPressed(key);
}

//==============================================================================
bool QuorvelKnob::ValueEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::tabKey && onTab)
        return onTab();
    return juce::TextEditor::keyPressed(key);
}

//==============================================================================
QuorvelKnob::QuorvelKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                         const juce::String& caption, ValueFormatter valueFormatter)
    : label(caption), formatter(std::move(valueFormatter))
{
    rotary.setWantsKeyboardFocus(true);
    rotary.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    rotary.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    rotary.setRotaryParameters(rotaryStartAngle, rotaryEndAngle, true);
    rotary.setScrollWheelEnabled(true);
    addAndMakeVisible(rotary);

    rotary.onValueChange = [this] { updateValueText(); };
    rotary.onArrowKey = [this](int direction, bool shiftDown) { nudgeValue(direction, shiftDown); };

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        state, parameterID, rotary);
    parameter = state.getParameter(parameterID);

    valueEditor.setMultiLine(false, true);
    valueEditor.setReturnKeyStartsNewLine(false);
    valueEditor.setTabKeyUsedAsCharacter(false);
    valueEditor.setSelectAllWhenFocused(true);
    valueEditor.setJustification(juce::Justification::centred);
    valueEditor.setBorder(juce::BorderSize<int>(0));
    valueEditor.setIndents(0, 0);
    valueEditor.setFont(makeKitFont(11.0f, juce::Font::plain));

    valueEditor.setColour(juce::TextEditor::textColourId, Palette::accent);
    valueEditor.setColour(juce::TextEditor::backgroundColourId, Palette::surface);
    valueEditor.setColour(juce::TextEditor::outlineColourId, Palette::outline);
    valueEditor.setColour(juce::TextEditor::focusedOutlineColourId, Palette::accent);
    valueEditor.setColour(juce::TextEditor::highlightColourId, Palette::accent.withAlpha(0.3f));
    valueEditor.setColour(juce::TextEditor::highlightedTextColourId, Palette::text);
    valueEditor.setColour(juce::CaretComponent::caretColourId, Palette::accent);

    valueEditor.onReturnKey = [this] {
        commitValueEditor();
        hideValueEditor();
    };
    valueEditor.onEscapeKey = [this] { hideValueEditor(); };
    valueEditor.onFocusLost = [this] {
        // The framework reports a lost focus later, from the message loop. Hiding the field
        // (Return, Escape, Tab) is itself a loss of focus; by the time it arrives the field is
        // hidden and must not commit, or Escape would keep what it was meant to discard. If
        // the field was opened again meanwhile, it still holds the focus and stays open.
        if (valueEditor.isVisible() && !valueEditor.hasKeyboardFocus(true))
        {
            commitValueEditor();
            hideValueEditor();
        }
    };
    valueEditor.onTab = [this] { return focusNextKnob(); };

    addChildComponent(valueEditor);
    updateValueText();
}

QuorvelKnob::~QuorvelKnob()
{
    // A host may close the editor in the middle of a drag: the drag's gesture must end, or
    // the host keeps the parameter in touch mode and its automation stays overridden.
    if (rotary.isBeingDragged() && parameter != nullptr)
        parameter->endChangeGesture();
}

juce::Rectangle<int> QuorvelKnob::valueRow() const
{
    const int h = getHeight();
    const int textHeight = juce::jmin(h, knobTextHeight);
    return { 0, h - textHeight, getWidth(), juce::jmin(textHeight, knobValueRowHeight) };
}

void QuorvelKnob::mouseDown(const juce::MouseEvent& e)
{
    if (valueRow().contains(e.getPosition()))
        showValueEditor();
}

void QuorvelKnob::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int labelHeight = juce::jmin(h, knobLabelRowHeight);
    const int valueHeight = juce::jmin(h - labelHeight, knobValueRowHeight);
    const juce::Rectangle<int> valueArea { 0, h - labelHeight - valueHeight, w, valueHeight };
    const juce::Rectangle<int> labelArea { 0, h - labelHeight, w, labelHeight };

    g.setColour(Palette::accent);
    g.setFont(makeKitFont(11.0f, juce::Font::plain));
    g.drawText(valueText, valueArea, juce::Justification::centred, false);

    g.setColour(Palette::mutedText);
    g.setFont(makeKitFont(10.0f, juce::Font::bold, kitFontKerning));
    g.drawFittedText(label, labelArea, juce::Justification::centred, 1, 0.75f);
}

void QuorvelKnob::resized()
{
    const auto bounds = getLocalBounds();
    const int rotaryAreaHeight = juce::jmax(0, bounds.getHeight() - knobTextHeight);
    const int side = juce::jmin(bounds.getWidth(), rotaryAreaHeight);
    rotary.setBounds(bounds.getX() + (bounds.getWidth() - side) / 2,
                     bounds.getY() + (rotaryAreaHeight - side) / 2, side, side);
    valueEditor.setBounds(valueRow() + bounds.getPosition());
}

void QuorvelKnob::showValueEditor()
{
    textWhenOpened = valueText;
    valueEditor.setText(valueText, juce::dontSendNotification);
    valueEditor.setVisible(true);
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

void QuorvelKnob::commitValueEditor()
{
    // The shown text is the value rounded for reading; read back, it would name another point
    // of the range. Left as it was opened, the field changes nothing.
    if (valueEditor.getText() == textWhenOpened)
        return;
    const auto value = valueFromText(valueEditor.getText(), formatter, rotary.getMinimum(),
                                     rotary.getMaximum(), rotary.getInterval());
    if (value)
        setValueFromUser(*value);
}

void QuorvelKnob::hideValueEditor()
{
    if (!valueEditor.isVisible())
        return;
    // The rotary takes over the focus only from the field itself (Return, Escape, Tab). A
    // field that lost the focus lost it to another control, field or window, which keeps it.
    const bool hadFocus = valueEditor.hasKeyboardFocus(true);
    valueEditor.setVisible(false);
    if (hadFocus)
        rotary.grabKeyboardFocus();
}

void QuorvelKnob::updateValueText()
{
    auto text = formatter ? formatter(rotary.getValue()) : juce::String();
    if (text != valueText)
    {
        valueText = std::move(text);
        repaint();
    }
}

void QuorvelKnob::setValueFromUser(double value)
{
    if (parameter == nullptr)
    {
        rotary.setValue(value, juce::sendNotificationSync);
        return;
    }

    const float normalised =
        juce::jlimit(0.0f, 1.0f, parameter->convertTo0to1(static_cast<float>(value)));
    if (std::abs(normalised - parameter->getValue()) < sameValueTolerance)
        return;

    // One user action, one gesture: the host records a typed value or a key step as a
    // single undoable change. The attachment then moves the rotary.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameter->endChangeGesture();
}

void QuorvelKnob::nudgeValue(int direction, bool shiftDown)
{
    const double min = rotary.getMinimum();
    const double max = rotary.getMaximum();
    const double interval = rotary.getInterval();
    if (max - min <= 0.0)
        return;

    double step = interval > 0.0 ? interval : (max - min) / stepsPerRange;
    if (shiftDown)
        step *= shiftStepFactor;
    setValueFromUser(juce::jlimit(min, max, rotary.getValue() + step * direction));
}

bool QuorvelKnob::focusNextKnob()
{
    std::vector<QuorvelKnob*> knobs;
    collectKnobs(*getTopLevelComponent(), knobs);

    QuorvelKnob* next = nullptr;
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i] == this)
            next = knobs[(i + 1) % knobs.size()];

    commitValueEditor();
    hideValueEditor();

    if (next != nullptr && next != this)
        next->showValueEditor();
    return true;
}

void collectKnobs(juce::Component& root, std::vector<QuorvelKnob*>& knobs)
{
    if (auto* knob = dynamic_cast<QuorvelKnob*>(&root))
    {
        knobs.push_back(knob);
        return;
    }
    for (auto* child : root.getChildren())
        collectKnobs(*child, knobs);
}

} // namespace quorvel
