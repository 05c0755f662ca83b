#include "app/SAEWindow.h"

#include "app/SAEContentPanel.h"

SAEWindow* theMainWindow = nullptr;

SAEWindow::SAEWindow(const juce::String& title)
    : juce::DocumentWindow(title, juce::Colour(0xFFFFFFFF), juce::DocumentWindow::closeButton, true),
      plainTitle(title)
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
    wanted = getBounds();
    shownAt = juce::Time::getMillisecondCounter();
    setVisible(true);
#if JUCE_LINUX
    settleTimer.startTimer(settleTickMs);
#endif
    panel->setKeysChanged();
    panel->triggerAsyncUpdate();
}

SAEWindow::~SAEWindow()
{
    removeMouseListener(panel);
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void SAEWindow::endSettling()
{
    shownAt = juce::Time::getMillisecondCounter() - settleMs;
    settleTimer.stopTimer();
}

bool SAEWindow::isSettling() const
{
    return shownAt != 0 && juce::Time::getMillisecondCounter() - shownAt < settleMs
        && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}

void SAEWindow::putBackWanted()
{
    juce::Component::SafePointer<SAEWindow> window(this);
    juce::MessageManager::callAsync([window] {
        if (window != nullptr)
            window->setBounds(window->wanted);
    });
}

void SAEWindow::resized()
{
    juce::DocumentWindow::resized();
    if (isSettling() && (getWidth() != wanted.getWidth() || getHeight() != wanted.getHeight()))
        putBackWanted();
}

void SAEWindow::settleTick()
{
    if (!isSettling())
    {
        settleTimer.stopTimer();
        return;
    }
    if (positionSettled)
        return;
    // Only once the frame's size is known can a position be asked for the content itself. The
    // peer is told directly: the component may already believe it is where it was asked to be.
    juce::ComponentPeer* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize {};
    if (!frame || (frame->getTopAndBottom() == 0 && frame->getLeftAndRight() == 0))
        return;
    positionSettled = true;
    // Asked twice, because the peer ignores a request for the bounds it believes it has.
    peer->setBounds(wanted.withWidth(wanted.getWidth() + 1), false);
    peer->setBounds(wanted, false);
}

bool SAEWindow::keyPressed(const juce::KeyPress& key)
{
    if (panel != nullptr && panel->keyPressed(key))
        return true;
    return juce::DocumentWindow::keyPressed(key);
}

void SAEWindow::showProgress(const juce::String& progress)
{
    // ASCII only: X11 drops what the process's locale cannot convert from window titles.
    setName(progress.isEmpty() ? plainTitle : plainTitle + " - " + progress);
}

void SAEWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}
