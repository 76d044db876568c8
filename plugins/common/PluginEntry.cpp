// A single-effect module's entry point. Each module compiles this file with its own processor
// class; keeping it out of the processor's library lets tests link several modules at once.
#include QUORVEL_PROCESSOR_HEADER

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QUORVEL_PROCESSOR_CLASS();
}
