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
    // Escape cancels the running jobs while the window has the focus.
    bool keyPressed(const juce::KeyPress& key) override;

    // The title tells the jobs' progress ("<title> - 12 of 345"); empty: the plain title.
    void showProgress(const juce::String& progress);

    // The user moves the window: from now on its place is theirs.
    void endSettling();

    // The content panel, owned by the window as its content component.
    SAEContentPanel* getPanel() const { return panel; }

    static constexpr int defaultWidth = 380;
    static constexpr int defaultHeight = 300;

private:
    SAEContentPanel* panel = nullptr;
    juce::String plainTitle;
    // Some X11 window managers (openbox under load) map a new window at their own default size,
    // and JUCE places a new window's frame rather than its content where asked until it knows
    // the frame's size. For this long after showing, a size or position the program did not
    // ask for is put back (unless the user is dragging the window).
    static constexpr juce::uint32 settleMs = 3000;
    static constexpr int settleTickMs = 100;
    juce::uint32 shownAt = 0;
    juce::Rectangle<int> wanted;
    bool positionSettled = false;
    bool isSettling() const;
    void putBackWanted();
    void settleTick();

    struct SettleTimer final : juce::Timer
    {
        explicit SettleTimer(SAEWindow& owner) : window(owner) {}
        void timerCallback() override { window.settleTick(); }
        SAEWindow& window;
    };
    SettleTimer settleTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SAEWindow)
};

// The one window of the process, read by the panel's mouse handlers to move it.
extern SAEWindow* theMainWindow;
