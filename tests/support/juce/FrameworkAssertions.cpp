/*
 * Turns framework assertion messages into test failures unless they come from the one source file
 * currently declared as expected. The logger passes every other message on unchanged.
 * ExpectedFrameworkAssertions sets that file through a shared atomic for its lifetime and clears
 * it on destruction.
 */
#include "FrameworkAssertions.h"

#include <gtest/gtest.h>

namespace testkit
{
namespace
{
// The framework's words for one failure: "JUCE Assertion failure in <file>:<line>".
const char* const failurePrefix = "JUCE Assertion failure in ";

std::atomic<const char*> expectedSourceFile { nullptr };
} // namespace

void AssertionsFailTests::logMessage(const juce::String& message)
{
    if (! message.startsWith(failurePrefix))
    {
        outputDebugString(message);  // where it would go without this logger
        return;
    }
    const char* expected = expectedSourceFile.load();
    // The ':' after the file name stops a name from matching a longer file name that starts the
    // same way.
    if (expected != nullptr && message.substring(juce::String(failurePrefix).length()).startsWith(juce::String(expected) + ":"))
        return;
    // With no test running, the assertion happened outside any test, so it is flagged in
    // outsideTests and printed as well as reported.
    if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr)
    {
        outsideTests.store(true);
        outputDebugString(message);
    }
    ADD_FAILURE() << message;
}

ExpectedFrameworkAssertions::ExpectedFrameworkAssertions(const char* sourceFile)
{
    const char* none = nullptr;
    // The swap succeeds only if no file is registered yet, so a second guard active at the same
    // time fails the test.
    const bool first = expectedSourceFile.compare_exchange_strong(none, sourceFile);
    EXPECT_TRUE(first) << "one expected framework assertion at a time";
}

ExpectedFrameworkAssertions::~ExpectedFrameworkAssertions()
{
    expectedSourceFile.store(nullptr);
}

} // namespace testkit
