#pragma once

// The response graph on a parameter-only host with the equaliser's parameter table, with
// synthetic mouse events and recorders of what reaches the host from each band parameter.

#include "EqGraphEditor.h"
#include "ParameterHost.h"
#include "QuorvelEq.h"
#include "QuorvelEqProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace graphtest
{
namespace eq = fx::QuorvelEq;

// The equaliser's own mappings, a fixed rate and, when given, an analyser source.
inline quorvel::EqGraphConfig equaliserConfig(double sampleRate,
                                              std::function<int(float*, int)> readSamples = {})
{
    quorvel::EqGraphConfig c;
    c.numBands = 8;
    c.parameterId = [](int band, const char* name) { return QuorvelEqProcessor::bandParameterId(band, name); };
    c.frequencyFromNormalised = eq::frequencyFromNormalised;
    c.gainFromNormalised = eq::gainFromNormalised;
    c.qFromNormalised = eq::qFromNormalised;
    c.sampleRate = [sampleRate] { return sampleRate; };
    c.typeName = [](int t) { return juce::String(QuorvelEqProcessor::bandTypeShortName(t)); };
    c.readSamples = std::move(readSamples);
    return c;
}

// A mouse event on `component` at `position`, pressed at `downAt`.
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, juce::Point<float> downAt,
                                juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, downAt, now, clicks,
                            position != downAt);
}

inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position,
                                juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    return mouseAt(component, position, position, modifiers);
}

struct Graph
{
    explicit Graph(double sampleRate = 48000.0, std::function<int(float*, int)> readSamples = {})
        : host(QuorvelEqProcessor::createParameterLayout()),
          graph(host.state, equaliserConfig(sampleRate, std::move(readSamples)))
    {
        graph.setBounds(0, 0, 860, 345);
    }

    juce::RangedAudioParameter& parameter(int band, const char* name)
    {
        auto* p = host.state.getParameter(QuorvelEqProcessor::bandParameterId(band, name));
        EXPECT_NE(p, nullptr);
        return *p;
    }

    // Sets a band's plain value (type index, 0..1 floats, switch 0/1) without a gesture.
    void set(int band, const char* name, float plain)
    {
        auto& p = parameter(band, name);
        p.setValueNotifyingHost(p.convertTo0to1(plain));
    }

    testkit::HostRecorder& record(int band, const char* name)
    {
        const auto key = QuorvelEqProcessor::bandParameterId(band, name);
        auto& slot = recorders[key];
        if (slot == nullptr)
            slot = std::make_unique<testkit::HostRecorder>(parameter(band, name));
        return *slot;
    }

    testkit::ParameterHost host;
    quorvel::EqGraphEditor graph;
    std::map<juce::String, std::unique_ptr<testkit::HostRecorder>> recorders;
};
} // namespace graphtest
