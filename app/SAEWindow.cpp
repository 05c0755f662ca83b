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
    setSize(defaultWidth, defaultHeight);
    setVisible(true);
}

SAEWindow::~SAEWindow()
{
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void SAEWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}
