// The panel's log: lines appended from any thread, each under the message-manager lock.

#include "app/SAEContentPanel.h"

#include <algorithm>

using Zarn::ZString;

namespace
{

constexpr const char* kErrorPrefix = "ERROR: ";

} // namespace

void SAEContentPanel::log(const juce::String& line)
{
    appendToLog(line + "\n");
}

void SAEContentPanel::log(const ZString& line)
{
    log(juce::String::fromUTF8(line.text(), line.length()));
}

void SAEContentPanel::log(const char* line)
{
    log(juce::String::fromUTF8(line));
}

void SAEContentPanel::logError(const juce::String& line)
{
    log(kErrorPrefix + line);
}

void SAEContentPanel::logError(const ZString& line)
{
    logError(juce::String::fromUTF8(line.text(), line.length()));
}

void SAEContentPanel::logError(const char* line)
{
    logError(juce::String::fromUTF8(line));
}

void SAEContentPanel::appendToLog(const juce::String& text)
{
    runWithMessageLock([this, &text] {
        if (logEditor == nullptr)
            return;
        // Inserted at the end rather than replacing the whole text, which would parse the
        // whole log again. The insertion leaves the caret after the line, scrolled into view;
        // any selection the user made goes, as it would with a new text.
        if (logEditor->getCaretPosition() != logEditor->getTotalNumChars()
            || !logEditor->getHighlightedRegion().isEmpty())
            logEditor->moveCaretToEnd(false);
        logEditor->insertTextAtCaret(text);
    });
}

bool SAEContentPanel::runWithMessageLock(const std::function<void()>& action)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return false;
    if (messageManager->isThisTheMessageThread() || messageManager->currentThreadHasLockedMessageManager())
    {
        action();
        return true;
    }

    // A worker waits for the message thread unless shutdown has begun; stopJobs aborts every
    // registered wait, because the message thread then waits for the workers instead.
    const juce::MessageManager::Lock lock;
    {
        const std::lock_guard<std::mutex> guard(logWaitersLock);
        if (logClosed)
            return false;
        logWaiters.push_back(&lock);
    }
    bool gained = false;
    for (;;)
    {
        gained = lock.tryEnter();
        const std::lock_guard<std::mutex> guard(logWaitersLock);
        if (gained || logClosed)
        {
            logWaiters.erase(std::find(logWaiters.begin(), logWaiters.end(), &lock));
            break;
        }
        // A spurious abort: try again.
    }
    if (!gained)
        return false;
    action();
    lock.exit();
    return true;
}
