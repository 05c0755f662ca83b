#include "app/SAEWindow.h"

SAEWindow* theMainWindow = nullptr;

SAEWindow::SAEWindow(const juce::String& title)
    : juce::DocumentWindow(title, juce::Colour(0xFFFFFFFF), juce::DocumentWindow::closeButton, true)
{
    theMainWindow = this;
    setBackgroundColour(juce::Colour(0xFFFFFFFF));
    setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    // Centred rather than at the screen's corner: some X11 window managers (openbox) map a window
    // placed at 0,0 at their own default size; the saved geometry overrides this after a restart.
    centreWithSize(defaultWidth, defaultHeight);
    wantedWidth = getWidth();
    wantedHeight = getHeight();
    shownAt = juce::Time::getMillisecondCounter();
    setVisible(true);
}

SAEWindow::~SAEWindow()
{
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void SAEWindow::resized()
{
    juce::DocumentWindow::resized();
    if (juce::Time::getMillisecondCounter() - shownAt >= settleMs)
        return;
    if (getWidth() != wantedWidth || getHeight() != wantedHeight)
    {
        juce::Component::SafePointer<SAEWindow> window(this);
        juce::MessageManager::callAsync([window] {
            if (window != nullptr)
                window->setSize(window->wantedWidth, window->wantedHeight);
        });
    }
}

void SAEWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}
