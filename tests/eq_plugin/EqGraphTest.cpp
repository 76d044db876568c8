// The response graph as a user drives it: synthetic mouse events on a parameter host that
// records every gesture and value the host would see.

#include "GraphFixture.h"

#include "KitLook.h"
#include "Signals.h"
#include "Snapshot.h"

#include <cmath>
#include <complex>

using graphtest::Graph;
using graphtest::mouseAt;
namespace eq = fx::QuorvelEq;

namespace
{
// `ctrlLeft` is a left button held with Ctrl, which turns a drag into a Q-only change.
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto ctrlLeft = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

// Normalised values of physical settings (the equaliser's mappings inverted).
float frequencyValue(double hz) { return static_cast<float>(std::log(hz / 20.0) / std::log(1000.0)); }
// These invert Q = 0.1 · 180^v and gain = (v − 0.5) · 30 dB. For example, Q 0.71 gives
// log(7.1)/log(180) ≈ 0.378, and −3 dB gives 0.4.
float qValue(double q) { return static_cast<float>(std::log(q / 0.1) / std::log(180.0)); }
float gainValue(double db) { return static_cast<float>(db / 30.0 + 0.5); }
} // namespace

TEST(EqGraph, PlotGeometry)
{
    Graph g;
    // Plot (1, 1, 858, 343): 20 Hz .. 20 kHz across, +18 .. -18 dB down.
    EXPECT_FLOAT_EQ(g.graph.frequencyToX(20.0), 1.0f);
    EXPECT_FLOAT_EQ(g.graph.frequencyToX(20000.0), 859.0f);
    // The geometric middle of 20 Hz..20 kHz, about 632 Hz, lands at the centre of the plot: 1 +
    // 858/2 = 430.
    EXPECT_NEAR(g.graph.frequencyToX(20.0 * std::sqrt(1000.0)), 430.0f, 1e-3f);
    // Frequencies outside 20 Hz..20 kHz are pinned to the plot's edges.
    EXPECT_FLOAT_EQ(g.graph.frequencyToX(5.0), 1.0f);
    EXPECT_FLOAT_EQ(g.graph.frequencyToX(40000.0), 859.0f);
    EXPECT_FLOAT_EQ(g.graph.gainToY(18.0), 1.0f);
    // 0 dB is the vertical centre of the plot: 1 + 343/2 = 172.5.
    EXPECT_FLOAT_EQ(g.graph.gainToY(0.0), 172.5f);
    EXPECT_FLOAT_EQ(g.graph.gainToY(-18.0), 344.0f);
    // +30 dB lies beyond the +18 dB top of the plot and is pinned there.
    EXPECT_FLOAT_EQ(g.graph.gainToY(30.0), 1.0f);

    // Bells and shelves sit at their gain, cuts and notches on the 0 dB line.
    g.set(2, "gain", gainValue(9.0));
    EXPECT_NEAR(g.graph.handlePosition(2).y, g.graph.gainToY(9.0), 1e-3f);
    g.set(2, "type", 5.0f);
    EXPECT_FLOAT_EQ(g.graph.handlePosition(2).y, 172.5f);
    // Band 0 is a low cut by default (the editor labels it LOCUT), so even full gain leaves its
    // handle on the 0 dB line.
    g.set(0, "gain", 1.0f);
    EXPECT_FLOAT_EQ(g.graph.handlePosition(0).y, 172.5f);  // low cut
}

TEST(EqGraph, HitTestPicksTheNearestHandleAndTheLowerBandOnATie)
{
    Graph g;
    // Bands 3 and 4 (indexes 2 and 3) on one spot, band 5 a little to the right of it.
    for (int b : { 2, 3 })
        g.set(b, "freq", 0.5f);
    const auto spot = g.graph.handlePosition(2);
    ASSERT_EQ(spot, g.graph.handlePosition(3));
    // Normalised frequency maps linearly onto the 858 px plot, so 10/858 moves the handle 10 px.
    g.set(4, "freq", 0.5f + 10.0f / 858.0f);
    const auto right = g.graph.handlePosition(4);
    ASSERT_NEAR(right.x - spot.x, 10.0f, 1e-3f);

    // Bands 2 and 3 are equally near, and the lower index wins.
    EXPECT_EQ(g.graph.hitTestBand(spot), 2);                      // tie: the lower band
    // At +4 px, band 2 is 4 px away and band 4 is 6 px away.
    EXPECT_EQ(g.graph.hitTestBand(spot.translated(4.0f, 0.0f)), 2);  // 4 px against 6 px
    // At +6 px the distances swap (6 px against 4 px), so band 4 is nearer.
    EXPECT_EQ(g.graph.hitTestBand(spot.translated(6.0f, 0.0f)), 4);
    // Band 4 is about 15.5 px away from this point (√(10² + 11.9²)), beyond the 12 px reach.
    EXPECT_EQ(g.graph.hitTestBand(spot.translated(0.0f, 11.9f)), 2);
    EXPECT_EQ(g.graph.hitTestBand(spot.translated(-12.0f, 0.0f)), -1);  // strictly below 12 px
    // All handles sit on the 0 dB line at y 172.5, far below this point.
    EXPECT_EQ(g.graph.hitTestBand({ 500.0f, 20.0f }), -1);
}

TEST(EqGraph, SelectedBandIsClampedAndReportedOnChangeOnly)
{
    Graph g;
    std::vector<int> reported;
    g.graph.onBandSelected = [&](int b) { reported.push_back(b); };
    // Out-of-range indexes are clamped to 0..7. Each of the first two calls changes the selection,
    // so each is reported.
    g.graph.setSelectedBand(20);
    EXPECT_EQ(g.graph.getSelectedBand(), 7);
    g.graph.setSelectedBand(-1);
    EXPECT_EQ(g.graph.getSelectedBand(), 0);
    // 0 is already selected and 3 is then set twice, so only the first 3 is reported, which gives
    // {7, 0, 3}.
    g.graph.setSelectedBand(0);
    g.graph.setSelectedBand(3);
    g.graph.setSelectedBand(3);
    EXPECT_EQ(reported, (std::vector<int> { 7, 0, 3 }));

    // A click on a handle selects it, either button; a click away from every handle does not.
    g.graph.mouseDown(mouseAt(g.graph, g.graph.handlePosition(5)));
    g.graph.mouseUp(mouseAt(g.graph, g.graph.handlePosition(5)));
    EXPECT_EQ(g.graph.getSelectedBand(), 5);
    g.graph.mouseDown(mouseAt(g.graph, { 500.0f, 20.0f }));
    g.graph.mouseUp(mouseAt(g.graph, { 500.0f, 20.0f }));
    EXPECT_EQ(g.graph.getSelectedBand(), 5);
    // The last report is still the click on band 5.
    EXPECT_EQ(reported.back(), 5);
}

TEST(EqGraph, DraggingALowCutMovesOnlyItsFrequencyInsideGestures)
{
    Graph g;
    auto& freq = g.record(0, "freq");
    auto& gain = g.record(0, "gain");
    auto& q = g.record(0, "q");
    const auto down = g.graph.handlePosition(0);
    // Mouse-down opens a gesture on each of frequency, gain and Q, even though a low cut drag only
    // ever changes frequency.
    g.graph.mouseDown(mouseAt(g.graph, down));
    EXPECT_EQ(g.graph.getDragBand(), 0);
    EXPECT_EQ(freq.begins() + gain.begins() + q.begins(), 3);

    // Each drag position is measured against the mouse-down point `down`. x 430 is the middle of
    // the normalised frequency range.
    g.graph.mouseDrag(mouseAt(g.graph, { 430.0f, 40.0f }, down));
    EXPECT_NEAR(g.parameter(0, "freq").getValue(), 0.5f, 1e-6f);
    g.graph.mouseDrag(mouseAt(g.graph, { -40.0f, 300.0f }, down));
    EXPECT_NEAR(eq::frequencyFromNormalised(g.parameter(0, "freq").getValue()), 20.0, 1e-3);
    g.graph.mouseDrag(mouseAt(g.graph, { 2000.0f, 0.0f }, down));
    EXPECT_NEAR(eq::frequencyFromNormalised(g.parameter(0, "freq").getValue()), 20000.0, 1e-2);
    // No end comes before mouse-up, so all three drag moves fall inside the one open gesture.
    EXPECT_EQ(freq.ends(), 0);
    g.graph.mouseUp(mouseAt(g.graph, { 2000.0f, 0.0f }, down));

    EXPECT_EQ(g.graph.getDragBand(), -1);
    // Three drag moves give three frequency writes, one end per parameter, and no writes to gain
    // or Q.
    EXPECT_EQ(freq.changes(), 3);
    EXPECT_TRUE(freq.changesInsideGestures());
    EXPECT_EQ(gain.changes(), 0);
    EXPECT_EQ(q.changes(), 0);
    for (auto* r : { &freq, &gain, &q })
    {
        EXPECT_EQ(r->begins(), 1);
        EXPECT_EQ(r->ends(), 1);
    }
}

TEST(EqGraph, DraggingABellMovesFrequencyAndGain)
{
    Graph g;
    auto& gain = g.record(2, "gain");
    const auto down = g.graph.handlePosition(2);
    g.graph.mouseDown(mouseAt(g.graph, down));
    g.graph.mouseDrag(mouseAt(g.graph, { 430.0f, g.graph.gainToY(6.0) }, down));
    EXPECT_NEAR(g.parameter(2, "freq").getValue(), 0.5f, 1e-6f);
    EXPECT_NEAR(eq::gainFromNormalised(g.parameter(2, "gain").getValue()), 6.0, 1e-4);
    // Above +15 dB the gain stays at the end of its range.
    g.graph.mouseDrag(mouseAt(g.graph, { 430.0f, 2.0f }, down));
    EXPECT_NEAR(g.parameter(2, "gain").getValue(), 1.0f, 1e-6f);
    g.graph.mouseUp(mouseAt(g.graph, { 430.0f, 2.0f }, down));
    // One write per drag move.
    EXPECT_EQ(gain.changes(), 2);
    EXPECT_TRUE(gain.changesInsideGestures());
}

TEST(EqGraph, CtrlDragChangesOnlyQ)
{
    Graph g;
    auto& freq = g.record(3, "freq");
    auto& gain = g.record(3, "gain");
    const auto down = g.graph.handlePosition(3);
    g.graph.mouseDown(mouseAt(g.graph, down, ctrlLeft));
    // 40 px up raises the normalised Q by 0.2; 200 px further down pins it at 0.
    g.graph.mouseDrag(mouseAt(g.graph, down.translated(25.0f, -40.0f), down, ctrlLeft));
    EXPECT_NEAR(g.parameter(3, "q").getValue(), 0.6f, 1e-6f);
    // 200 px down from the mouse-down point is −1.0, which takes 0.4 below 0, so the value is
    // pinned at 0.
    g.graph.mouseDrag(mouseAt(g.graph, down.translated(0.0f, 200.0f), down, ctrlLeft));
    EXPECT_EQ(g.parameter(3, "q").getValue(), 0.0f);
    g.graph.mouseUp(mouseAt(g.graph, down.translated(0.0f, 200.0f), down, ctrlLeft));
    EXPECT_EQ(freq.changes(), 0);
    EXPECT_EQ(gain.changes(), 0);
}

TEST(EqGraph, WheelOpensItsOwnGestureExceptOnTheDraggedBand)
{
    Graph g;
    auto& draggedQ = g.record(0, "q");
    auto& otherQ = g.record(4, "q");
    const auto down = g.graph.handlePosition(0);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.4f;

    // Outside any drag: one gesture of its own.
    g.graph.mouseWheelMove(mouseAt(g.graph, g.graph.handlePosition(4), juce::ModifierKeys()), wheel);
    // deltaY 0.4 lifts band 4's Q from its default of 0.4 to 0.5.
    EXPECT_NEAR(g.parameter(4, "q").getValue(), 0.5f, 1e-6f);
    EXPECT_EQ(otherQ.begins(), 1);
    EXPECT_EQ(otherQ.ends(), 1);

    g.graph.mouseDown(mouseAt(g.graph, down));
    // Over another band during the drag: again a gesture of its own.
    g.graph.mouseWheelMove(mouseAt(g.graph, g.graph.handlePosition(4), juce::ModifierKeys()), wheel);
    EXPECT_EQ(otherQ.begins(), 2);
    EXPECT_EQ(otherQ.ends(), 2);
    EXPECT_TRUE(otherQ.changesInsideGestures());
    // Over the dragged band: inside the drag's open gesture.
    g.graph.mouseWheelMove(mouseAt(g.graph, down, left), wheel);
    EXPECT_NEAR(g.parameter(0, "q").getValue(), 0.5f, 1e-6f);
    EXPECT_EQ(draggedQ.begins(), 1);
    EXPECT_EQ(draggedQ.ends(), 0);
    g.graph.mouseUp(mouseAt(g.graph, down));
    EXPECT_EQ(draggedQ.ends(), 1);
    EXPECT_TRUE(draggedQ.changesInsideGestures());

    // Away from every handle the wheel does nothing; Q stops at the end of its range.
    g.graph.mouseWheelMove(mouseAt(g.graph, { 500.0f, 20.0f }, juce::ModifierKeys()), wheel);
    wheel.deltaY = 10.0f;
    // deltaY 10 far overshoots, and Q is pinned at 1.
    g.graph.mouseWheelMove(mouseAt(g.graph, g.graph.handlePosition(4), juce::ModifierKeys()), wheel);
    EXPECT_EQ(g.parameter(4, "q").getValue(), 1.0f);
    // A third begin from this wheel alone shows that the wheel away from the handles opened no
    // gesture.
    EXPECT_EQ(otherQ.begins(), 3);
}

TEST(EqGraph, DoubleClickTogglesTheBandInOneGesture)
{
    Graph g;
    auto& on = g.record(2, "on");
    // Band 2 starts enabled, so the first double-click turns it off.
    g.graph.mouseDoubleClick(mouseAt(g.graph, g.graph.handlePosition(2)));
    EXPECT_EQ(g.parameter(2, "on").getValue(), 0.0f);
    g.graph.mouseDoubleClick(mouseAt(g.graph, g.graph.handlePosition(2)));
    EXPECT_EQ(g.parameter(2, "on").getValue(), 1.0f);
    g.graph.mouseDoubleClick(mouseAt(g.graph, { 500.0f, 20.0f }));
    // The double-click away from the handles adds no gesture, which leaves two begins and two
    // ends.
    EXPECT_EQ(on.begins(), 2);
    EXPECT_EQ(on.ends(), 2);
    EXPECT_EQ(on.changedValues(), (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_TRUE(on.changesInsideGestures());
}

TEST(EqGraph, BandMenuTicksTheTypeAndItsItemsWriteInGestures)
{
    Graph g;
    g.set(3, "type", 5.0f);  // notch
    const auto menu = g.graph.buildBandMenu(3);

    juce::StringArray texts;
    const juce::PopupMenu* types = nullptr;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add(item.text);
        if (item.subMenu != nullptr)
            types = item.subMenu.get();
    }
    // The empty text is the separator between the type submenu and the band actions.
    EXPECT_EQ(texts, (juce::StringArray { "Band 4", "Type", "", "Disable band", "Reset band" }));
    ASSERT_NE(types, nullptr);
    juce::StringArray typeTexts;
    int ticked = -1;
    for (juce::PopupMenu::MenuItemIterator it(*types); it.next();)
    {
        typeTexts.add(it.getItem().text);
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    }
    EXPECT_EQ(typeTexts, (juce::StringArray { "Bell", "LoShelf", "HiShelf", "LoCut", "HiCut", "Notch" }));
    // Menu ids are type + 1, so notch (type 5) has id 6 and id 0 stays free for a dismissed menu.
    EXPECT_EQ(ticked, 6);

    auto& type = g.record(3, "type");
    // Id 3 is type 2. It is written as 2/5 = 0.4 because the type parameter's normalised range
    // covers types 0..5.
    g.graph.handleBandMenuResult(3, 3);  // HiShelf
    EXPECT_EQ(type.changedValues(), (std::vector<float> { 0.4f }));
    EXPECT_EQ(type.begins(), 1);
    EXPECT_EQ(type.ends(), 1);
    EXPECT_EQ(g.graph.getBandState(3).type, 2);

    g.graph.handleBandMenuResult(3, quorvel::EqGraphEditor::toggleItemId);
    // The toggle item flips the band's on state.
    EXPECT_FALSE(g.graph.getBandState(3).enabled);
    EXPECT_EQ(g.graph.buildBandMenu(3).containsAnyActiveItems(), true);
    bool offersEnable = false;
    const auto again = g.graph.buildBandMenu(3);
    for (juce::PopupMenu::MenuItemIterator it(again); it.next();)
        offersEnable = offersEnable || it.getItem().text == "Enable band";
    EXPECT_TRUE(offersEnable);

    // Dismissed, and anything unknown: nothing written.
    type.clear();
    // A dismissed menu (0), an unknown id (77) and a band out of range (12) each write nothing.
    g.graph.handleBandMenuResult(3, 0);
    g.graph.handleBandMenuResult(3, 77);
    g.graph.handleBandMenuResult(12, 2);
    EXPECT_EQ(type.changes(), 0);
}

TEST(EqGraph, ResetBandRestoresItsFiveParametersInFiveGestures)
{
    Graph g;
    const char* const names[] = { "type", "freq", "gain", "q", "on" };
    const float changed[] = { 5.0f, 0.9f, 0.1f, 0.95f, 0.0f };
    for (int i = 0; i < 5; ++i)
        g.set(4, names[i], changed[i]);
    for (const char* n : names)
        g.record(4, n);
    auto& otherBand = g.record(5, "freq");

    // The reset writes every parameter of band 4 back to its default, each in a gesture of its own
    // with one change.
    g.graph.handleBandMenuResult(4, quorvel::EqGraphEditor::resetItemId);
    for (const char* n : names)
    {
        auto& r = g.record(4, n);
        auto& p = g.parameter(4, n);
        EXPECT_EQ(p.getValue(), p.getDefaultValue()) << n;
        EXPECT_EQ(r.begins(), 1) << n;
        EXPECT_EQ(r.ends(), 1) << n;
        EXPECT_EQ(r.changes(), 1) << n;
        EXPECT_TRUE(r.changesInsideGestures()) << n;
    }
    // Only the reset band is written.
    EXPECT_EQ(otherBand.changes(), 0);
}

TEST(EqGraph, ReadoutTexts)
{
    Graph g;
    g.set(2, "freq", frequencyValue(1000.0));
    g.set(2, "gain", gainValue(-3.0));
    g.set(2, "q", qValue(0.71));
    // Gain is signed with one decimal, Q has two decimals, and two spaces separate the fields.
    EXPECT_EQ(g.graph.readoutText(2), "1.00 kHz  -3.0 dB  Q 0.71");
    g.set(2, "type", 5.0f);
    // A notch shows no gain.
    EXPECT_EQ(g.graph.readoutText(2), "1.00 kHz  Q 0.71");
    g.set(2, "type", 1.0f);
    g.set(2, "freq", frequencyValue(250.0));
    g.set(2, "gain", gainValue(4.5));
    // Below 1 kHz the frequency is whole hertz. Type 1 (LoShelf) shows its gain.
    EXPECT_EQ(g.graph.readoutText(2), "250 Hz  +4.5 dB  Q 0.71");
    g.set(2, "type", 3.0f);
    g.set(2, "freq", frequencyValue(12500.0));
    // A low cut drops the gain. At and above 10 kHz the kilohertz value has one decimal instead of
    // two.
    EXPECT_EQ(g.graph.readoutText(2), "12.5 kHz  Q 0.71");
}

TEST(EqGraph, ClosingDuringADragEndsItsGestures)
{
    testkit::ParameterHost host(QuorvelEqProcessor::createParameterLayout());
    auto graph = std::make_unique<quorvel::EqGraphEditor>(host.state, graphtest::equaliserConfig(48000.0));
    // 860 × 345 is the size the graph gets inside the editor, and the geometry tests use that size
    // too.
    graph->setBounds(0, 0, 860, 345);
    std::vector<std::unique_ptr<testkit::HostRecorder>> recorders;
    for (const char* n : { "freq", "gain", "q" })
        recorders.push_back(std::make_unique<testkit::HostRecorder>(*host.state.getParameter(QuorvelEqProcessor::bandParameterId(5, n))));

    const auto down = graph->handlePosition(5);
    graph->mouseDown(mouseAt(*graph, down));
    graph->mouseDrag(mouseAt(*graph, down.translated(30.0f, 10.0f), down));
    // The graph is destroyed while the recorders are still watching. Its destructor must end the
    // three gestures that mouse-down opened, one end each.
    graph.reset();  // the host closes the editor mid-drag
    for (auto& r : recorders)
    {
        EXPECT_EQ(r->begins(), 1);
        EXPECT_EQ(r->ends(), 1);
    }
}

TEST(EqGraph, ResponseMatchesTheEffectsMeasuredResponse)
{
    // Independent truth: the impulse response of the effect itself, transformed at each frequency.
    for (double rate : { 44100.0, 48000.0 })
    {
        Graph g(rate);
        eq::QuorvelEq effect;
        effect.sampleRate = static_cast<float>(rate);
        struct Setting { int band; float type, freq, gain, q, on; };
        const Setting settings[] = {
            { 0, 3, 0.2f, 0.5f, 0.6f, 1 },   // low cut, resonant
            { 1, 1, 0.3f, 0.8f, 0.3f, 1 },   // low shelf +9 dB
            { 2, 0, 0.5f, 0.2f, 0.7f, 1 },   // narrow bell -9 dB
            { 3, 5, 0.62f, 0.5f, 0.5f, 1 },  // notch
            { 5, 2, 0.8f, 0.35f, 0.4f, 1 },  // high shelf -4.5 dB
            { 7, 4, 0.97f, 0.5f, 0.4f, 1 },  // high cut near the top
            { 6, 0, 0.7f, 1.0f, 0.5f, 0 },   // off: left out of the sum
        };
        for (const auto& s : settings)
        {
            const float values[5] = { s.type, s.freq, s.gain, s.q, s.on };
            const char* const names[5] = { "type", "freq", "gain", "q", "on" };
            for (int f = 0; f < 5; ++f)
            {
                g.set(s.band, names[f], values[f]);
                // Index f follows the order type, freq, gain, q, on. The effect takes the type as
                // a normalised value, so type t becomes t × 0.2 (types 0..5 map to 0..1), while
                // the graph's fixture takes the plain type.
                effect.setParameterValue(eq::parameterIndex(s.band, f), f == 0 ? values[f] * 0.2f : values[f]);
            }
        }
        const int n = 1 << 16;
        std::vector<double> l(n, 0.0), r(n, 0.0);
        // A unit impulse on both channels, processed in place. Afterwards l holds the left
        // channel's impulse response.
        l[0] = r[0] = 1.0;
        double* channels[2] = { l.data(), r.data() };
        effect.processDoubleBlock(channels, channels, n);

        for (double f : { 25.0, 60.0, 150.0, 440.0, 1000.0, 2600.0, 5000.0, 9000.0, 15000.0, 19000.0 })
        {
            std::complex<double> sum = 0.0;
            // The test frequency in radians per sample.
            const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
            // The discrete Fourier transform of the 65536-sample response at f alone. Its
            // magnitude is the effect's gain at that frequency.
            for (int i = 0; i < n; ++i)
                sum += l[static_cast<size_t>(i)] * std::polar(1.0, -w * i);
            const double measured = 20.0 * std::log10(std::abs(sum));
            // The graph's curve must agree with the measured gain to within 1e-6 dB.
            EXPECT_NEAR(g.graph.responseDbAt(f), measured, 1e-6) << rate << " Hz rate, " << f << " Hz";
        }
    }
}

TEST(EqGraph, SpectrumShowsTheSignalAndFallsSlowly)
{
    std::vector<float> queue;
    size_t readPosition = 0;
    Graph g(48000.0, [&](float* destination, int maximum) {
        const int n = std::min(maximum, static_cast<int>(queue.size() - readPosition));
        std::copy_n(queue.begin() + static_cast<long>(readPosition), n, destination);
        readPosition += static_cast<size_t>(n);
        return n;
    });
    // An empty queue gives the graph nothing to analyse, so it has no spectrum yet.
    g.graph.timerCallback();
    EXPECT_FALSE(g.graph.hasSpectrum());

    // A sine on bin 100 after a backlog of noise: the ring keeps the newest 2048 samples.
    const auto noise = testkit::whiteNoise(5000, 0.9, 3);
    queue.assign(noise.begin(), noise.end());
    for (int i = 0; i < 2048; ++i)
        queue.push_back(static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * i / 2048.0)));
    g.graph.timerCallback();
    ASSERT_TRUE(g.graph.hasSpectrum());
    // One tick reads the whole backlog. Only the last 2048 samples, the pure sine with exactly 100
    // cycles, remain for the analysis.
    EXPECT_EQ(readPosition, queue.size());
    // Amplitude 0.5 through a Hann window (coherent gain 1/2), scaled by 1024: -12.04 dB.
    EXPECT_NEAR(g.graph.spectrumLevelDb(100), 20.0 * std::log10(0.25), 0.01);
    // Bin 300 is far from the sine, and the noise has been pushed out of the ring, so the bin
    // stays below −80 dB.
    EXPECT_LT(g.graph.spectrumLevelDb(300), -80.0f);

    // Silence: every bin falls by 1.5 dB a tick down to the floor.
    queue.insert(queue.end(), 2048, 0.0f);
    const float start = g.graph.spectrumLevelDb(100);
    for (int tick = 1; tick <= 3; ++tick)
    {
        g.graph.timerCallback();
        EXPECT_NEAR(g.graph.spectrumLevelDb(100), start - 1.5f * static_cast<float>(tick), 1e-4f);
    }
    for (int tick = 0; tick < 60; ++tick)
        g.graph.timerCallback();
    // 63 ticks of 1.5 dB take −12 dB far below −90, so the level stops at the −90 dB floor.
    EXPECT_EQ(g.graph.spectrumLevelDb(100), -90.0f);
    // A spectrum at the floor still counts as present.
    EXPECT_TRUE(g.graph.hasSpectrum());
}

TEST(EqGraph, PaintsNothingBelowTenPixelsAndTheCurveAbove)
{
    Graph g;
    g.graph.setBounds(0, 0, 9, 200);
    const auto tiny = testkit::renderComponent(g.graph);
    // A 9 px wide graph draws no pixel at all.
    EXPECT_EQ(testkit::countPixels(tiny, tiny.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; }), 0);

    // A +12 dB bell lifts the curve to the +12 dB line at its centre.
    g.graph.setBounds(0, 0, 860, 345);
    g.set(3, "gain", gainValue(12.0));
    g.set(3, "freq", 0.5f);
    const auto image = testkit::renderComponent(g.graph);
    testkit::saveArtefactPng(image, "eq-graph.png");
    const int x = 430;
    const auto curve = testkit::boundsOfPixels(image, { x, 0, 1, 345 }, testkit::inkOf(quorvel::Palette::accent, 60));
    ASSERT_FALSE(curve.isEmpty());
    // gainToY(12) is 1 + 343 × 6/36 ≈ 58.2. The 2 px stroke puts the top of the curve's ink about
    // 2 px higher, hence the 2.5 px tolerance.
    EXPECT_NEAR(curve.getY(), g.graph.gainToY(12.0) - 2.0f, 2.5f);
}

TEST(EqGraph, CurveFollowsEveryChangeBetweenPaints)
{
    // The drawn curve is kept between paints. After each kind of change the picture must be the
    // one a graph drawing these settings for the first time makes.
    Graph g;
    auto drawsAsFresh = [&] {
        Graph fresh;
        fresh.graph.setBounds(g.graph.getBounds());
        // 40 parameters: five for each of the eight bands, copied in the host's order.
        for (int i = 0; i < 40; ++i)
            fresh.host.getParameters()[i]->setValue(g.host.getParameters()[i]->getValue());
        // Any single pixel that differs counts as a mismatch.
        const auto kept = testkit::renderComponent(g.graph), drawn = testkit::renderComponent(fresh.graph);
        for (int y = 0; y < kept.getHeight(); ++y)
            for (int x = 0; x < kept.getWidth(); ++x)
                if (kept.getPixelAt(x, y) != drawn.getPixelAt(x, y))
                    return false;
        return true;
    };
    // The first render gives the graph a kept curve, which each change below must replace.
    testkit::renderComponent(g.graph);
    g.set(3, "gain", gainValue(12.0));
    EXPECT_TRUE(drawsAsFresh()) << "gain";
    g.set(3, "freq", 0.3f);
    EXPECT_TRUE(drawsAsFresh()) << "frequency";
    g.set(3, "q", 0.9f);
    EXPECT_TRUE(drawsAsFresh()) << "Q";
    g.set(3, "type", 5.0f);
    EXPECT_TRUE(drawsAsFresh()) << "type";
    g.set(0, "on", 1.0f);
    EXPECT_TRUE(drawsAsFresh()) << "switch";
    g.graph.setBounds(0, 0, 600, 200);
    EXPECT_TRUE(drawsAsFresh()) << "size";
}

TEST(EqGraph, RightClickAwayFromHandlesDoesNothing)
{
    Graph g;
    auto& freq = g.record(2, "freq");
    const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
    g.graph.mouseDown(mouseAt(g.graph, { 500.0f, 20.0f }, right));
    g.graph.mouseUp(mouseAt(g.graph, { 500.0f, 20.0f }, right));
    // A plain graph selects band 0 by default, and nothing here changes that.
    EXPECT_EQ(g.graph.getSelectedBand(), 0);
    EXPECT_EQ(g.graph.getDragBand(), -1);
    // No gesture opens and no drag starts.
    EXPECT_EQ(freq.begins(), 0);
}

TEST(EqGraph, EmptyConfigFallsBackAndStillWorks)
{
    testkit::ParameterHost host(QuorvelEqProcessor::createParameterLayout());
    quorvel::EqGraphConfig config;
    config.numBands = 3;  // no functions: no parameters, 1 kHz bells at 0 dB and Q 1, 48 kHz
    quorvel::EqGraphEditor graph(host.state, config);
    graph.setBounds(0, 0, 400, 200);
    const auto s = graph.getBandState(1);
    EXPECT_EQ(s.frequencyHz, 1000.0);
    EXPECT_EQ(s.gainDb, 0.0);
    EXPECT_EQ(s.q, 1.0);
    EXPECT_EQ(s.qNormalised, 0.0);  // a missing parameter reads 0
    EXPECT_FALSE(s.enabled);
    EXPECT_NEAR(graph.responseDbAt(1000.0), 0.0, 1e-9);
    // A band with no parameters falls back to 1 kHz, 0 dB and Q 1.00.
    EXPECT_EQ(graph.readoutText(1), "1.00 kHz  +0.0 dB  Q 1.00");

    const auto at = graph.handlePosition(1);
    EXPECT_EQ(graph.hitTestBand(at), 0);  // three handles on one spot: the lowest band
    // A drag, a double-click, menu results and a tick all run with no parameters to write to.
    // Afterwards there is still no spectrum, and painting still draws.
    graph.mouseDown(mouseAt(graph, at));
    graph.mouseDrag(mouseAt(graph, at.translated(50.0f, 20.0f), at));
    graph.mouseUp(mouseAt(graph, at.translated(50.0f, 20.0f), at));
    graph.mouseDoubleClick(mouseAt(graph, at));
    graph.handleBandMenuResult(0, 2);
    graph.handleBandMenuResult(0, quorvel::EqGraphEditor::resetItemId);
    graph.timerCallback();
    EXPECT_FALSE(graph.hasSpectrum());
    const auto image = testkit::renderComponent(graph);
    // More than 1000 visible pixels show that the plot is still drawn.
    EXPECT_GT(testkit::countPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; }), 1000);

    juce::StringArray typeTexts;
    const auto menu = graph.buildBandMenu(0);
    // The second argument makes the iterator also walk the type submenu.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        typeTexts.add(it.getItem().text);
    // With no type names configured, the type items carry the numbers 0..5.
    EXPECT_TRUE(typeTexts.contains("0") && typeTexts.contains("5"));  // types by number

    quorvel::EqGraphConfig none;
    // A negative band count leaves the graph with no bands.
    none.numBands = -4;
    quorvel::EqGraphEditor empty(host.state, none);
    empty.setSelectedBand(3);
    // With no bands, the selection stays 0 and no point hits a handle.
    EXPECT_EQ(empty.getSelectedBand(), 0);
    EXPECT_EQ(empty.hitTestBand({ 10.0f, 10.0f }), -1);
}
