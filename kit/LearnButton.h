#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel
{

// The LEARN control: a push button that also shows where a learn run stands. The editor sets
// the state and progress on each of its ticks and decides what a click does; the button only
// displays them and runs the 900 ms flash after a run has finished.
class LearnButton : public juce::Button, private juce::Timer
{
public:
    // Display states; 0 to 2 are the chain's own learn states, passed as they come.
    enum State
    {
        idle = 0,
        listening = 1,
        settingLevels = 2,
        learned = 3
    };

    LearnButton();
    ~LearnButton() override;

    // Progress (0 ... 1) matters while listening; changes under 0.005 within one state are
    // ignored so regular updates do not repaint for invisible changes.
    void setState(int state, double progress);

    // The state the button shows now (learned falls back to idle by itself).
    int getState() const { return state; }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void timerCallback() override;

private:
    int state = idle;
    double progress = 0.0;
    double fadeStartMs = 0.0;
    float fadeAlpha = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LearnButton)
};

} // namespace quorvel
