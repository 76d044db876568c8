#pragma once

// Loads a built plug-in bundle from the build's staging folder through the project's host.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <memory>

inline juce::String bundlePath(const char* productName)
{
    return juce::String(QUORVEL_VST3_DIR) + "/" + productName + ".vst3";
}

inline std::unique_ptr<host::HostedPlugin> loadModule(const char* productName, double rate = 48000.0,
                                                      int blockSize = 512)
{
    juce::String error;
    auto plugin = host::HostedPlugin::load(bundlePath(productName), rate, blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}
