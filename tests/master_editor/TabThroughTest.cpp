// Walking the chain-mastering editor's value fields with Tab, typing nothing, as a user
// exploring the editor by keyboard does: nothing may reach the host.

#include "EditorFixture.h"
#include "FrameworkAssertions.h"
#include "Input.h"
#include "ParameterHost.h"

TEST(MasterEditorTypedEntry, TabbingThroughEveryFieldWritesNothing)
{
    editortest::OpenEditor open;
    std::vector<quorvel::QuorvelKnob*> knobs;
    quorvel::collectKnobs(*open.editor, knobs);
    ASSERT_GT(knobs.size(), 10u);

    std::vector<std::unique_ptr<testkit::HostRecorder>> recorders;
    std::vector<float> before;
    for (auto* p : open.processor.getParameters())
    {
        recorders.push_back(std::make_unique<testkit::HostRecorder>(*p));
        before.push_back(p->getValue());
    }

    auto fieldOf = [](quorvel::QuorvelKnob& knob) { return dynamic_cast<quorvel::QuorvelKnob::ValueEditor*>(knob.getChildComponent(1)); };
    {
        // The editor is not in a window here, and the framework asserts that a component taking
        // the keyboard focus is showing; each field still opens and passes the focus on.
        testkit::ExpectedFrameworkAssertions offScreen("juce_Component.cpp");
        auto& first = *knobs.front();
        first.mouseDown(testkit::mouseEventAt(first, { first.getWidth() / 2.0f, first.getHeight() - 20.0f }));
        for (size_t i = 0; i <= knobs.size(); ++i)
        {
            auto* field = fieldOf(*knobs[i % knobs.size()]);
            ASSERT_TRUE(field != nullptr && field->isVisible()) << i;
            field->keyPressed(juce::KeyPress(juce::KeyPress::tabKey));
            testkit::pumpMessages(5);
        }
        fieldOf(*knobs[1 % knobs.size()])->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        testkit::pumpMessages(20);
    }

    const auto parameters = open.processor.getParameters();
    for (size_t i = 0; i < recorders.size(); ++i)
    {
        EXPECT_EQ(recorders[i]->begins(), 0) << parameters[static_cast<int>(i)]->getName(64);
        EXPECT_EQ(parameters[static_cast<int>(i)]->getValue(), before[i]) << parameters[static_cast<int>(i)]->getName(64);
    }
}
