#pragma once

// The framework's assertions in the framework tests. A build that keeps them
// (QUORVEL_JUCE_ASSERTIONS) reports each failure to the framework's logger; the test main installs
// `AssertionsFailTests` there, so a failure fails the test it happens in, from any thread. A
// test that provokes one on purpose (hostile input a host may send, a component driven without
// a window) names it with an `ExpectedFrameworkAssertions` for that stretch.

#include <juce_core/juce_core.h>

#include <atomic>

namespace testkit
{

class AssertionsFailTests final : public juce::Logger
{
public:
    // Whether a failure came while no test was running (as the framework started or shut down).
    bool anyOutsideTests() const { return outsideTests.load(); }

private:
    void logMessage(const juce::String& message) override;

    std::atomic<bool> outsideTests { false };
};

// While one lives, failures of the framework's assertions in `sourceFile` (a file name as the
// framework reports it, "juce_Component.cpp" for instance) are expected and do not fail the test.
// One at a time.
class ExpectedFrameworkAssertions
{
public:
    explicit ExpectedFrameworkAssertions(const char* sourceFile);
    ~ExpectedFrameworkAssertions();

    ExpectedFrameworkAssertions(const ExpectedFrameworkAssertions&) = delete;
    ExpectedFrameworkAssertions& operator=(const ExpectedFrameworkAssertions&) = delete;
};

} // namespace testkit
