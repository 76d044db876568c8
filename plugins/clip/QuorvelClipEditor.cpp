/*
 * Builds the Clip editor as a peak readout of the processor's meter value, labelled "SHAVE ", at a
 * fixed size.
 */
#include "QuorvelClipEditor.h"

#include "QuorvelClipProcessor.h"

QuorvelClipEditor::QuorvelClipEditor(QuorvelClipProcessor& p)
    : PeakReadoutEditor(p, "CLIP / ADAA MASTERING CLIPPER", QuorvelClipProcessor::parameterTable(), "SHAVE ", 150,
                        [&p] { return p.getMeterValue(); })
{
    setSize(800, 160);
}
