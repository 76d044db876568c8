/*
 * Draws and edits an equaliser's bands as a graph. Band parameters are read through the callbacks
 * and indexes of the config, each band is designed as a biquad, and their summed magnitude is
 * drawn as a curve over a log-frequency grid, with a decaying analyser spectrum behind it fed by
 * samples pulled on a 30 Hz timer. Mouse drags, the wheel, double-clicks and a per-band menu write
 * the parameters inside host change gestures. Keys of band state, size, scale and mouse state
 * decide when cached curves and pictures are rebuilt.
 */
#include "EqGraphEditor.h"

#include "BiquadDesign.h"
#include "KitLook.h"
#include "QuorvelEq.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quorvel
{
namespace
{
// 2^11 = 2048 samples per transform and 1024 bins; at 48 kHz a bin is 48000 / 2048 = 23.4375 Hz
// wide.
constexpr int transformOrder = 11;
constexpr int transformSize = 1 << transformOrder;  // 2048
constexpr int numBins = transformSize / 2;
// Both in dB: the spectrum never shows below −90, and at 30 ticks a second a peak falls 1.5 × 30 =
// 45 dB per second.
constexpr float spectrumFloorDb = -90.0f;
constexpr float spectrumFallDbPerTick = 1.5f;
// Handles are drawn 11 px across; a press or hover within 12 px of a handle's centre picks it.
constexpr float handleRadius = 5.5f;
constexpr float hitRadius = 12.0f;
constexpr double fallbackSampleRate = 48000.0;
// The plot spans +18 dB at the top to −18 dB at the bottom. The corner radius is shared by the
// fill, the clip, the border and the picture corners.
constexpr double displayRangeDb = 18.0;
constexpr float cornerSize = 6.0f;

// A callback that is empty, or that returns zero, a negative value or NaN, gives 48 kHz, so the
// frequency-to-phase divisions never see zero.
double positiveRateOr48k(const std::function<double()>& sampleRate)
{
    const double fs = sampleRate ? sampleRate() : 0.0;
    return fs > 0.0 ? fs : fallbackSampleRate;
}

// The normalised value whose mapped value is `target`, by bisection (the mappings are monotonic
// but need not have a closed-form inverse). A target out of range converges on the nearer end.
double invertMapping(const std::function<double(double)>& mapping, double target)
{
    // Without a mapping, the normalised value is the target itself, clamped to 0..1.
    if (! mapping)
        return juce::jlimit(0.0, 1.0, target);
    // The direction is taken from the two ends, so a falling mapping is inverted as well.
    const bool increasing = mapping(1.0) >= mapping(0.0);
    double lo = 0.0, hi = 1.0;
    // 24 halvings leave an interval of 2^-24, about 6e-8 of the range.
    for (int i = 0; i < 24; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        const double y = mapping(mid);
        // This keeps the target between mapping(lo) and mapping(hi): on a rising mapping, a value
        // below the target moves lo up; otherwise hi comes down.
        if (increasing ? target > y : y > target)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

// "100 Hz", "2.50 kHz", "12.5 kHz".
juce::String frequencyText(double f)
{
    // Two decimals below 10 kHz and one decimal above it; below 1 kHz the value is rounded to
    // whole hertz, so 999.6 Hz reads "1000 Hz".
    if (f >= 1000.0)
        return juce::String(f / 1000.0, f < 10000.0 ? 2 : 1) + " kHz";
    return juce::String(juce::roundToInt(f)) + " Hz";
}

// The value is clamped to 0..1 and a missing parameter is ignored. No gesture is opened here, so
// callers bracket the call with one.
void setNotifying(juce::RangedAudioParameter* p, double normalised)
{
    if (p != nullptr)
        p->setValueNotifyingHost(static_cast<float>(juce::jlimit(0.0, 1.0, normalised)));
}

// An opaque ARGB picture as RGB, whose rows are then copied into an RGB frame as they are.
void copyAsRgb(const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData source(from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData destination(to, juce::Image::BitmapData::writeOnly);
    // The size read once: the image's accessors are calls the loops could not hoist.
    const int width = from.getWidth(), height = from.getHeight();
    for (int y = 0; y < height; ++y)
    {
        const auto* a = reinterpret_cast<const juce::PixelARGB*>(source.getLinePointer(y));
        auto* o = reinterpret_cast<juce::PixelRGB*>(destination.getLinePointer(y));
        for (int x = 0; x < width; ++x)
            o[x].set(a[x]);
    }
}

// A single discrete change (a click, a menu choice or a wheel step) made as one complete gesture,
// so the host records it as one edit.
void oneGesture(juce::RangedAudioParameter* p, double normalised)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    setNotifying(p, normalised);
    p->endChangeGesture();
}
} // namespace

EqGraphEditor::EqGraphEditor(juce::AudioProcessorValueTreeState& s, EqGraphConfig c)
    : state(s), config(std::move(c))
{
    // A negative count becomes zero before the cast to size_t, where it would otherwise wrap to a
    // huge size.
    config.numBands = std::max(config.numBands, 0);
    const auto count = static_cast<size_t>(config.numBands);
    bandParameters.resize(count);
    // Without an id function, every band's parameters stay null and getBandState reads them as 0.
    if (config.parameterId)
    {
        for (int b = 0; b < config.numBands; ++b)
        {
            auto& p = bandParameters[static_cast<size_t>(b)];
            // getParameter gives null for an unknown id; every later use checks for null.
            p.type = state.getParameter(config.parameterId(b, "type"));
            p.freq = state.getParameter(config.parameterId(b, "freq"));
            p.gain = state.getParameter(config.parameterId(b, "gain"));
            p.q = state.getParameter(config.parameterId(b, "q"));
            p.on = state.getParameter(config.parameterId(b, "on"));
        }
    }
    // One biquad and one enabled flag per band, indexed like bandParameters.
    coefficients.assign(count, Biquad {});
    bandEnabled.assign(count, 0);
    analyserRing.assign(transformSize, 0.0f);
    readBuffer.assign(transformSize, 0.0f);
    // Twice the transform size, because the frequency-only transform works in place and also uses
    // the upper half.
    fftBuffer.assign(2 * transformSize, 0.0f);
    // The spectrum starts at the floor, so the first frame rises from the bottom.
    spectrumDb.assign(numBins, spectrumFloorDb);
    spectrumPoints.reserve(numBins);
    binX.reserve(numBins);

    setWantsKeyboardFocus(false);
    // Each tick pulls analyser samples and notices automated bands; see timerCallback.
    startTimerHz(30);
}

EqGraphEditor::~EqGraphEditor()
{
    // Stopped first, so no tick runs while the component is torn down.
    stopTimer();
    // Closed in the middle of a drag: the host must still see the gestures end.
    if (dragBand >= 0)
        setDragGestures(dragBand, false);
}

//==============================================================================
juce::Rectangle<float> EqGraphEditor::plotArea() const
{
    // A 1 px margin on each side for the border; the width and height never go below zero.
    const auto b = getLocalBounds();
    return { static_cast<float>(b.getX() + 1), static_cast<float>(b.getY() + 1),
             static_cast<float>(std::max(b.getWidth() - 2, 0)), static_cast<float>(std::max(b.getHeight() - 2, 0)) };
}

float EqGraphEditor::frequencyToX(double frequencyHz) const
{
    const auto p = plotArea();
    const double f = juce::jlimit(20.0, 20000.0, frequencyHz);
    // Example: 632 Hz is 20 × √1000, so it lands at half the width. Inputs outside 20 Hz..20 kHz
    // sit on the edges.
    return p.getX() + static_cast<float>(std::log(f / 20.0) / std::log(1000.0)) * p.getWidth();
}

float EqGraphEditor::gainToY(double gainDb) const
{
    const auto p = plotArea();
    const double g = juce::jlimit(-displayRangeDb, displayRangeDb, gainDb);
    // Example: +6 dB lies (18 − 6) / 36 = 1/3 of the way down, and 0 dB sits at the middle.
    return p.getY() + static_cast<float>((displayRangeDb - g) / (2.0 * displayRangeDb)) * p.getHeight();
}

bool EqGraphEditor::hasGain(int type) const
{
    // Only bell and shelf bands have gain: the other types' handles sit on the 0 dB line, and
    // dragging them moves only their frequency.
    return type == config.bellType || type == config.lowShelfType || type == config.highShelfType;
}

EqGraphEditor::GraphBandState EqGraphEditor::getBandState(int band) const
{
    GraphBandState s;
    // An out-of-range band gives the default-constructed state.
    if (band < 0 || band >= config.numBands)
        return s;
    const auto& p = bandParameters[static_cast<size_t>(band)];
    auto value = [](const juce::RangedAudioParameter* parameter) -> double {
        if (parameter == nullptr)
            return 0.0;
        float v = parameter->getValue();
        // A host can send anything; the picture shows the default rather than nonsense.
        if (! std::isfinite(v))
            v = parameter->getDefaultValue();
        return parameter->convertFrom0to1(v);
    };
    // The type is rounded to the nearest index, and the band is on at 0.5 or above. Missing
    // mappings fall back to 1 kHz, 0 dB and Q 1.
    s.type = juce::roundToInt(value(p.type));
    s.enabled = value(p.on) >= 0.5;
    s.qNormalised = value(p.q);
    s.frequencyHz = config.frequencyFromNormalised ? config.frequencyFromNormalised(value(p.freq)) : 1000.0;
    s.gainDb = config.gainFromNormalised ? config.gainFromNormalised(value(p.gain)) : 0.0;
    s.q = config.qFromNormalised ? config.qFromNormalised(s.qNormalised) : 1.0;
    return s;
}

juce::Point<float> EqGraphEditor::handlePosition(int band) const
{
    const auto s = getBandState(band);
    // Types without gain are placed on the 0 dB line.
    return { frequencyToX(s.frequencyHz), gainToY(hasGain(s.type) ? s.gainDb : 0.0) };
}

int EqGraphEditor::hitTestBand(juce::Point<float> position) const
{
    int best = -1;
    // The nearest handle strictly closer than 12 px wins, and at equal distance the lower band
    // keeps it; the result is −1 when no handle is close enough.
    float bestDistance = hitRadius;
    for (int b = 0; b < config.numBands; ++b)
    {
        const float d = position.getDistanceFrom(handlePosition(b));
        if (d < bestDistance)
        {
            best = b;
            bestDistance = d;
        }
    }
    return best;
}

void EqGraphEditor::setSelectedBand(int band)
{
    // Clamped to 0..numBands−1, or 0 with no bands. The repaint and the callback happen only on an
    // actual change.
    const int b = band < 0 ? 0 : std::min(band, std::max(config.numBands - 1, 0));
    if (b == selectedBand)
        return;
    selectedBand = b;
    repaint();
    if (onBandSelected)
        onBandSelected(b);
}

//==============================================================================
void EqGraphEditor::updateCoefficients()
{
    namespace eq = fx::QuorvelEq;
    // The rate used here is kept for summedResponseDb and for the curve's cached frequencies, so
    // both use the same rate as the coefficients.
    const double fs = positiveRateOr48k(config.sampleRate);
    cachedSampleRate = fs;
    for (int b = 0; b < config.numBands; ++b)
    {
        // Every band is redesigned from its current parameters, enabled or not; the flag decides
        // only whether the band is summed.
        const auto s = getBandState(b);
        bandEnabled[static_cast<size_t>(b)] = s.enabled ? 1 : 0;
        // The config names the type indexes; the effect's design is the one that shapes the audio.
        int design = -1;
        if (s.type == config.bellType)
            design = eq::bellType;
        else if (s.type == config.lowShelfType)
            design = eq::lowShelfType;
        else if (s.type == config.highShelfType)
            design = eq::highShelfType;
        else if (s.type == config.lowCutType)
            design = eq::lowCutType;
        else if (s.type == config.highCutType)
            design = eq::highCutType;
        else if (s.type == config.notchType)
            design = eq::notchType;
        eq::designBand(coefficients[static_cast<size_t>(b)], design, s.frequencyHz, s.gainDb, s.q, fs);
    }
}

double EqGraphEditor::bandResponseDb(size_t band, std::complex<double> inverseZ) const
{
    // The 1e-12 keeps log10 away from zero: a magnitude of 0 reads as −240 dB instead of minus
    // infinity.
    return 20.0 * std::log10(fx::cookbook::magnitudeAt(coefficients[band], inverseZ) + 1e-12);
}

double EqGraphEditor::summedResponseDb(double frequencyHz) const
{
    // z^-1 = e^(−jω) with ω = 2πf / fs; 12 kHz at 48 kHz gives ω = π/2 and z^-1 = −j. Adding the
    // dB values multiplies the cascaded bands' magnitudes.
    const auto inverseZ = std::polar(1.0, -juce::MathConstants<double>::twoPi * frequencyHz / cachedSampleRate);
    double sum = 0.0;
    for (size_t b = 0; b < coefficients.size(); ++b)
        if (bandEnabled[b] != 0)
            sum += bandResponseDb(b, inverseZ);
    return sum;
}

void EqGraphEditor::updateCurveResponses(int numPoints)
{
    // Each band's response at the curve's frequencies, kept per band: a host automating one band
    // changes one of them from frame to frame, and the others need not be evaluated again.
    const auto points = static_cast<size_t>(numPoints);
    // New frequencies are computed when the point count or the rate changes. Clearing the records
    // then forces every band to be evaluated again.
    if (curveInverseZ.size() != points || curveRate != cachedSampleRate)
    {
        curveInverseZ.resize(points);
        for (size_t i = 0; i < points; ++i)
        {
            // Point i of n lies at 20 × 1000^(i/(n−1)), from 20 Hz to 20 kHz. drawResponse always
            // asks for at least two points, so n − 1 is never zero.
            const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / static_cast<double>(numPoints - 1));
            curveInverseZ[i] = std::polar(1.0, -juce::MathConstants<double>::twoPi * f / cachedSampleRate);
        }
        curveRate = cachedSampleRate;
        curveBandCoefficients.clear();
    }
    curveBandCoefficients.resize(coefficients.size());
    curveBandDb.resize(coefficients.size());
    for (size_t b = 0; b < coefficients.size(); ++b)
    {
        const auto& c = coefficients[b];
        const std::array<double, 5> now { c.b0, c.b1, c.b2, c.a1, c.a2 };
        auto& db = curveBandDb[b];
        // A band is skipped when its five coefficients equal those it was last evaluated with.
        if (db.size() == points && curveBandCoefficients[b] == now)
            continue;
        db.resize(points);
        for (size_t i = 0; i < points; ++i)
            db[i] = bandResponseDb(b, curveInverseZ[i]);
        curveBandCoefficients[b] = now;
    }
}

double EqGraphEditor::responseDbAt(double frequencyHz)
{
    // Redesigns the bands from the parameters first, so it answers for the current state without
    // needing a paint.
    updateCoefficients();
    return summedResponseDb(frequencyHz);
}

juce::String EqGraphEditor::readoutText(int band) const
{
    const auto s = getBandState(band);
    // Example: "2.50 kHz  +3.0 dB  Q 0.71". For negative gain the sign comes from the number
    // itself, and types without gain leave out the dB part.
    juce::String text = frequencyText(s.frequencyHz);
    if (hasGain(s.type))
        text << (s.gainDb >= 0.0 ? "  +" : "  ") << juce::String(s.gainDb, 1) << " dB";
    text << "  Q " << juce::String(s.q, 2);
    return text;
}

//==============================================================================
void EqGraphEditor::setDragGestures(int band, bool begin)
{
    const auto& p = bandParameters[static_cast<size_t>(band)];
    // Only the three values a drag or ctrl-drag can change are opened and closed together; type
    // and on each get their own single gesture.
    for (auto* parameter : { p.freq, p.gain, p.q })
        if (parameter != nullptr)
        {
            if (begin)
                parameter->beginChangeGesture();
            else
                parameter->endChangeGesture();
        }
}

void EqGraphEditor::mouseMove(const juce::MouseEvent& e)
{
    const int h = hitTestBand(e.position);
    // Repaints only when the hovered handle changes, not on every move.
    if (h != hoverBand)
    {
        hoverBand = h;
        repaint();
    }
}

void EqGraphEditor::mouseExit(const juce::MouseEvent&)
{
    if (hoverBand != -1)
    {
        hoverBand = -1;
        repaint();
    }
}

void EqGraphEditor::mouseDown(const juce::MouseEvent& e)
{
    const int i = hitTestBand(e.position);
    // A popup-menu click on a handle selects it and opens its menu; it starts no drag.
    if (e.mods.isPopupMenu())
    {
        if (i >= 0)
        {
            setSelectedBand(i);
            showBandMenu(i);
        }
        return;
    }
    if (i < 0)
        return;
    // A second button pressed during a drag must not open the gestures twice.
    if (dragBand >= 0)
        setDragGestures(dragBand, false);
    setSelectedBand(i);
    dragBand = i;
    // The Q at the press is the base that a ctrl-drag offsets from.
    dragStartQ = getBandState(i).qNormalised;
    setDragGestures(i, true);
}

void EqGraphEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    const auto& p = bandParameters[static_cast<size_t>(dragBand)];
    if (e.mods.isCtrlDown())
    {
        // Up raises Q; 200 px cover the whole range.
        const int dy = e.getDistanceFromDragStartY();
        // Example: from Q 0.5, dragging 50 px up (dy = −50) gives 0.75; setNotifying clamps the
        // result to 0..1.
        setNotifying(p.q, dragStartQ - dy / 200.0);
    }
    else
    {
        const auto plot = plotArea();
        // x becomes a fraction of the plot width, the fraction becomes a log frequency (t = 0.5
        // gives 632 Hz), and that frequency is inverted through the config's mapping. A zero-width
        // plot gives 20 Hz.
        const double t = plot.getWidth() > 0.0f
                             ? juce::jlimit(0.0, 1.0, static_cast<double>((e.position.x - plot.getX()) / plot.getWidth()))
                             : 0.0;
        setNotifying(p.freq, invertMapping(config.frequencyFromNormalised, 20.0 * std::pow(1000.0, t)));
        if (hasGain(getBandState(dragBand).type))
        {
            // y becomes gain as 18 − 36m: the top gives +18 dB, the middle 0 and the bottom −18. A
            // zero-height plot gives 0 dB.
            const double m = plot.getHeight() > 0.0f
                                 ? juce::jlimit(0.0, 1.0,
                                                static_cast<double>((e.position.y - plot.getY()) / plot.getHeight()))
                                 : 0.5;
            setNotifying(p.gain, invertMapping(config.gainFromNormalised, displayRangeDb - 2.0 * displayRangeDb * m));
        }
    }
    repaint();
}

void EqGraphEditor::mouseUp(const juce::MouseEvent&)
{
    if (dragBand < 0)
        return;
    // Closes the three gestures that the press opened.
    setDragGestures(dragBand, false);
    dragBand = -1;
    repaint();
}

void EqGraphEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int i = hitTestBand(e.position);
    if (i >= 0)
        toggleBandOn(i);
}

void EqGraphEditor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int i = hitTestBand(e.position);
    if (i < 0)
        return;
    auto* q = bandParameters[static_cast<size_t>(i)].q;
    if (q == nullptr)
        return;
    // One unit of wheel delta moves a quarter of the normalised range; setNotifying clamps the
    // sum.
    const double v = q->getValue() + 0.25 * wheel.deltaY;
    // The dragged band's gesture is already open.
    if (i == dragBand)
        setNotifying(q, v);
    else
        oneGesture(q, v);
    repaint();
}

void EqGraphEditor::toggleBandOn(int band)
{
    if (band < 0 || band >= config.numBands)
        return;
    // Reads the raw 0..1 value: at 0.5 or above it goes to 0, otherwise to 1.
    if (auto* on = bandParameters[static_cast<size_t>(band)].on)
        oneGesture(on, on->getValue() >= 0.5f ? 0.0 : 1.0);
    repaint();
}

juce::PopupMenu EqGraphEditor::buildBandMenu(int band) const
{
    const auto s = getBandState(band);
    juce::PopupMenu types;
    // Item ids start at 1 because a popup menu reports 0 when nothing is chosen; the tick marks
    // the current type.
    for (int t = 0; t < config.numTypes; ++t)
        types.addItem(t + 1, config.typeName ? config.typeName(t) : juce::String(t), true, t == s.type);

    juce::PopupMenu menu;
    menu.addSectionHeader("Band " + juce::String(band + 1));
    menu.addSubMenu("Type", types, true);
    menu.addSeparator();
    menu.addItem(toggleItemId, s.enabled ? "Disable band" : "Enable band");
    menu.addItem(resetItemId, "Reset band");
    return menu;
}

void EqGraphEditor::showBandMenu(int band)
{
    juce::Component::SafePointer<EqGraphEditor> safe(this);
    buildBandMenu(band).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [safe, band](int result) {
        // The menu can outlive the graph (the editor closed while it was open).
        if (auto* graph = safe.getComponent())
            graph->handleBandMenuResult(band, result);
    });
}

void EqGraphEditor::handleBandMenuResult(int band, int result)
{
    const bool inRange = band >= 0 && band < config.numBands;
    // Type items hold the ids 1..numTypes and are checked first.
    if (result >= 1 && result <= config.numTypes)
    {
        if (inRange && config.numTypes >= 2)
        {
            // Item r maps to the normalised value (r − 1) / (numTypes − 1): with six types, item 3
            // gives 0.4. At least two types are needed for the division.
            oneGesture(bandParameters[static_cast<size_t>(band)].type,
                       static_cast<double>(result - 1) / (config.numTypes - 1));
            repaint();
        }
    }
    else if (result == toggleItemId)
        toggleBandOn(band);
    else if (result == resetItemId && inRange)
    {
        const auto& p = bandParameters[static_cast<size_t>(band)];
        // Reset puts all five parameters back to their defaults, each as its own gesture.
        for (auto* parameter : { p.type, p.freq, p.gain, p.q, p.on })
            if (parameter != nullptr)
                oneGesture(parameter, parameter->getDefaultValue());
        repaint();
    }
}

//==============================================================================
void EqGraphEditor::timerCallback()
{
    bool spectrumChanged = false;
    if (config.readSamples)
    {
        // Drain a backlog in reads of one transform length; the ring keeps the newest samples.
        for (;;)
        {
            // At most one transform length per read. A full read may mean more is waiting, so the
            // loop reads again; a short or empty read ends it.
            const int n = std::min(config.readSamples(readBuffer.data(), transformSize), transformSize);
            if (n <= 0)
                break;
            for (int i = 0; i < n; ++i)
            {
                // The ring overwrites its oldest sample, so after a long backlog it holds the
                // newest 2048.
                analyserRing[static_cast<size_t>(ringWritePosition)] = readBuffer[static_cast<size_t>(i)];
                ringWritePosition = (ringWritePosition + 1) % transformSize;
            }
            // The first data ever read counts as a change, even if every level stays at the floor.
            spectrumChanged = spectrumChanged || ! hasAnalyserData;
            hasAnalyserData = true;
            if (n < transformSize)
                break;
        }

        if (hasAnalyserData)
        {
            // Unrolled oldest first, since the write position points at the oldest sample.
            for (int k = 0; k < transformSize; ++k)
                fftBuffer[static_cast<size_t>(k)] = analyserRing[static_cast<size_t>((ringWritePosition + k) % transformSize)];
            // The upper half is cleared, the window is applied to the lower half, and the first
            // 1024 entries then hold the magnitudes read below.
            std::fill(fftBuffer.begin() + transformSize, fftBuffer.end(), 0.0f);
            window.multiplyWithWindowingTable(fftBuffer.data(), transformSize);
            fft.performFrequencyOnlyForwardTransform(fftBuffer.data());
            for (int k = 0; k < numBins; ++k)
            {
                // Example: a bin magnitude of 1024 reads 0 dB and 1.024 reads −60 dB; zero or tiny
                // magnitudes stop at −90.
                const float m = fftBuffer[static_cast<size_t>(k)] / static_cast<float>(numBins);
                const float level = m > 0.0f ? std::max(20.0f * std::log10(m), spectrumFloorDb) : spectrumFloorDb;
                auto& shown = spectrumDb[static_cast<size_t>(k)];
                // Peaks fall slowly so the eye can follow them.
                const float next = std::max(shown - spectrumFallDbPerTick, level);
                // Example: shown −30 with a new level of −50 gives −31.5, while a new −20 replaces
                // it at once.
                spectrumChanged = spectrumChanged || next != shown;
                shown = next;
            }
        }
    }
    repaintWhatChanged(spectrumChanged);
}

void EqGraphEditor::repaintWhatChanged(bool spectrumChanged)
{
    // 30 times a second only the spectrum moves, unless the host automates a band or changes the
    // rate: those show in the curve, the handles and the read-out, so they repaint the whole graph.
    const auto plot = plotArea();
    // The key is built with the scale of the last paint, so it matches drawnResponseKey unless a
    // band, the rate or the plot has changed since the curve was drawn.
    makeResponseKey(tickKey, plot, drawnScale);
    // Kept for paint, which then skips the kept pictures for that frame.
    bandsMovedAtLastTick = tickKey != drawnResponseKey;
    if (bandsMovedAtLastTick)
    {
        lastTickRepaintArea = getLocalBounds();
        // spectrumTop is refreshed here, so the next partial repaint starts from the spectrum now
        // shown.
        spectrumTop = plot.getBottom();
        if (hasAnalyserData)
        {
            computeSpectrumPoints(plot);
            for (const auto& point : spectrumPoints)
                spectrumTop = std::min(spectrumTop, point.y);
        }
        repaint();
        return;
    }
    lastTickRepaintArea = {};
    if (! spectrumChanged)
        return;

    // The spectrum lies between its highest point and the plot's bottom: the rows the old and the
    // new one cover, with a pixel of anti-aliasing each side.
    computeSpectrumPoints(plot);
    float top = plot.getBottom();
    for (const auto& point : spectrumPoints)
        top = std::min(top, point.y);
    // The higher of the old and new tops sets the area: a spectrum falling from y 40.3 to 55
    // repaints from row 38 down to two rows below the plot.
    const float from = std::min(top, spectrumTop);
    spectrumTop = top;
    const int y0 = static_cast<int>(std::floor(from)) - 2;
    const int y1 = static_cast<int>(std::ceil(plot.getBottom())) + 2;
    lastTickRepaintArea = getLocalBounds().getIntersection({ 0, y0, getWidth(), y1 - y0 });
    repaint(lastTickRepaintArea);
}

//==============================================================================
void EqGraphEditor::paint(juce::Graphics& g)
{
    const auto plot = plotArea();
    const float scale = physicalPixelScale(g);
    // Whole scales from 1 to 8 count as pixel-aligned; any other scale, such as 1.5, draws the
    // layers directly.
    const bool pixelAligned = scale >= 1.0f && scale <= 8.0f && scale == std::round(scale);
    const auto p = plot.toNearestInt();
    // Corner squares are never larger than half the plot: a 10 px tall plot gets 5 px corners, so
    // the trimmed rectangles never go negative.
    const int c = juce::jmin(static_cast<int>(cornerSize), p.getWidth() / 2, p.getHeight() / 2);
    // A cross of two rectangles, which is the plot without its four corner squares.
    juce::RectangleList<int> inside(p.withTrimmedLeft(c).withTrimmedRight(c));
    inside.add(p.withTrimmedTop(c).withTrimmedBottom(c));
    const bool small = plot.getWidth() < 8.0f || plot.getHeight() < 8.0f;

    if (paintBackdrop)
    {
        // What lies beneath, only where the plot does not cover it with its opaque fill: at a
        // whole number of physical pixels per point the plot's edges fall on pixel edges, and all
        // of it but the four corner squares is opaque.
        juce::RectangleList<int> around(getLocalBounds());
        if (pixelAligned && ! small)
            around.subtract(inside);
        // One thin piece at a time: drawn through the whole ring at once, the backdrop's picture
        // would be clipped row by row against the ring's hole.
        for (const auto& piece : around)
        {
            juce::Graphics::ScopedSaveState saved(g);
            if (g.reduceClipRegion(piece))
                paintBackdrop(g);
        }
    }
    // A plot under 8 px in either direction shows only the backdrop, which was then painted whole
    // above.
    if (small)
        return;

    // The kept pictures pay once a band, the size or what the mouse shows settles; while a band
    // moves (dragged, or automated from tick to tick) every frame would make them anew, at more
    // than painting the layers directly costs.
    if (pixelAligned && (picturesAreCurrent(plot, scale) || (dragBand < 0 && ! bandsMovedAtLastTick)))
        paintFromPictures(g, plot, scale, false);
    else if (pixelAligned)
    {
        // The band-free layers from their own pictures, the rest as paintLayers draws it.
        paintFromPictures(g, plot, scale, true);
        {
            // Curve and handles are clipped to the rounded plot, as in paintLayers; the read-out
            // and border go on top, outside the clip.
            juce::Graphics::ScopedSaveState saved(g);
            juce::Path clip;
            clip.addRoundedRectangle(plot, cornerSize);
            g.reduceClipRegion(clip);
            drawResponse(g, plot);
            drawHandles(g);
        }
        drawReadoutAndBorder(g, plot);
    }
    else
        paintLayers(g, plot, SpectrumLayer::outline);
}

// The direct path: background, then the spectrum as an outline fill or a full gradient (any other
// value draws none), then grid, curve and handles inside the rounded clip, with read-out and
// border over everything.
void EqGraphEditor::paintLayers(juce::Graphics& g, juce::Rectangle<float> plot, SpectrumLayer spectrum)
{
    g.setColour(Palette::background);
    g.fillRoundedRectangle(plot, cornerSize);
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path clip;
        clip.addRoundedRectangle(plot, cornerSize);
        g.reduceClipRegion(clip);
        if (spectrum == SpectrumLayer::outline)
        {
            buildSpectrumPath(plot);
            drawAnalyser(g, plot);
        }
        else if (spectrum == SpectrumLayer::full)
        {
            g.setGradientFill(spectrumGradient(plot));
            g.fillRect(plot);
        }
        drawGrid(g, plot);
        drawResponse(g, plot);
        drawHandles(g);
    }
    drawReadoutAndBorder(g, plot);
}

void EqGraphEditor::makePictureKey(std::vector<double>& key, juce::Rectangle<float> plot, float scale) const
{
    makeResponseKey(key, plot, scale);
    // The band pictures also depend on selection, hover, drag and the component's size, so these
    // values join the response key.
    key.insert(key.end(), { static_cast<double>(selectedBand), static_cast<double>(hoverBand),
                            static_cast<double>(dragBand), static_cast<double>(getWidth()),
                            static_cast<double>(getHeight()) });
}

bool EqGraphEditor::picturesAreCurrent(juce::Rectangle<float> plot, float scale)
{
    makePictureKey(paintKey, plot, scale);
    // Also false until the frame buffer has the physical size: 300 × 200 points at scale 2 need
    // 600 × 400 pixels.
    return paintKey == pictureKey && opaqueFrame.getWidth() == juce::roundToInt(static_cast<float>(getWidth()) * scale)
           && opaqueFrame.getHeight() == juce::roundToInt(static_cast<float>(getHeight()) * scale);
}

void EqGraphEditor::updateBasePictures(juce::Rectangle<float> plot, float scale)
{
    const int width = juce::roundToInt(static_cast<float>(getWidth()) * scale);
    const int height = juce::roundToInt(static_cast<float>(getHeight()) * scale);
    // The band-free pictures depend only on the plot, the scale and the physical size.
    baseKey.assign({ plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight(), static_cast<double>(scale),
                     static_cast<double>(width), static_cast<double>(height) });
    if (baseKey == basePictureKey && basePictures.withoutSpectrum.getWidth() == width
        && basePictures.withoutSpectrum.getHeight() == height)
        return;

    // The gradient gives one colour per row; the exact colour the renderer uses for each, and
    // what it makes of the plot's background under it.
    juce::Image column(juce::Image::ARGB, 1, height, true);
    {
        // A width of 1/scale points is one physical pixel, so each row of the column holds one
        // gradient colour.
        juce::Graphics cg(column);
        cg.addTransform(juce::AffineTransform::scale(scale));
        cg.setGradientFill(spectrumGradient(plot));
        cg.fillRect(juce::Rectangle<float>(0.0f, 0.0f, 1.0f / scale, static_cast<float>(getHeight())));
    }
    {
        const juce::Image::BitmapData columnPixels(column, juce::Image::BitmapData::readOnly);
        const auto background = Palette::background.getPixelARGB();
        gradientRows.resize(static_cast<size_t>(height));
        backgroundUnder.resize(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
        {
            const auto colour = *reinterpret_cast<const juce::PixelARGB*>(columnPixels.getPixelPointer(0, y));
            gradientRows[static_cast<size_t>(y)] = colour;
            auto under = background;
            // The opaque pixel that the renderer makes of that row's gradient over the background.
            under.blend(colour);
            backgroundUnder[static_cast<size_t>(y)] = under;
        }
    }

    if (opaqueFrame.getWidth() != width || opaqueFrame.getHeight() != height)
        opaqueFrame = juce::Image(juce::Image::RGB, width, height, false);
    paintPictures(basePictures, plot, scale, false);
    basePictureKey = baseKey;
}

void EqGraphEditor::updatePictures(juce::Rectangle<float> plot, float scale)
{
    // The row colours come with the band-free pictures, which the frame also needs current.
    updateBasePictures(plot, scale);
    if (picturesAreCurrent(plot, scale))
        return;
    // The key that picturesAreCurrent has just built is stored only after the band pictures are
    // painted.
    auto key = paintKey;
    paintPictures(bandPictures, plot, scale, true);
    pictureKey = std::move(key);
}

void EqGraphEditor::paintPictures(Pictures& pictures, juce::Rectangle<float> plot, float scale, bool bandLayers)
{
    const int width = juce::roundToInt(static_cast<float>(getWidth()) * scale);
    const int height = juce::roundToInt(static_cast<float>(getHeight()) * scale);
    // Each picture is reallocated only when the physical size changes; its contents are repainted
    // every time.
    for (auto [image, format] : { std::pair { &pictures.withoutSpectrum, juce::Image::ARGB },
                                  { &pictures.underSpectrum, juce::Image::ARGB },
                                  { &pictures.withoutSpectrumRgb, juce::Image::RGB },
                                  { &pictures.underSpectrumRgb, juce::Image::RGB } })
        if (image->getWidth() != width || image->getHeight() != height)
            *image = juce::Image(format, width, height, false);
    paintPicture(pictures.withoutSpectrum, plot, scale, false, bandLayers);
    paintPicture(pictures.underSpectrum, plot, scale, true, bandLayers);
    // The RGB copies are the source of the opaque runs in composeFromPictures.
    copyAsRgb(pictures.withoutSpectrum, pictures.withoutSpectrumRgb);
    copyAsRgb(pictures.underSpectrum, pictures.underSpectrumRgb);
}

void EqGraphEditor::paintPicture(juce::Image& image, juce::Rectangle<float> plot, float scale, bool spectrumFill,
                                 bool bandLayers)
{
    // What paintLayers draws, at a whole number of physical pixels per point, where the plot's
    // edges fall on pixel edges: all but its four corner squares is opaque background (with the
    // spectrum's colour blended over it, row by row, as the renderer blends it), written
    // directly instead of filled through the rounded clip; the corners are filled through the
    // rounded outline. The layers over it are drawn as paintLayers draws them.
    const auto p = plot.toNearestInt();
    const int c = juce::jmin(static_cast<int>(cornerSize), p.getWidth() / 2, p.getHeight() / 2);
    juce::RectangleList<int> inside(p.withTrimmedLeft(c).withTrimmedRight(c));
    inside.add(p.withTrimmedTop(c).withTrimmedBottom(c));
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        // Cleared to transparent, so everything outside the plot, and the corner pixels outside
        // the rounded edge, stays see-through.
        for (int y = 0; y < image.getHeight(); ++y)
            std::fill_n(reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y)), image.getWidth(), juce::PixelARGB());
        const auto background = Palette::background.getPixelARGB();
        for (const auto& part : inside)
        {
            // This works because pictures are made only at whole scales: at scale 2 the part (10,
            // 10, 100, 50) covers physical (20, 20, 200, 100). The row colour is looked up by
            // physical row.
            const auto physical = part * static_cast<int>(scale);
            for (int y = physical.getY(); y < physical.getBottom(); ++y)
                std::fill_n(reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(physical.getX(), y)),
                            physical.getWidth(), spectrumFill ? backgroundUnder[static_cast<size_t>(y)] : background);
        }
    }

    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    juce::Path rounded;
    rounded.addRoundedRectangle(plot, cornerSize);
    // The top and the bottom pair of corner squares: the background is filled through the rounded
    // outline, and in the spectrum variant the gradient is filled over it.
    for (int y : { p.getY(), p.getBottom() - c })
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::RectangleList<int> corners(juce::Rectangle<int>(p.getX(), y, c, c));
        corners.add(juce::Rectangle<int>(p.getRight() - c, y, c, c));
        if (! g.reduceClipRegion(corners))
            continue;
        g.setColour(Palette::background);
        g.fillPath(rounded);
        if (spectrumFill && g.reduceClipRegion(rounded))
        {
            g.setGradientFill(spectrumGradient(plot));
            g.fillRect(plot);
        }
    }
    {
        juce::Graphics::ScopedSaveState saved(g);
        // The grid, plus curve and handles when band layers are drawn, is clipped to the rounded
        // plot as in paintLayers.
        g.reduceClipRegion(rounded);
        drawGrid(g, plot);
        if (bandLayers)
        {
            drawResponse(g, plot);
            drawHandles(g);
        }
    }
    if (bandLayers)
        drawReadoutAndBorder(g, plot);
}

void EqGraphEditor::drawReadoutAndBorder(juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // Both over everything in the plot, outside its clip.
    drawReadout(g, plot);
    g.setColour(Palette::surface);
    // A 1.5 px border half a pixel inside the plot, with sizes clamped at zero.
    g.drawRoundedRectangle(plot.getX() + 0.5f, plot.getY() + 0.5f, std::max(plot.getWidth() - 1.0f, 0.0f),
                           std::max(plot.getHeight() - 1.0f, 0.0f), cornerSize, 1.5f);
}

// Pixel is PixelRGB for the opaque frame and PixelARGB for the corner frames. The area and the
// pictures use the graph's physical pixels, and the target is offset by targetOrigin.
template <typename Pixel>
void EqGraphEditor::composeFromPictures(juce::Image& target, juce::Point<int> targetOrigin, juce::Rectangle<int> area,
                                        const Pictures& pictures) const
{
    // Runs of pixels the spectrum covers fully or not at all are copied from the pictures in the
    // target's own format; only its edge pixels are worked out one by one.
    constexpr bool opaque = std::is_same_v<Pixel, juce::PixelRGB>;
    const juce::Image::BitmapData without(pictures.withoutSpectrum, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData under(pictures.underSpectrum, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData withoutCopy(opaque ? pictures.withoutSpectrumRgb : pictures.withoutSpectrum,
                                              juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData underCopy(opaque ? pictures.underSpectrumRgb : pictures.underSpectrum,
                                            juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(target, juce::Image::BitmapData::writeOnly);
    // Native ARGB values are compared, so the background tests below are exact.
    const auto background = Palette::background.getPixelARGB().getNativeARGB();
    const int x0 = area.getX(), x1 = area.getRight();
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* a = reinterpret_cast<const juce::PixelARGB*>(without.getLinePointer(y));
        const auto* b = reinterpret_cast<const juce::PixelARGB*>(under.getLinePointer(y));
        const auto* aCopy = reinterpret_cast<const Pixel*>(withoutCopy.getLinePointer(y));
        const auto* bCopy = reinterpret_cast<const Pixel*>(underCopy.getLinePointer(y));
        // Indexed by the pictures' x: o[x] is the target's pixel (x, y) less its origin.
        auto* o = reinterpret_cast<Pixel*>(out.getLinePointer(y - targetOrigin.y)) - targetOrigin.x;
        const auto gradient = gradientRows[static_cast<size_t>(y)];
        // The under-spectrum picture holds this value wherever nothing is drawn over the spectrum
        // in this row.
        const auto full = backgroundUnder[static_cast<size_t>(y)].getNativeARGB();
        int done = x0;
        // Spans are handled in the order reported; the gap before each span, and after the last
        // one, comes from the picture without the spectrum.
        coverage.forEachSpan(y, [&](int x, int w, int level) {
            // Each span is cut to the area's columns; a span wholly outside the area is skipped.
            const int from = std::max(x, x0), to = std::min(x + w, x1);
            if (from >= to)
                return;
            if (from > done)
                std::copy(aCopy + done, aCopy + from, o + done);
            if (level >= 255)
                std::copy(bCopy + from, bCopy + to, o + from);
            else
                for (int i = from; i < to; ++i)
                {
                    juce::PixelARGB pixel;
                    if (a[i].getNativeARGB() == background && b[i].getNativeARGB() == full)
                    {
                        // Nothing drawn over the spectrum here: its edge blended as the renderer
                        // blends it.
                        pixel = a[i];
                        pixel.blend(gradient, static_cast<juce::uint32>(level));
                    }
                    else
                    {
                        // Something drawn over it (grid, curve, handles, read-out): the two
                        // pictures mixed by the cover, since every layer over the spectrum is a
                        // blend that is linear in what lies beneath.
                        auto mix = [level](juce::uint8 lo, juce::uint8 hi) {
                            // A rounded linear mix: lo 0, hi 200 and level 128 give (25600 + 128)
                            // >> 8 = 100.
                            return static_cast<juce::uint8>(lo + (((hi - lo) * level + 128) >> 8));
                        };
                        pixel.setARGB(mix(a[i].getAlpha(), b[i].getAlpha()), mix(a[i].getRed(), b[i].getRed()),
                                      mix(a[i].getGreen(), b[i].getGreen()), mix(a[i].getBlue(), b[i].getBlue()));
                    }
                    o[i].set(pixel);
                }
            done = to;
        });
        if (done < x1)
            std::copy(aCopy + done, aCopy + x1, o + done);
    }
}

void EqGraphEditor::paintFromPictures(juce::Graphics& g, juce::Rectangle<float> plot, float scale, bool fromBase)
{
    if (fromBase)
        updateBasePictures(plot, scale);
    else
        updatePictures(plot, scale);
    const Pictures& pictures = fromBase ? basePictures : bandPictures;
    const int width = juce::roundToInt(static_cast<float>(getWidth()) * scale);
    const int height = juce::roundToInt(static_cast<float>(getHeight()) * scale);
    // The graphics clip in physical pixels, grown to whole pixels and kept inside the frame.
    const auto clip = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection(
        { 0, 0, width, height });
    if (clip.isEmpty())
        return;

    physicalOutline.clear();
    if (hasAnalyserData)
    {
        // The points are scaled to physical pixels; with no analyser data the outline stays empty.
        computeSpectrumPoints(plot);
        for (const auto& point : spectrumPoints)
            physicalOutline.push_back({ scale * point.x, scale * point.y });
    }
    // Coverage is built only for the rows the clip touches, between the plot's left edge, right
    // edge and bottom.
    coverage.build(physicalOutline, scale * plot.getX(), scale * plot.getRight(), scale * plot.getBottom(), clip.getY(),
                   clip.getBottom());

    // In physical pixels: the plot, whose edges fall on pixel edges, and its corner squares.
    const auto p = (plot * scale).toNearestInt();
    // The corner size in physical pixels, clamped as in paint.
    const int c = juce::jmin(juce::roundToInt(cornerSize * scale), p.getWidth() / 2, p.getHeight() / 2);
    // Draws the part `area` (in physical pixels of the graph) of a picture whose pixel (0, 0) lies
    // at `origin`.
    auto draw = [&](const juce::Image& image, juce::Point<int> origin, juce::Rectangle<int> area) {
        // A sub-image of the area, placed at the area's position and scaled by 1/scale back to
        // logical coordinates.
        g.drawImageTransformed(image.getClippedImage(area - origin),
                               juce::AffineTransform::translation(static_cast<float>(area.getX()),
                                                                  static_cast<float>(area.getY()))
                                   .scaled(1.0f / scale));
    };

    juce::Graphics::ScopedSaveState saved(g);
    // Full opacity, so the opaque frame is copied as it is.
    g.setOpacity(1.0f);
    // Inside the rounded plot every pixel is opaque: copied from an RGB picture, which the
    // renderer copies instead of blending.
    for (const auto& part : { p.withTrimmedTop(c).withTrimmedBottom(c), p.reduced(c, 0).withHeight(c),
                              p.reduced(c, 0).withTrimmedTop(p.getHeight() - c) })
    {
        const auto area = part.getIntersection(clip);
        if (area.isEmpty())
            continue;
        composeFromPictures<juce::PixelRGB>(opaqueFrame, {}, area, pictures);
        draw(opaqueFrame, {}, area);
    }
    // The corners, where the rounded plot and its border meet what lies beneath.
    for (const auto& corner : { p.withSize(c, c), p.withSize(c, c).withRightX(p.getRight()),
                                p.withSize(c, c).withBottomY(p.getBottom()),
                                p.withSize(c, c).withBottomY(p.getBottom()).withRightX(p.getRight()) })
    {
        const auto area = corner.getIntersection(clip);
        if (area.isEmpty())
            continue;
        // One c × c ARGB frame is reused for every corner.
        if (cornerFrame.getWidth() != c || cornerFrame.getHeight() != c)
            cornerFrame = juce::Image(juce::Image::ARGB, c, c, false);
        // The origin is the corner, so the frame's pixel (0, 0) is the corner's top-left.
        composeFromPictures<juce::PixelARGB>(cornerFrame, corner.getPosition(), area, pictures);
        draw(cornerFrame, corner.getPosition(), area);
    }
    // Around the plot only the border reaches: the spectrum never does. Without the bands' layers
    // the border is drawn over the frame afterwards.
    if (fromBase)
        return;
    juce::RectangleList<int> around(juce::Rectangle<int>(0, 0, width, height));
    around.subtract(p);
    for (const auto& part : around)
    {
        const auto area = part.getIntersection(clip);
        // Drawn from the ARGB picture, so its transparent surroundings blend over the backdrop.
        if (! area.isEmpty())
            draw(pictures.withoutSpectrum, {}, area);
    }
}

void EqGraphEditor::computeSpectrumPoints(juce::Rectangle<float> plot)
{
    spectrumPoints.clear();
    const double fs = positiveRateOr48k(config.sampleRate);
    // The bins' x positions change only with the rate and the plot (a logarithm each otherwise,
    // twice a tick).
    if (fs != binXRate || plot.getX() != binXLeft || plot.getWidth() != binXWidth)
    {
        binX.clear();
        // If no bin falls inside 20 Hz..20 kHz, binX stays empty and no points are made.
        firstDrawnBin = numBins;
        for (int i = 1; i < numBins; ++i)
        {
            // Bin i lies at i × fs / 2048 Hz. At 48 kHz, bins 1 to 853 fall inside 20 Hz..20 kHz,
            // giving 853 points with firstDrawnBin at 1.
            const double f = i * fs / transformSize;
            if (f < 20.0)
                continue;
            if (f > 20000.0)
                break;
            firstDrawnBin = std::min(firstDrawnBin, i);
            binX.push_back(frequencyToX(f));
        }
        binXRate = fs;
        binXLeft = plot.getX();
        binXWidth = plot.getWidth();
    }
    const float bottom = plot.getBottom();
    for (size_t k = 0; k < binX.size(); ++k)
    {
        const float db = spectrumDb[static_cast<size_t>(firstDrawnBin) + k];
        // −90 dB maps to the bottom, 0 dB to the top and −45 dB to halfway; levels above 0 dB are
        // clamped to the top.
        const float level = juce::jlimit(0.0f, 1.0f, (db - spectrumFloorDb) / -spectrumFloorDb);
        spectrumPoints.push_back({ binX[k], bottom - plot.getHeight() * level });
    }
}

void EqGraphEditor::buildSpectrumPath(juce::Rectangle<float> plot)
{
    spectrumPath.clear();
    if (! hasAnalyserData)
        return;
    computeSpectrumPoints(plot);
    if (spectrumPoints.empty())
        return;
    spectrumPath.preallocateSpace(3 * static_cast<int>(spectrumPoints.size()) + 12);
    // A closed polygon from the bottom-left, through every bin point, to the bottom-right, filled
    // by drawAnalyser.
    spectrumPath.startNewSubPath(plot.getX(), plot.getBottom());
    for (const auto& point : spectrumPoints)
        spectrumPath.lineTo(point);
    spectrumPath.lineTo(plot.getRight(), plot.getBottom());
    spectrumPath.closeSubPath();
}

juce::ColourGradient EqGraphEditor::spectrumGradient(juce::Rectangle<float> plot)
{
    // A vertical gradient from accent at the top to surface at the bottom, both at 20 % alpha;
    // updateBasePictures reads its colours row by row.
    return juce::ColourGradient(Palette::accent.withAlpha(0.2f), plot.getCentreX(), plot.getY(),
                                Palette::surface.withAlpha(0.2f), plot.getCentreX(), plot.getBottom(), false);
}

void EqGraphEditor::drawAnalyser(juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (spectrumPath.isEmpty())
        return;
    g.setGradientFill(spectrumGradient(plot));
    g.fillPath(spectrumPath);
}

void EqGraphEditor::drawGrid(juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // The lines are axis-aligned: a rectangle of the line's thickness is what drawLine fills.
    g.setColour(Palette::surface);
    for (double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        g.fillRect(juce::Rectangle<float>(frequencyToX(f) - 0.4f, plot.getY(), 0.8f, plot.getHeight()));
    for (int db : { -18, -12, -6, 0, 6, 12, 18 })
    {
        // The 0 dB line is drawn thicker than the others.
        const float thickness = db == 0 ? 1.5f : 0.8f;
        g.fillRect(juce::Rectangle<float>(plot.getX(), gainToY(db) - thickness / 2.0f, plot.getWidth(), thickness));
    }

    g.setColour(Palette::mutedText);
    g.setFont(makeKitFont(9.0f, juce::Font::plain));
    // Each label is a 46 × 11 box centred on its line, just above the bottom.
    for (double f : { 100.0, 1000.0, 10000.0 })
        g.drawText(frequencyText(f), juce::Rectangle<float>(frequencyToX(f) - 23.0f, plot.getBottom() - 8.0f - 5.5f, 46.0f, 11.0f),
                   juce::Justification::centred, false);
    for (int db : { -12, 12 })
        g.drawText((db > 0 ? "+" : "") + juce::String(db),
                   juce::Rectangle<float>(plot.getX() + 4.0f, gainToY(db) - 5.5f, 28.0f, 11.0f),
                   juce::Justification::centred, false);
}

void EqGraphEditor::makeResponseKey(std::vector<double>& key, juce::Rectangle<float> plot, float scale) const
{
    key.clear();
    for (int b = 0; b < config.numBands; ++b)
    {
        const auto s = getBandState(b);
        // Five numbers per band, then the rate, the plot and the scale, so any change in what
        // shapes the curve changes the key.
        key.insert(key.end(), { static_cast<double>(s.type), s.frequencyHz, s.gainDb, s.q, s.enabled ? 1.0 : 0.0 });
    }
    key.insert(key.end(), { positiveRateOr48k(config.sampleRate), plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight(),
                            static_cast<double>(scale) });
}

void EqGraphEditor::drawResponse(juce::Graphics& g, juce::Rectangle<float> plot)
{
    const float scale = physicalPixelScale(g);
    // Recorded for the timer, which builds its key with the scale of the last paint.
    drawnScale = scale;
    makeResponseKey(responseKey, plot, scale);

    if (responseKey != drawnResponseKey)
    {
        updateCoefficients();
        // One point per logical pixel column, with at least two points.
        const int n = std::max(static_cast<int>(plot.getWidth()), 2);
        updateCurveResponses(n);
        juce::Path curve;
        curve.preallocateSpace(3 * n + 16);
        for (int i = 0; i < n; ++i)
        {
            // Summed in the order summedResponseDb sums.
            double sum = 0.0;
            for (size_t b = 0; b < coefficients.size(); ++b)
                if (bandEnabled[b] != 0)
                    sum += curveBandDb[b][static_cast<size_t>(i)];
            const float x = plot.getX() + static_cast<float>(i);
            const float y = gainToY(sum);
            if (i == 0)
                curve.startNewSubPath(x, y);
            else
                curve.lineTo(x, y);
        }

        responseFill = curve;
        // The fill closes the curve to the 0 dB line at the plot's middle, shading boosts above it
        // and cuts below it.
        const float zeroLine = plot.getY() + 0.5f * plot.getHeight();
        responseFill.lineTo(plot.getRight(), zeroLine);
        responseFill.lineTo(plot.getX(), zeroLine);
        responseFill.closeSubPath();

        responseStroke.clear();
        // The scale is passed as extra accuracy, so the outline stays smooth at the physical
        // resolution; the paths are rebuilt only when the key changes.
        juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(responseStroke, curve, {}, scale);
        drawnResponseKey = responseKey;
    }

    g.setColour(Palette::accent.withAlpha(0.12f));
    g.fillPath(responseFill);
    // What strokePath draws: the stroke's outline, filled.
    g.setColour(Palette::accent);
    g.fillPath(responseStroke);
}

void EqGraphEditor::drawHandles(juce::Graphics& g) const
{
    const auto numberFont = makeKitFont(8.5f, juce::Font::bold);
    for (int b = 0; b < config.numBands; ++b)
    {
        const auto s = getBandState(b);
        const auto c = handlePosition(b);
        const bool emphasised = b == dragBand || b == hoverBand || b == selectedBand;
        // Emphasised handles are 1.45 times as wide: 11 px becomes 15.95 px.
        const float d = 2.0f * handleRadius * (emphasised ? 1.45f : 1.0f);
        const juce::Rectangle<float> square(c.x - d / 2.0f, c.y - d / 2.0f, d, d);

        g.setColour(Palette::background.withAlpha(0.75f));
        // Every handle gets a halo of background at 75 %, 1.5 px wider than the handle.
        g.fillEllipse(square.expanded(1.5f));

        juce::Colour numberColour;
        // Enabled bands are filled in accent, fully opaque when selected; disabled bands are only
        // outlined in muted text.
        if (s.enabled)
        {
            g.setColour(Palette::accent.withAlpha(b == selectedBand ? 1.0f : 0.75f));
            g.fillEllipse(square);
            g.setColour(Palette::surface);
            g.drawEllipse(square, 1.0f);
            numberColour = Palette::surface;
        }
        else
        {
            g.setColour(Palette::mutedText);
            g.drawEllipse(square, 1.5f);
            numberColour = Palette::mutedText;
        }
        g.setColour(numberColour);
        g.setFont(numberFont);
        g.drawText(juce::String(b + 1), square, juce::Justification::centred, false);
    }
}

void EqGraphEditor::drawReadout(juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // The dragged band wins over the hovered one; with neither, there is no read-out.
    const int band = dragBand >= 0 ? dragBand : hoverBand;
    if (band < 0)
        return;
    const auto text = readoutText(band);
    const auto font = makeKitFont(10.0f, juce::Font::plain);
    const float bw = kitStringWidth(font, text) + 16.0f;
    const float bh = 18.0f;
    const auto c = handlePosition(band);

    const float innerWidth = std::max(plot.getWidth() - 8.0f, 0.0f);
    const float innerHeight = std::max(plot.getHeight() - 8.0f, 0.0f);
    const float minLeft = plot.getX() + 4.0f, minTop = plot.getY() + 4.0f;
    // The box is centred over the handle and 31 px above it, then kept 4 px inside the plot: a
    // handle at y 20 in a plot starting at y 1 puts the box at y 5, not −11.
    float left = c.x - bw / 2.0f;
    left = left < minLeft ? minLeft : std::min(left, minLeft + std::max(innerWidth - bw, 0.0f));
    float top = c.y - 31.0f;
    top = top < minTop ? minTop : std::min(top, minTop + std::max(innerHeight - bh, 0.0f));
    // A plot narrower than the text shrinks the box to the inner area.
    const juce::Rectangle<float> box(left, top, std::min(innerWidth, bw), std::min(innerHeight, bh));

    g.setColour(Palette::panelTop.withAlpha(0.92f));
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(Palette::outline);
    g.drawRoundedRectangle(box, 3.0f, 1.0f);
    g.setColour(Palette::accent);
    g.setFont(font);
    g.drawText(text, box, juce::Justification::centred, false);
}
} // namespace quorvel
