// Saving the log: a file dialog that starts where the log was last saved, then the whole log as
// UTF-8 text through the checked replace. A log too big for the clipboard is kept this way.

#include "app/SAEContentPanel.h"

#include "app/LogFile.h"
#include "base/platform/Platform.h"

using Zarn::ZString;

namespace
{

constexpr const char* kDialogTitle = "Save the log as";
constexpr const char* kLogFilePattern = "*.txt";
// Date and time in the name keep one save from proposing to overwrite the last; no colons,
// which Windows file names cannot hold.
constexpr const char* kLogFileNameFormat = "Zarn Sign Tool log %Y-%m-%d %H-%M-%S.txt";

// The folder at path when it is an absolute path to an existing folder; juce::File() otherwise
// (a settings file edited by hand may hold anything).
juce::File existingFolder(const ZString& path)
{
    const juce::String text = juce::String::fromUTF8(path.text(), path.length());
    if (text.isEmpty() || !juce::File::isAbsolutePath(text) || !Zarn::platform::folderExists(path))
        return {};
    return juce::File(text);
}

} // namespace

juce::File SAEContentPanel::proposedLogFile() const
{
    juce::File folder = existingFolder(logFolder);
    if (folder == juce::File())
        folder = existingFolder(Zarn::platform::userDocumentsFolder());
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return folder.getChildFile(juce::Time::getCurrentTime().formatted(kLogFileNameFormat));
}

void SAEContentPanel::saveLog()
{
    flushLog();
    if (logEditor == nullptr || logEditor->getNumLines() == 0 || choosingLogFile)
        return;
    choosingLogFile = true;
    juce::Component::SafePointer<SAEContentPanel> self(this);
    auto chosen = [self](const juce::File& file) {
        if (self == nullptr)
            return;
        self->choosingLogFile = false;
        if (file != juce::File())
            self->saveLogTo(ZString(file.getFullPathName().toRawUTF8()));
    };
    if (logFileChooser)
        logFileChooser(proposedLogFile(), std::move(chosen));
    else
        chooseWithDialog(proposedLogFile(), std::move(chosen));
}

void SAEContentPanel::chooseWithDialog(const juce::File& proposed, std::function<void(const juce::File&)> chosen)
{
    logDialog = std::make_unique<juce::FileChooser>(kDialogTitle, proposed, kLogFilePattern);
    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::warnAboutOverwriting;
    logDialog->launchAsync(flags, [chosen](const juce::FileChooser& dialog) { chosen(dialog.getResult()); });
}

bool SAEContentPanel::saveLogTo(const ZString& path)
{
    if (logEditor == nullptr)
        return false;
    flushLog(); // lines still queued are part of the log
    const int lineCount = logEditor->getNumLines();
    ZString problem;
    if (!writeLogFile(path, logEditor->getText(), problem))
    {
        logError("the log was not saved to " + path + ": " + problem);
        return false;
    }
    logFolder = path.getParentFolder();
    log("Log saved to " + juce::String::fromUTF8(path.text(), path.length()) + " (" + withSeparators(lineCount)
        + " lines)");
    return true;
}
