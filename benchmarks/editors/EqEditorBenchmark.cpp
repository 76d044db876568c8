// The equaliser editor's message-thread cost: one full paint of the 900 x 520 window, and one
// tick of the response graph's 30 Hz timer (read the analyser queue, 2048-point transform).

#include "QuorvelEqEditor.h"
#include "QuorvelEqProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
void initialiseFramework()
{
    static juce::ScopedJuceInitialiser_GUI framework;
}

// One 30th of a second of noise at 48 kHz through the processor, which queues its mono mix.
void feedOneTick(QuorvelEqProcessor& processor, juce::AudioBuffer<float>& buffer, std::uint32_t& noise)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            buffer.setSample(c, i, static_cast<float>(static_cast<double>(noise) / 4294967296.0 - 0.5));
        }
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}

// The busiest picture: every band on and away from 0 dB, the spectrum drawn, the mouse over a
// handle (read-out shown).
struct BusyEditor
{
    BusyEditor()
    {
        initialiseFramework();
        processor.prepareToPlay(48000.0, 1600);
        for (int b = 0; b < 8; ++b)
        {
            processor.parameters.getParameter(QuorvelEqProcessor::bandParameterId(b, "on"))->setValueNotifyingHost(1.0f);
            processor.parameters.getParameter(QuorvelEqProcessor::bandParameterId(b, "gain"))
                ->setValueNotifyingHost(b % 2 == 0 ? 0.3f : 0.7f);
        }
        editor.reset(dynamic_cast<QuorvelEqEditor*>(processor.createEditorIfNeeded()));
        auto& graph = editor->getGraph();
        graph.stopTimer();
        for (int tick = 0; tick < 3; ++tick)
        {
            feedOneTick(processor, buffer, noise);
            graph.timerCallback();
        }
        hover(4);
        // A steady window: shown once, then a tick that finds nothing but the spectrum moved.
        paint(editor->getLocalBounds());
        feedOneTick(processor, buffer, noise);
        graph.timerCallback();
    }

    ~BusyEditor()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    // The mouse over the handle of `band`.
    void hover(int band)
    {
        auto& graph = editor->getGraph();
        const auto at = graph.handlePosition(band);
        graph.mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, &graph, &graph, juce::Time(), at, juce::Time(), 0, false));
    }

    // What the host does when it redraws `area` of the window (window coordinates) into its image.
    void paint(juce::Rectangle<int> area)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(450, 260));
    }

    QuorvelEqProcessor processor;
    std::unique_ptr<QuorvelEqEditor> editor;
    juce::Image image { juce::Image::ARGB, 900, 520, true };
    juce::AudioBuffer<float> buffer { 2, 1600 };
    std::uint32_t noise = 12345u;
};

void eqEditorPaint(benchmark::State& state)
{
    BusyEditor busy;
    for (auto _ : state)
        busy.paint(busy.editor->getLocalBounds());
    state.SetLabel("900 x 520, all bands on, spectrum and read-out");
}
BENCHMARK(eqEditorPaint)->Unit(benchmark::kMicrosecond);

// What each timer tick makes the window redraw: the graph's area (the chassis beneath it and the
// graph), not the knobs and header around it.
void eqGraphAreaRepaint(benchmark::State& state)
{
    BusyEditor busy;
    const auto area = busy.editor->getGraph().getBounds();
    for (auto _ : state)
        busy.paint(area);
    state.SetLabel("860 x 345 of the window");
}
BENCHMARK(eqGraphAreaRepaint)->Unit(benchmark::kMicrosecond);

// One frame as a live host runs it: the graph's tick, then the repaint of the area the tick marked
// (the rows the old and the new spectrum cover, chassis beneath included).
void eqGraphTickAndRepaint(benchmark::State& state)
{
    BusyEditor busy;
    auto& graph = busy.editor->getGraph();
    busy.paint(busy.editor->getLocalBounds());
    double rows = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        feedOneTick(busy.processor, busy.buffer, busy.noise);
        state.ResumeTiming();
        graph.timerCallback();
        const auto area = graph.getLastTickRepaintArea() + graph.getPosition();
        busy.paint(area);
        rows += area.getHeight();
    }
    state.counters["rows"] = benchmark::Counter(rows / static_cast<double>(state.iterations()));
    state.SetLabel("tick, then the rows it marked");
}
BENCHMARK(eqGraphTickAndRepaint)->Unit(benchmark::kMicrosecond);

// A frame while the host automates a band: the gain of band 5 changes before every tick, the tick
// finds it and marks the whole graph, which is repainted.
void eqGraphBandChangeRepaint(benchmark::State& state)
{
    BusyEditor busy;
    auto& graph = busy.editor->getGraph();
    auto* gain = busy.processor.parameters.getParameter(QuorvelEqProcessor::bandParameterId(4, "gain"));
    bool up = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        up = ! up;
        gain->setValueNotifyingHost(up ? 0.75f : 0.7f);
        feedOneTick(busy.processor, busy.buffer, busy.noise);
        state.ResumeTiming();
        graph.timerCallback();
        busy.paint(graph.getLastTickRepaintArea() + graph.getPosition());
    }
    state.SetLabel("tick, then the whole graph, band 5's gain changed");
}
BENCHMARK(eqGraphBandChangeRepaint)->Unit(benchmark::kMicrosecond);

// The frame after the picture settles on something new (here: the mouse moves from one handle
// to another, a change that does not repeat at the frame rate), whole graph area.
void eqGraphSettledChangeRepaint(benchmark::State& state)
{
    BusyEditor busy;
    const auto area = busy.editor->getGraph().getBounds();
    int handle = 4;
    for (auto _ : state)
    {
        handle = handle == 4 ? 5 : 4;
        busy.hover(handle);
        busy.paint(area);
    }
    state.SetLabel("860 x 345 of the window, the mouse on another handle");
}
BENCHMARK(eqGraphSettledChangeRepaint)->Unit(benchmark::kMicrosecond);

// Each tick finds a 30th of a second (1600 samples at 48 kHz) in the queue, as in a live host.
void eqGraphTimerTick(benchmark::State& state)
{
    BusyEditor busy;
    auto& graph = busy.editor->getGraph();
    for (auto _ : state)
    {
        state.PauseTiming();
        feedOneTick(busy.processor, busy.buffer, busy.noise);
        state.ResumeTiming();
        graph.timerCallback();
        benchmark::DoNotOptimize(graph.spectrumLevelDb(100));
    }
    state.SetLabel("1600 new samples, 2048-point transform");
}
BENCHMARK(eqGraphTimerTick)->Unit(benchmark::kMicrosecond);
} // namespace
