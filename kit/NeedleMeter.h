#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quorvel
{

// The value a needle meter shows, polled on the message thread; it must read what the audio
// thread publishes race-free.
using MeterSource = std::function<double()>;

// Where a needle meter draws, for an area and whether it has a caption.
struct MeterGeometry
{
    juce::Rectangle<float> labelArea;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    float radius = 0.0f;
    bool visible = false;
};

// An analogue moving-needle meter: a parchment face with a printed scale, polled 30 times a
// second, with a fast rise and a slow fall. The face is rendered once per size and display
// density and reused; each frame only draws the needle over it.
class NeedleMeter : public juce::Component, private juce::Timer
{
public:
    // With leftToRight 0 the range start sits at the right end of the scale.
    NeedleMeter(MeterSource source, int leftToRight, juce::Range<double> range, juce::String label);
    ~NeedleMeter() override;

    // Radians clockwise from straight up; the scale spans +-0.663 rad.
    float valueToAngle(double value) const;
    static MeterGeometry computeGeometry(juce::Rectangle<float> area, bool hasLabel);
    // Renders the face for `area` at `scale` physical pixels per component pixel.
    void renderFace(juce::Rectangle<float> area, float scale);

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // The value the needle shows now.
    double getDisplayedValue() const { return displayedValue; }

private:
    juce::Image faceImage;
    juce::Rectangle<int> faceBounds;
    float faceScale = 0.0f;
    MeterSource source;
    int leftToRight = 0;
    juce::Range<double> range;
    juce::String label;
    double displayedValue = 0.0;
    double lastPaintedValue = 0.0;
    double lastTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NeedleMeter)
};

} // namespace quorvel
