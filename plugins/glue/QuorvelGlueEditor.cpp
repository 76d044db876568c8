/*
 * Builds the glue editor on the meter grid with its title and fixed size.
 */
#include "QuorvelGlueEditor.h"

#include "QuorvelGlueProcessor.h"

QuorvelGlueEditor::QuorvelGlueEditor(QuorvelGlueProcessor& p)
    : MeterGridEditor(p, "GLUE / STEREO BUS COMPRESSOR", 5)
{
    setSize(620, 256);
}
