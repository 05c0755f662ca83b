// The panel's log: lines from any thread. A worker's lines wait in a queue (or, while it works
// on a file, in that file's own list) and the message thread appends what is queued at most
// once per frame, so no worker ever waits for the message thread.

#include "app/SAEContentPanel.h"

#include "app/SAEWindow.h"

using Zarn::ZString;

namespace
{

constexpr const char* kErrorPrefix = "ERROR: ";
// The queue is appended at most this often (about one frame at 60 Hz).
constexpr juce::uint32 kFlushIntervalMs = 16;

// The lines of the file this thread is working on; null outside a file.
thread_local std::vector<juce::String>* fileLines = nullptr;

} // namespace

void SAEContentPanel::log(const juce::String& line)
{
    appendToLog(line);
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

void SAEContentPanel::appendToLog(const juce::String& line)
{
    if (fileLines != nullptr)
    {
        fileLines->push_back(line);
        return;
    }
    if (!logQueue.push(line))
        return;
    showQueuedLines();
}

void SAEContentPanel::setFileLines(std::vector<juce::String>* lines)
{
    fileLines = lines;
}

void SAEContentPanel::queueLines(std::vector<juce::String>&& lines)
{
    if (lines.empty() || !logQueue.push(std::move(lines)))
        return;
    showQueuedLines();
}

void SAEContentPanel::showQueuedLines()
{
    // On the message thread the lines show at once; a worker only wakes the pump.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
        flushLog();
    else
        logPump.request();
}

void SAEContentPanel::flushLog()
{
    logPump.lastFlush = juce::Time::getMillisecondCounter();
    // Cleared before the queue is taken: a line queued after the take asks for the next flush.
    logPump.due = false;
    const juce::StringArray lines = logQueue.take();
    if (logEditor != nullptr)
        logEditor->appendLines(lines);
    updateActivity();
    showProgress();
}

void SAEContentPanel::LogPump::handleAsyncUpdate()
{
    const juce::uint32 since = juce::Time::getMillisecondCounter() - lastFlush;
    if (since >= kFlushIntervalMs)
        panel.flushLog();
    else if (!isTimerRunning())
        startTimer(static_cast<int>(kFlushIntervalMs - since));
}

void SAEContentPanel::LogPump::timerCallback()
{
    stopTimer();
    panel.flushLog();
}

// ---- Logo and progress (message thread) ----------------------------------------------------

void SAEContentPanel::updateActivity()
{
    const bool running = getRunningJobCount() > 0;
    if (running && !activityShown)
    {
        activityShown = true;
        lingerTimer.stopTimer();
        eventMonitor.startActivity();
    }
    else if (!running && activityShown)
    {
        activityShown = false;
        eventMonitor.stopActivity();
        // The logo plays out its animation before its timer stops.
        lingerTimer.startTimer(juce::jmax(1, activityLingerMs));
    }
}

void SAEContentPanel::LingerTimer::timerCallback()
{
    stopTimer();
    if (!panel.activityShown)
        panel.eventMonitor.finishActivity();
}

juce::String SAEContentPanel::getProgressText() const
{
    if (getRunningJobCount() == 0)
        return {};
    return withSeparators(filesDone.load()) + " of " + withSeparators(filesTotal.load());
}

void SAEContentPanel::showProgress()
{
    const juce::String progress = getProgressText();
    if (progress == shownProgress)
        return;
    shownProgress = progress;
    if (auto* window = findParentComponentOfClass<SAEWindow>())
        window->showProgress(progress);
}
