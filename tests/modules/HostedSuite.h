#pragma once

// What the module suite does to a hosted module: load it, render signals through it, and build
// the state chunks a host hands over, from the module's own chunk or from arbitrary bytes.

#include "HostedPlugin.h"
#include "ModuleTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace modulesuite
{
using Channels = std::vector<std::vector<double>>;

std::unique_ptr<host::HostedPlugin> load(const ModuleRow& row, double rate = 48000.0, int blockSize = 512);

// Renders `input` through the module (on an audio thread, the message loop running) in blocks
// whose sizes `nextBlock` gives (called with the samples left); returns the output. In double
// precision the module must have been prepared for it.
Channels renderPartitioned(host::HostedPlugin& plugin, const Channels& input, const std::function<int(int)>& nextBlock,
                           bool doublePrecision = false);
Channels renderInBlocks(host::HostedPlugin& plugin, const Channels& input, int blockSize, bool doublePrecision = false);

// Index of the largest absolute sample of the first channel.
int peakIndex(const Channels& signal);
double largestDifference(const Channels& a, const Channels& b, size_t from = 0);
bool allFinite(const Channels& signal);
double peakOf(const Channels& signal);

// The plug-in's own chunk (what its getStateInformation wrote) inside the host's chunk.
juce::MemoryBlock componentState(host::HostedPlugin& plugin);
// Hands `bytes` to the plug-in as its own chunk, the way the host restores a project.
void setComponentState(host::HostedPlugin& plugin, const juce::MemoryBlock& bytes);

// The normalised values of every host parameter (the plug-in's and the host bypass).
std::vector<float> parameterValues(host::HostedPlugin& plugin);
} // namespace modulesuite
