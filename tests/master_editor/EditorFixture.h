#pragma once

// Quorvel Master's processor with its editor opened as a host opens it, and the editor's
// children found the way a user sees them: by type and position in the component tree.

#include "QuorvelMasterEditor.h"
#include "QuorvelMasterProcessor.h"
#include "Snapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace editortest
{

template <typename Type>
std::vector<Type*> childrenOfType(juce::Component& parent)
{
    std::vector<Type*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*>(child))
            found.push_back(typed);
    return found;
}

template <typename Type>
Type* onlyChildOfType(juce::Component& parent)
{
    const auto found = childrenOfType<Type>(parent);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? nullptr : found.front();
}

struct OpenEditor
{
    OpenEditor()
    {
        editor.reset(dynamic_cast<QuorvelMasterEditor*>(processor.createEditorIfNeeded()));
        EXPECT_NE(editor, nullptr);
    }

    ~OpenEditor() { close(); }

    // Deletes the editor as a host's view does when the window closes.
    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    void setPhysical(const char* id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }

    quorvel::HeaderBar& header() { return *onlyChildOfType<quorvel::HeaderBar>(*editor); }
    QuorvelMasterEditor::ReadoutSlot& readout()
    {
        return *onlyChildOfType<QuorvelMasterEditor::ReadoutSlot>(header());
    }
    juce::Viewport& viewport() { return *onlyChildOfType<juce::Viewport>(*editor); }
    juce::Component& strip() { return *viewport().getViewedComponent(); }
    std::vector<quorvel::ModuleCard*> cards() { return childrenOfType<quorvel::ModuleCard>(strip()); }
    quorvel::LearnButton& learnButton() { return *onlyChildOfType<quorvel::LearnButton>(*editor); }
    // The editor's own toggles, left to right: STUDIO, then REEL.
    std::vector<quorvel::QuorvelToggle*> profileToggles() { return childrenOfType<quorvel::QuorvelToggle>(*editor); }
    juce::ComboBox& profileBox() { return *onlyChildOfType<juce::ComboBox>(*editor); }

    QuorvelMasterProcessor processor;
    std::unique_ptr<QuorvelMasterEditor> editor;
};

} // namespace editortest
