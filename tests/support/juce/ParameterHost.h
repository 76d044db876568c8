/*
 * Declares a processor whose only role is to own an AudioProcessorValueTreeState built from a
 * given layout, with every audio, MIDI, program and state hook left empty, and a recorder bound to
 * one parameter. A test builds the host from a layout, picks a parameter from `state`, attaches a
 * HostRecorder to it, drives a control, then reads the counts and values. clear() resets the
 * recorder between stretches of one test, so each stretch is judged on its own.
 */
#pragma once

// A processor that only holds parameters, for testing controls bound to them, and a listener
// that records what reaches the host: gesture begins and ends and value changes.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace testkit
{

class ParameterHost : public juce::AudioProcessor
{
public:
    explicit ParameterHost(juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~ParameterHost() override;

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Built in the initialiser list after the processor base with no undo manager, and the layout
    // is moved in, so the parameters belong to this processor.
    juce::AudioProcessorValueTreeState state;
};

class HostRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostRecorder(juce::AudioProcessorParameter& parameter);
    ~HostRecorder() override;

    int begins() const { return gestureBegins; }
    int ends() const { return gestureEnds; }
    int changes() const { return static_cast<int>(values.size()); }
    const std::vector<float>& changedValues() const { return values; }
    // Whether every change arrived inside a begun, not yet ended gesture.
    bool changesInsideGestures() const { return allInside; }
    void clear();

private:
    void parameterValueChanged(int, float newValue) override;
    void parameterGestureChanged(int, bool starting) override;

    // A reference, not a copy: the parameter must outlive the recorder, whose destructor removes
    // it as a listener.
    juce::AudioProcessorParameter& parameter;
    int gestureBegins = 0;
    int gestureEnds = 0;
    bool inGesture = false;
    // Starts true, so a recorder that has seen no change reports its changes as inside gestures.
    bool allInside = true;
    std::vector<float> values;
};

} // namespace testkit
