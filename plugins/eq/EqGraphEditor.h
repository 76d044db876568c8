#pragma once

#include "Biquad.h"
#include "OutlineCoverage.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvel
{
// What the equaliser hands its response graph: how many bands, where their parameters are, what
// the normalised values mean, the sample rate and the analyser's samples. Any function may be
// empty; the graph then falls back to fixed values (1 kHz, 0 dB, Q 1, 48 kHz, types by number,
// no analyser, no parameters).
struct EqGraphConfig
{
    int numBands = 0;
    std::function<juce::String(int band, const char* name)> parameterId;
    std::function<double(double)> frequencyFromNormalised;
    std::function<double(double)> gainFromNormalised;
    std::function<double(double)> qFromNormalised;
    std::function<double()> sampleRate;  // 0 or below: not known yet
    int bellType = 0;
    int lowShelfType = 1;
    int highShelfType = 2;
    int lowCutType = 3;
    int highCutType = 4;
    int notchType = 5;
    int numTypes = 6;
    std::function<juce::String(int type)> typeName;
    std::function<int(float* destination, int maximum)> readSamples;
};

// The equaliser's interactive plot: spectrum of the processed signal, grid, the summed response
// of the enabled bands and a numbered handle per band, with a read-out of the band under the
// mouse. Handles are dragged (frequency, and gain for bells and shelves), Ctrl-dragged (Q),
// wheeled (Q), double-clicked (on/off) and right-clicked (menu). Every edit is a parameter
// write inside a change gesture, so hosts record it as automation.
class EqGraphEditor : public juce::Component, public juce::Timer
{
public:
    struct GraphBandState
    {
        int type = 0;
        double frequencyHz = 1000.0;
        double gainDb = 0.0;
        double q = 1.0;
        double qNormalised = 0.5;
        bool enabled = true;
    };

    // Menu item IDs besides the types (type t is item t + 1).
    static constexpr int toggleItemId = 1001;
    static constexpr int resetItemId = 1002;

    EqGraphEditor(juce::AudioProcessorValueTreeState& state, EqGraphConfig config);
    ~EqGraphEditor() override;

    // Called when the selection changes (by the owner or by a click on a handle).
    std::function<void(int band)> onBandSelected;

    // Paints what lies beneath the graph, in the graph's coordinates and within the clip it is
    // given. An owner that sets it can make the graph opaque: the graph then draws what is
    // beneath only around and at the corners of its plot, and the owner need not paint
    // anything under it (30 repaints a second would otherwise copy it every time).
    std::function<void(juce::Graphics&)> paintBackdrop;

    // Clamps to the bands there are; selecting the current band again does nothing.
    void setSelectedBand(int band);
    int getSelectedBand() const { return selectedBand; }
    int getHoverBand() const { return hoverBand; }
    int getDragBand() const { return dragBand; }

    GraphBandState getBandState(int band) const;
    // The band whose handle is nearest to `position` and closer than 12 px (the lower band on a
    // tie), or -1.
    int hitTestBand(juce::Point<float> position) const;
    juce::Point<float> handlePosition(int band) const;
    float frequencyToX(double frequencyHz) const;
    float gainToY(double gainDb) const;

    // The summed response of the enabled bands at a frequency, in dB: the value the curve is
    // drawn at, from the same band designs the audio runs through.
    double responseDbAt(double frequencyHz);
    // The read-out of a band: "1.00 kHz  -3.0 dB  Q 0.71" (no gain for cuts and notches).
    juce::String readoutText(int band) const;
    // The right-click menu of a band, and what choosing item `result` of it does.
    juce::PopupMenu buildBandMenu(int band) const;
    void handleBandMenuResult(int band, int result);

    // The analyser's level of transform bin 0..1023 in dB (-90 floor), and whether any sample
    // arrived yet.
    float spectrumLevelDb(int bin) const { return spectrumDb[static_cast<size_t>(bin)]; }
    bool hasSpectrum() const { return hasAnalyserData; }

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

    // Pulls the analyser's new samples, updates the spectrum and repaints what changed (30 times
    // a second): the band of rows the old and the new spectrum cover, or the whole graph when a
    // band, the rate or the size changed since the last paint.
    void timerCallback() override;
    // What the last tick marked for repainting, in local coordinates (empty: nothing).
    juce::Rectangle<int> getLastTickRepaintArea() const { return lastTickRepaintArea; }

private:
    struct BandParameters
    {
        juce::RangedAudioParameter* type = nullptr;
        juce::RangedAudioParameter* freq = nullptr;
        juce::RangedAudioParameter* gain = nullptr;
        juce::RangedAudioParameter* q = nullptr;
        juce::RangedAudioParameter* on = nullptr;
    };

    juce::Rectangle<float> plotArea() const;
    bool hasGain(int type) const;
    void updateCoefficients();
    double summedResponseDb(double frequencyHz) const;
    double bandResponseDb(size_t band, std::complex<double> inverseZ) const;
    void updateCurveResponses(int numPoints);
    void toggleBandOn(int band);
    void showBandMenu(int band);
    void setDragGestures(int band, bool begin);
    void repaintWhatChanged(bool spectrumChanged);

    // The spectrum's outline points over the plot (x, y), in bin order, into spectrumPoints.
    void computeSpectrumPoints(juce::Rectangle<float> plot);
    void makeResponseKey(std::vector<double>& key, juce::Rectangle<float> plot, float scale) const;

    void buildSpectrumPath(juce::Rectangle<float> plot);
    static juce::ColourGradient spectrumGradient(juce::Rectangle<float> plot);

    // What the spectrum layer holds when the graph's layers are painted.
    enum class SpectrumLayer
    {
        none,     // no spectrum
        outline,  // the spectrum as it is
        full      // the spectrum's fill over the whole plot
    };
    // The plot and everything in it, the read-out and the border, the way the framework draws
    // them (every layer in order, clipped to the rounded plot).
    void paintLayers(juce::Graphics& g, juce::Rectangle<float> plot, SpectrumLayer spectrum);
    // At whole-number scales: the graph without the spectrum and with the spectrum's fill
    // everywhere, kept as pictures until a band, the rate, the size, the scale or what the mouse
    // shows changes (and made anew only once such a change settles: while a band moves, the
    // layers are painted directly). A frame is made of the two, pixel by pixel, by how much of
    // each pixel the spectrum covers.
    void makePictureKey(std::vector<double>& key, juce::Rectangle<float> plot, float scale) const;
    bool picturesAreCurrent(juce::Rectangle<float> plot, float scale);
    void updatePictures(juce::Rectangle<float> plot, float scale);
    // The same two pictures of only what does not depend on the bands or the mouse (background,
    // spectrum's fill, grid), kept until the size or the scale changes: while a band moves, a
    // frame is made of them and the curve, the handles, the read-out and the border are drawn
    // over it, so the spectrum need not go through the framework's edge tables.
    void updateBasePictures(juce::Rectangle<float> plot, float scale);
    // One such pair of pictures, each also as RGB (inside the plot both are opaque, so their rows
    // are copied into an RGB frame as they are).
    struct Pictures
    {
        juce::Image withoutSpectrum, underSpectrum, withoutSpectrumRgb, underSpectrumRgb;
    };
    // Sizes the pictures for the scale and paints them, with or without the bands' layers.
    void paintPictures(Pictures& pictures, juce::Rectangle<float> plot, float scale, bool bandLayers);
    void paintPicture(juce::Image& image, juce::Rectangle<float> plot, float scale, bool spectrumFill, bool bandLayers);
    // A frame from the band pictures, or from the base ones (the border is then left out).
    void paintFromPictures(juce::Graphics& g, juce::Rectangle<float> plot, float scale, bool fromBase);
    template <typename Pixel>
    void composeFromPictures(juce::Image& target, juce::Point<int> targetOrigin, juce::Rectangle<int> area,
                             const Pictures& pictures) const;
    void drawAnalyser(juce::Graphics& g, juce::Rectangle<float> plot);
    void drawGrid(juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawResponse(juce::Graphics& g, juce::Rectangle<float> plot);
    void drawHandles(juce::Graphics& g) const;
    void drawReadout(juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawReadoutAndBorder(juce::Graphics& g, juce::Rectangle<float> plot) const;

    juce::AudioProcessorValueTreeState& state;
    EqGraphConfig config;
    std::vector<BandParameters> bandParameters;
    int selectedBand = 0;
    int hoverBand = -1;
    int dragBand = -1;
    double dragStartQ = 0.5;
    std::vector<Biquad> coefficients;
    std::vector<std::uint8_t> bandEnabled;
    double cachedSampleRate = 48000.0;
    juce::dsp::FFT fft { 11 };
    juce::dsp::WindowingFunction<float> window { 2048, juce::dsp::WindowingFunction<float>::hann, false, 0.0f };
    std::vector<float> analyserRing;
    std::vector<float> readBuffer;
    std::vector<float> fftBuffer;
    std::vector<float> spectrumDb;
    int ringWritePosition = 0;
    bool hasAnalyserData = false;
    std::vector<juce::Point<float>> spectrumPoints;
    std::vector<float> binX;  // x of each drawn bin, from firstDrawnBin on
    int firstDrawnBin = 0;
    double binXRate = 0.0;
    float binXLeft = -1.0f, binXWidth = -1.0f;
    juce::Path spectrumPath;
    std::vector<double> pictureKey, paintKey;
    bool bandsMovedAtLastTick = false;
    Pictures bandPictures, basePictures;
    std::vector<double> basePictureKey, baseKey;
    juce::Image opaqueFrame;  // what a paint draws inside the plot
    juce::Image cornerFrame;  // and at one of its corners
    std::vector<juce::PixelARGB> gradientRows;     // the spectrum's premultiplied colour per physical row
    std::vector<juce::PixelARGB> backgroundUnder;  // that colour blended fully over the background
    std::vector<juce::Point<float>> physicalOutline;
    OutlineCoverage coverage;
    // The highest point (smallest y) of the spectrum as the last tick left it, and the tick's
    // repaint area.
    float spectrumTop = 0.0f;
    juce::Rectangle<int> lastTickRepaintArea;
    std::vector<double> tickKey;

    // The curve's outline and fill, rebuilt only when a band, the rate, the size or the display
    // scale changed: at 30 frames a second the bands rarely move between two frames.
    std::vector<double> responseKey;
    std::vector<double> drawnResponseKey;
    float drawnScale = 1.0f;
    std::vector<std::complex<double>> curveInverseZ;  // e^(-jw) of each of the curve's points
    double curveRate = 0.0;
    std::vector<std::array<double, 5>> curveBandCoefficients;
    std::vector<std::vector<double>> curveBandDb;
    juce::Path responseFill;
    juce::Path responseStroke;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqGraphEditor)
};
} // namespace quorvel
