#include "app/SAEWindow.h"

#include "app/SAEContentPanel.h"

SAEWindow* theMainWindow = nullptr;

SAEWindow::SAEWindow(const juce::String& title)
    : juce::DocumentWindow(title, juce::Colour(0xFFFFFFFF), juce::DocumentWindow::closeButton, true)
{
    theMainWindow = this;
    setBackgroundColour(juce::Colour(0xFFFFFFFF));
    panel = new SAEContentPanel();
    setContentOwned(panel, false);
    panel->buildWidgets();
    setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    addMouseListener(panel, false);
    setSize(defaultWidth, defaultHeight);
    // Without stored geometry this centres the window on the main display.
    panel->loadSettings();
    wantedWidth = getWidth();
    wantedHeight = getHeight();
    shownAt = juce::Time::getMillisecondCounter();
    setVisible(true);
    panel->setKeysChanged();
    panel->triggerAsyncUpdate();
}

SAEWindow::~SAEWindow()
{
    removeMouseListener(panel);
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
