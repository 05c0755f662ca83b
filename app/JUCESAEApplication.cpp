/*
 * Starts and ends the program's window. initialise() installs the look and feel before the window
 * is built and starts the repaint pump last. shutdown() stops the pump first, saves the settings
 * while the window still exists, as its position and size are among them, and deletes the shared
 * objects only after the window.
 */
#include "app/JUCESAEApplication.h"

#include "app/SAEContentPanel.h"
#include "app/SAEWindow.h"
#include "app/WineRepaint.h"
#include "base/AutoDelete.h"
#include "base/Errors.h"
#include "ui/ZarnLookAndFeel.h"

JUCESAEApplication::JUCESAEApplication() = default;
JUCESAEApplication::~JUCESAEApplication() = default;

const juce::String JUCESAEApplication::getApplicationName()
{
    return "Zarn Sign Tool";
}

const juce::String JUCESAEApplication::getApplicationVersion()
{
    return "1.3.0.0";
}

void JUCESAEApplication::initialise(const juce::String& /*commandLine: arguments have no effect*/)
{
    installLookAndFeel();
    mainWindow = std::make_unique<SAEWindow>("Zarn Sign Tool");
    startWineRepaintPump();
}

void JUCESAEApplication::shutdown()
{
    stopWineRepaintPump();
    if (mainWindow != nullptr && mainWindow->getPanel() != nullptr)
    {
        // Jobs end after their current file; the panel and engine objects must outlive them.
        mainWindow->getPanel()->stopJobs();
        mainWindow->getPanel()->saveSettings();
    }
    mainWindow.reset();
    Zarn::AutoDelete::deleteAll();
    Zarn::deleteErrorCallbacks();
}
