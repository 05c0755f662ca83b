#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SAEContentPanel;

// The one main window; closing it quits the application.
class SAEWindow final : public juce::DocumentWindow
{
public:
    explicit SAEWindow(const juce::String& title);
    ~SAEWindow() override;

    void closeButtonPressed() override;
    void resized() override;

    // The content panel, owned by the window as its content component.
    SAEContentPanel* getPanel() const { return panel; }

    static constexpr int defaultWidth = 380;
    static constexpr int defaultHeight = 300;

private:
    SAEContentPanel* panel = nullptr;
    // Some X11 window managers (openbox under load) map a new window at their own default size;
    // for this long after showing, a size the program did not ask for is put back.
    static constexpr juce::uint32 settleMs = 3000;
    juce::uint32 shownAt = 0;
    int wantedWidth = 0;
    int wantedHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SAEWindow)
};

// The one window of the process, read by the panel's mouse handlers to move it.
extern SAEWindow* theMainWindow;
