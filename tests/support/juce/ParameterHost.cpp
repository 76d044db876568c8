/*
 * Builds the parameter-only processor around stereo input and output buses, and implements a
 * recorder that counts gesture begins and ends and logs each value change, noting whether it came
 * inside a gesture.
 */
#include "ParameterHost.h"

namespace testkit
{

ParameterHost::ParameterHost(juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      state(*this, nullptr, "ParameterHost", std::move(layout))
{
}

ParameterHost::~ParameterHost() = default;

HostRecorder::HostRecorder(juce::AudioProcessorParameter& p) : parameter(p)
{
    // Registers on construction and unregisters in the destructor, so the recorder must not
    // outlive the parameter.
    parameter.addListener(this);
}

HostRecorder::~HostRecorder()
{
    parameter.removeListener(this);
}

void HostRecorder::clear()
{
    gestureBegins = 0;
    gestureEnds = 0;
    inGesture = false;
    allInside = true;
    values.clear();
}

void HostRecorder::parameterValueChanged(int, float newValue)
{
    values.push_back(newValue);
    // Once one change arrives outside a gesture, this stays false until clear().
    allInside = allInside && inGesture;
}

void HostRecorder::parameterGestureChanged(int, bool starting)
{
    if (starting)
        ++gestureBegins;
    else
        ++gestureEnds;
    // An end resets this even after two begins.
    inGesture = starting;
}

} // namespace testkit
