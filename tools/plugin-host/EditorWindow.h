#pragma once

// A hosted plug-in's editor in a top-level window on the desktop, as a DAW shows it, and a
// grab of that window's pixels as the display server shows them.

#include "HostedPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace host
{
// Console programs that put windows on an X display call this before initialising the
// framework: Xlib's default handler ends the process at the first error, and a bare virtual
// display answers some of the framework's harmless requests (unknown atoms) with errors.
void installLenientXErrorHandler();

class EditorWindow
{
public:
    // Opens the plug-in's editor (createEditorIfNeeded) in a window at the top left of the
    // screen. isOpen() is false when the plug-in has no editor or there is no display.
    explicit EditorWindow(HostedPlugin& plugin);
    ~EditorWindow();

    bool isOpen() const { return window != nullptr; }
    // The editor's size in component pixels.
    juce::Rectangle<int> editorBounds() const;

    // The window's pixels as the X server holds them, the plug-in's own (embedded) X window
    // included; an invalid image when the window cannot be read. Other windows must not cover
    // it: without a compositor the server keeps only what is visible.
    juce::Image grab() const;

private:
    HostedPlugin& plugin;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::AudioProcessorEditor* editor = nullptr;
};
} // namespace host
