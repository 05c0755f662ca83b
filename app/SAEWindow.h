#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one main window; closing it quits the application.
class SAEWindow final : public juce::DocumentWindow
{
public:
    explicit SAEWindow(const juce::String& title);
    ~SAEWindow() override;

    void closeButtonPressed() override;

    static constexpr int defaultWidth = 380;
    static constexpr int defaultHeight = 300;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SAEWindow)
};

// The one window of the process, read by the panel's mouse handlers to move it.
extern SAEWindow* theMainWindow;
