/*
 * Shared fixtures for the kit's tests: a layout of seven parameters that widgets bind to by id,
 * three formatters that turn plain values into the text the tests compare, and a component that
 * goes on the desktop only where a display exists. A test builds a ParameterHost from
 * kitParameters, adds widgets to a Window and calls show. The Window takes itself off the desktop
 * when it is destroyed.
 */
#pragma once

// Parameters and a top-level window shared by the kit's tests.

#include "ParameterHost.h"
#include "Snapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace kittest
{

// trim snaps to steps of 0.5, mute starts on, and drive starts at index 1, "Warm".
inline juce::AudioProcessorValueTreeState::ParameterLayout kitParameters()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "gain", 1 }, "Gain",
                                                           juce::NormalisableRange<float>(-24.0f, 24.0f), 0.0f));
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "mix", 1 }, "Mix",
                                                           juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID { "trim", 1 }, "Trim", juce::NormalisableRange<float>(-12.0f, 12.0f, 0.5f), 0.0f));
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "freq", 1 }, "Freq",
                                                           juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "mute", 1 }, "Mute", true));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { "drive", 1 }, "Drive",
                                                            juce::StringArray { "Clean", "Warm", "Hot" }, 1));
    return layout;
}

inline juce::String decibels(double v)
{
    // Uses one decimal place, so -6 gives "-6.0 dB".
    return juce::String(v, 1) + " dB";
}

inline juce::String bandFrequency(double v)
{
    // Maps 0..1 onto 20 Hz to 20 kHz on a logarithmic scale: 0.5 gives about 632 Hz, shown as "632
    // Hz", and 2/3 gives 2000 Hz, shown as "2.00 k".
    const double f = 20.0 * std::pow(1000.0, v);
    if (f >= 1000.0)
        return juce::String(f / 1000.0, 2) + " k";
    return juce::String(std::lround(f)) + " Hz";
}

inline juce::String driveName(double v)
{
    static const char* names[] = { "Clean", "Warm", "Hot" };
    // Rounds and clamps, so 1.4 reads "Warm" and 7 reads "Hot".
    return names[juce::jlimit(0, 2, static_cast<int>(std::lround(v)))];
}

// A top-level component that is put on the desktop when a display is available, so that
// keyboard focus behaves as in an editor window.
class Window : public juce::Component
{
public:
    explicit Window(int width, int height)
    {
        // The window is opaque, so paint must cover every pixel, which the fill below does.
        setOpaque(true);
        setSize(width, height);
    }

    ~Window() override
    {
        if (isOnDesktop())
            removeFromDesktop();
    }

    // Returns whether the window is on screen.
    bool show()
    {
        // Without a display nothing is put on the desktop.
        if (!testkit::haveDisplay())
            return false;
        setTopLeftPosition(40, 40);
        addToDesktop(juce::ComponentPeer::windowIsTemporary);
        setVisible(true);
        toFront(true);
        // Lets the window reach the screen before isShowing is asked.
        testkit::pumpMessages(150);
        return isShowing();
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff050505));
    }
};

} // namespace kittest
