#include "EditorWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace host
{
namespace
{
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The top-level window of a DAW: closing it is the host's decision, never the window's.
class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow(const juce::String& name)
        : juce::DocumentWindow(name, juce::Colours::black, 0, true)
    {
    }
    void closeButtonPressed() override {}
};

// The position of the lowest set bit of a visual's channel mask and the channel's width.
void maskShape(unsigned long mask, int& shift, int& bits)
{
    shift = 0;
    bits = 0;
    if (mask == 0)
        return;
    while ((mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    while ((mask & 1ul) != 0)
    {
        mask >>= 1;
        ++bits;
    }
}

juce::uint8 channelValue(unsigned long pixel, unsigned long mask)
{
    int shift = 0, bits = 0;
    maskShape(mask, shift, bits);
    if (bits == 0)
        return 0;
    const unsigned long raw = (pixel & mask) >> shift;
    const unsigned long maximum = (1ul << bits) - 1ul;
    return static_cast<juce::uint8>((raw * 255ul + maximum / 2) / maximum);
}
} // namespace

void installLenientXErrorHandler()
{
    XSetErrorHandler(ignoreXError);
}

EditorWindow::EditorWindow(HostedPlugin& hosted) : plugin(hosted)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;
    editor = plugin.instance().createEditorIfNeeded();
    if (editor == nullptr)
        return;

    window = std::make_unique<HostWindow>(plugin.description().name);
    // The system's title bar keeps the window's client area exactly the editor: on a display
    // without a window manager there is none to draw.
    window->setUsingNativeTitleBar(true);
    window->setResizable(false, false);
    window->setContentNonOwned(editor, true);
    window->setTopLeftPosition(0, 0);
    window->setVisible(true);
    window->toFront(false);
}

EditorWindow::~EditorWindow()
{
    if (window != nullptr)
        window->clearContentComponent();
    window.reset();
    if (editor != nullptr)
    {
        plugin.instance().editorBeingDeleted(editor);
        delete editor;
    }
}

juce::Rectangle<int> EditorWindow::editorBounds() const
{
    return editor != nullptr ? editor->getLocalBounds() : juce::Rectangle<int>();
}

juce::Image EditorWindow::grab() const
{
    if (window == nullptr || window->getPeer() == nullptr)
        return {};
    const auto windowId = reinterpret_cast<uintptr_t>(window->getPeer()->getNativeHandle());

    // A connection of our own: X window IDs are valid across connections, and the framework's
    // own connection stays untouched.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};

    juce::Image result;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, static_cast<Window>(windowId), &attributes) != 0 && attributes.width > 0
        && attributes.height > 0 && attributes.map_state == IsViewable)
    {
        if (XImage* pixels = XGetImage(display, static_cast<Window>(windowId), 0, 0,
                                       static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                       AllPlanes, ZPixmap))
        {
            const auto* visual = attributes.visual;
            result = juce::Image(juce::Image::ARGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData out(result, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const unsigned long p = XGetPixel(pixels, x, y);
                    out.setPixelColour(x, y,
                                       juce::Colour(channelValue(p, visual->red_mask), channelValue(p, visual->green_mask),
                                                    channelValue(p, visual->blue_mask), static_cast<juce::uint8>(255)));
                }
            XDestroyImage(pixels);
        }
    }
    XCloseDisplay(display);
    return result;
}
} // namespace host
