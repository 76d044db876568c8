// Test main for every test that uses the framework: the framework's GUI side is initialised for
// the whole run, X errors are tolerated as a full framework application would tolerate them, and
// a failed framework assertion fails the test it happens in (in a build that keeps them).

#include "FrameworkAssertions.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{

// The framework installs its own forgiving handler only inside a full application. Without
// one, Xlib's default handler ends the process at the first harmless error (an unknown atom
// asked for by a window manager hint on a bare virtual display, for instance).
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    XSetErrorHandler(ignoreXError);
    ::testing::InitGoogleTest(&argc, argv);
    testkit::AssertionsFailTests assertions;
    juce::Logger::setCurrentLogger(&assertions);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    juce::Logger::setCurrentLogger(nullptr);
    return result != 0 || assertions.anyOutsideTests() ? 1 : 0;
}
