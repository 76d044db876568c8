#include "ParameterState.h"

#include <cmath>

namespace quorvel
{
void saveParameterState(juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destData);
}

bool restoreParameterState(juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName(parameters.state.getType()))
        return false;

    auto tree = juce::ValueTree::fromXml(*xml);
    for (auto child : tree)
    {
        if (! child.hasProperty("value"))
            continue;
        const auto* parameter = parameters.getParameter(child.getProperty("id").toString());
        if (parameter == nullptr)
            continue;
        // A text such as "nan", "inf" or "" holds no usable number; a finite number outside the
        // range is kept and clamped by the parameter as any value would be.
        const auto text = child.getProperty("value").toString();
        const bool readable = text.containsAnyOf("0123456789") && std::isfinite(text.getDoubleValue());
        if (! readable)
            child.setProperty("value", parameter->convertFrom0to1(parameter->getDefaultValue()), nullptr);
    }
    parameters.replaceState(tree);
    return true;
}
} // namespace quorvel
