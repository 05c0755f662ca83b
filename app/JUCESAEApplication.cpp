#include "app/JUCESAEApplication.h"

#include "app/SAEWindow.h"
#include "app/WineRepaint.h"
#include "base/AutoDelete.h"
#include "base/Errors.h"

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
    mainWindow = std::make_unique<SAEWindow>("Zarn Sign Tool");
    startWineRepaintPump();
}

void JUCESAEApplication::shutdown()
{
    stopWineRepaintPump();
    mainWindow.reset();
    Zarn::AutoDelete::deleteAll();
    Zarn::deleteErrorCallbacks();
}
