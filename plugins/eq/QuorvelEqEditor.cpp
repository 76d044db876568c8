#include "QuorvelEqEditor.h"

#include "KitLook.h"
#include "QuorvelEqProcessor.h"

#include <cmath>

namespace
{
namespace eq = fx::QuorvelEq;
} // namespace

juce::String formatBandFrequency(double v)
{
    const double f = eq::frequencyFromNormalised(v);
    if (f >= 1000.0)
        return juce::String(f / 1000.0, 2) + " k";
    return juce::String(juce::roundToInt(f)) + " Hz";
}

juce::String formatBandGain(double v)
{
    return juce::String(eq::gainFromNormalised(v), 1) + " dB";
}

juce::String formatBandQ(double v)
{
    return juce::String(eq::qFromNormalised(v), 2);
}

juce::String formatOutputGain(double v)
{
    return juce::String(eq::outputGainDbFromNormalised(v), 1) + " dB";
}

quorvel::EqGraphConfig makeGraphConfig(QuorvelEqProcessor& p)
{
    quorvel::EqGraphConfig c;
    c.numBands = eq::numBands;
    c.parameterId = [](int band, const char* name) { return QuorvelEqProcessor::bandParameterId(band, name); };
    c.frequencyFromNormalised = eq::frequencyFromNormalised;
    c.gainFromNormalised = eq::gainFromNormalised;
    c.qFromNormalised = eq::qFromNormalised;
    c.sampleRate = [&p] { return p.getPublishedSampleRate(); };
    c.bellType = eq::bellType;
    c.lowShelfType = eq::lowShelfType;
    c.highShelfType = eq::highShelfType;
    c.lowCutType = eq::lowCutType;
    c.highCutType = eq::highCutType;
    c.notchType = eq::notchType;
    c.numTypes = eq::numTypes;
    c.typeName = [](int type) { return juce::String(QuorvelEqProcessor::bandTypeShortName(type)); };
    c.readSamples = [&p](float* destination, int maximum) { return p.readAnalyserSamples(destination, maximum); };
    return c;
}

QuorvelEqEditor::QuorvelEqEditor(QuorvelEqProcessor& p)
    : SingleEffectEditor(p, "EQ / 8-BAND PARAMETRIC"), eqProcessor(p), graph(p.parameters, makeGraphConfig(p))
{
    // The graph repaints 30 times a second over the chassis, whose picture never changes: it is
    // drawn once into an image, and being opaque it hides the editor's own background fill.
    chassis.setOpaque(true);
    chassis.setBufferedToImage(true);
    graph.paintBackdrop = [this](juce::Graphics& g) { paintChassisUnderGraph(g); };
    graph.setOpaque(true);
    addAndMakeVisible(graph);

    bandLabel.setJustificationType(juce::Justification::centredLeft);
    bandLabel.setColour(juce::Label::textColourId, quorvel::Palette::mutedText);
    bandLabel.setFont(quorvel::makeKitFont(10.0f, juce::Font::bold, quorvel::kitFontKerning));
    addAndMakeVisible(bandLabel);

    outputKnob = std::make_unique<quorvel::QuorvelKnob>(p.parameters, "output", "OUTPUT", formatOutputGain);
    outputKnob->setBufferedToImage(true);
    addAndMakeVisible(*outputKnob);

    // Open on the first band in use.
    int first = 0;
    for (int b = 0; b < eq::numBands; ++b)
        if (eqProcessor.readBand(b).enabled)
        {
            first = b;
            break;
        }
    graph.setSelectedBand(first);
    selectBand(graph.getSelectedBand());
    graph.onBandSelected = [this](int band) { selectBand(band); };

    startTimerHz(10);
    setSize(900, 520);
}

QuorvelEqEditor::~QuorvelEqEditor()
{
    stopTimer();
    graph.onBandSelected = nullptr;
}

void QuorvelEqEditor::paintChassisUnderGraph(juce::Graphics& g)
{
    g.setOrigin(chassis.getPosition() - graph.getPosition());
    const float scale = quorvel::physicalPixelScale(g);
    if (scale < 1.0f || scale > 8.0f || scale != std::round(scale))
    {
        if (auto* cached = chassis.getCachedComponentImage())
            cached->paint(g);
        else
            chassis.paintEntireComponent(g, false);
        return;
    }
    // Only the part under the clip: the graph asks for thin pieces around its plot, 30 times a
    // second, and the framework clips a whole picture drawn into a thin piece row by row. The
    // picture is made as the chassis's own cached one is (same format and transform), so the
    // pixels are the ones the editor draws; the chassis never changes but with its size.
    const auto size = chassis.getLocalBounds() * scale;
    if (chassisPicture.getWidth() != std::max(1, size.getWidth()) || chassisPicture.getHeight() != std::max(1, size.getHeight())
        || chassisPictureScale != scale)
    {
        chassisPicture = juce::Image(chassis.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, std::max(1, size.getWidth()),
                                     std::max(1, size.getHeight()), ! chassis.isOpaque());
        juce::Graphics pg(chassisPicture);
        pg.addTransform(juce::AffineTransform::scale(scale));
        chassis.paintEntireComponent(pg, true);
        chassisPictureScale = scale;
    }
    const auto area = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection(
        chassisPicture.getBounds());
    if (area.isEmpty())
        return;
    g.setColour(juce::Colours::black);
    g.drawImageTransformed(chassisPicture.getClippedImage(area),
                           juce::AffineTransform::translation(static_cast<float>(area.getX()), static_cast<float>(area.getY()))
                               .scaled(1.0f / scale));
}

void QuorvelEqEditor::selectBand(int band)
{
    // The old knobs and their attachments go; three new ones bind to the band's parameters.
    bandKnobs.clear();
    addBandKnob(band, "freq", "FREQ", formatBandFrequency);
    addBandKnob(band, "gain", "GAIN", formatBandGain);
    addBandKnob(band, "q", "Q", formatBandQ);
    updateBandLabel();
    resized();
}

void QuorvelEqEditor::addBandKnob(int band, const char* name, const char* caption, quorvel::ValueFormatter formatter)
{
    bandKnobs.push_back(std::make_unique<quorvel::QuorvelKnob>(
        eqProcessor.parameters, QuorvelEqProcessor::bandParameterId(band, name), caption, std::move(formatter)));
    // A knob's picture changes only with its value; between changes it is drawn from an image.
    bandKnobs.back()->setBufferedToImage(true);
    addAndMakeVisible(*bandKnobs.back());
}

void QuorvelEqEditor::updateBandLabel()
{
    const int band = graph.getSelectedBand();
    const auto s = eqProcessor.readBand(band);
    juce::String text = "BAND " + juce::String(band + 1) + juce::String::fromUTF8("  \xc2\xb7  ")
                        + juce::String(QuorvelEqProcessor::bandTypeShortName(s.type)).toUpperCase();
    if (! s.enabled)
        text << "  (OFF)";
    bandLabel.setText(text, juce::dontSendNotification);
}

void QuorvelEqEditor::timerCallback()
{
    updateBandLabel();
}

void QuorvelEqEditor::resized()
{
    const auto content = layoutFrame();
    const int x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();
    const int strip = std::min(h, 105);
    graph.setBounds(x, y, w, h - strip - std::min(h - strip, 8));

    const int labelHeight = std::min(strip, 14);
    bandLabel.setBounds(x, y + h - strip, w, labelHeight);

    const juce::Rectangle<int> row(x, y + h - strip + labelHeight, w, strip - labelHeight);
    const int size = quorvel::knobGridSize(row, 4, 1);
    const int cellWidth = size + quorvel::knobHorizontalPadding;

    const int outputWidth = std::min(w, cellWidth);
    if (outputKnob != nullptr)
        outputKnob->setBounds(x + w - outputWidth, row.getY(), outputWidth, std::max(size + quorvel::knobTextHeight, 0));

    const int rest = w - outputWidth;
    const int n = static_cast<int>(bandKnobs.size());
    const juce::Rectangle<int> bandArea(x, row.getY(), std::min(rest - std::min(rest, 20), n * cellWidth), row.getHeight());
    if (n > 0)
        quorvel::layoutKnobGrid(bandArea, bandKnobs, n);
}
