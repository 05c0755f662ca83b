#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SAEWindow;

// The application object: creates the one window and tears everything down in a fixed order.
class JUCESAEApplication final : public juce::JUCEApplication
{
public:
    JUCESAEApplication();
    ~JUCESAEApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

private:
    std::unique_ptr<SAEWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JUCESAEApplication)
};
