/*
 * Sets up the Charge editor's titled meter grid and its fixed size.
 */
#include "QuorvelChargeEditor.h"

#include "QuorvelChargeProcessor.h"

QuorvelChargeEditor::QuorvelChargeEditor(QuorvelChargeProcessor& p)
    : MeterGridEditor(p, "CHARGE / HIGH OCTANE LEVELLING COMPRESSOR", 7)
{
    setSize(780, 256);
}
