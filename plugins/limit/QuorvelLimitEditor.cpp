/*
 * Builds the limiter's editor from the processor's parameter table, reading its meter value
 * through the captured processor reference.
 */
#include "QuorvelLimitEditor.h"

#include "QuorvelLimitProcessor.h"

QuorvelLimitEditor::QuorvelLimitEditor(QuorvelLimitProcessor& p)
    : PeakReadoutEditor(p, "LIMIT / DUAL-STAGE TRUE-PEAK LIMITER", QuorvelLimitProcessor::parameterTable(), "GR ", 130,
                        [&p] { return p.getMeterValue(); })
{
    setSize(720, 160);
}
