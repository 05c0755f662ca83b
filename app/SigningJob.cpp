// The signing job: a worker thread takes the queue of dropped paths and signs (or inspects)
// file after file, reporting every step in the log.

#include "app/SAEContentPanel.h"

#include "base/Errors.h"
#include "base/platform/Platform.h"
#include "encrypted/SignProject.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <chrono>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

constexpr const char* kJobThreadName = "AsyncSignThread";

} // namespace

// ---- Starting and ending jobs (message thread / worker) ---------------------------------

void SAEContentPanel::startJob()
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        if (stopping)
            return;
        ++runningJobs;
    }
    auto* thread = new Zarn::ZThread(kJobThreadName, this);
    thread->priority = 0;
    thread->deleteWhenFinished = true;
    if (!thread->start())
    {
        delete thread;
        Zarn::logMessage(Zarn::kSeverityError, "cannot start the signing thread");
        jobEnded();
    }
}

bool SAEContentPanel::runJobHere()
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        if (stopping)
            return false;
        ++runningJobs;
    }
    Zarn::ZThread caller(kJobThreadName);
    run(caller);
    return true;
}

void SAEContentPanel::jobEnded()
{
    const std::lock_guard<std::mutex> guard(jobsLock);
    --runningJobs;
    jobsEnded.notify_all();
}

bool SAEContentPanel::isStopping() const
{
    const std::lock_guard<std::mutex> guard(jobsLock);
    return stopping;
}

int SAEContentPanel::getRunningJobCount() const
{
    const std::lock_guard<std::mutex> guard(jobsLock);
    return runningJobs;
}

void SAEContentPanel::stopJobs()
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        stopping = true;
        jobsEnded.notify_all(); // ends a lingering job's wait
    }
    {
        const std::lock_guard<std::mutex> guard(logWaitersLock);
        logClosed = true;
        for (const juce::MessageManager::Lock* waiter : logWaiters)
            waiter->abort();
    }
    std::unique_lock<std::mutex> guard(jobsLock);
    jobsEnded.wait(guard, [this] { return runningJobs == 0; });
}

// ---- The job (worker thread) -----------------------------------------------------------

void SAEContentPanel::run(Zarn::ZThread&)
{
    ZStringList files;
    {
        const std::lock_guard<std::mutex> guard(pendingLock);
        files = pendingFiles;
        pendingFiles.clear();
    }
    if (files.isEmpty())
    {
        jobEnded();
        return;
    }

    eventMonitor.startActivity();
    for (int i = 0; i < files.count() && !isStopping(); ++i)
        processPath(files[i], i == 0);

    // Once shutdown has begun the message thread no longer animates anything: leave at once.
    std::unique_lock<std::mutex> guard(jobsLock);
    if (!stopping)
    {
        guard.unlock();
        // Under the message lock: stopActivity may want it, and only this wait can be aborted.
        runWithMessageLock([this] { eventMonitor.stopActivity(); });
        guard.lock();
        // The logo plays out its animation before the timer stops.
        jobsEnded.wait_for(guard, std::chrono::milliseconds(activityLingerMs),
                           [this] { return stopping; });
        if (!stopping)
            eventMonitor.finishActivity();
    }
    guard.unlock();
    jobEnded();
}

void SAEContentPanel::processPath(const ZString& path, bool isFirst)
{
    if (isStopping())
        return;
    if (Zarn::platform::folderExists(path))
    {
        const bool inspecting = currentSelection()->selectedId == INSPECT_ITEM_ID;
        ZStringList files;
        listJobFiles(path, inspecting, files);
        for (int j = 0; j < files.count(); ++j)
            processPath(files[j], isFirst && j == 0);
        return;
    }
    if (!Zarn::platform::fileExists(path))
    {
        logError("project file or dir does not exist: " + path);
        return;
    }

    // One consistent copy per file: the user may change the choice while the job runs.
    const std::shared_ptr<const Selection> choice = currentSelection();
    if (choice->selectedId == INSPECT_ITEM_ID)
    {
        inspectFile(path, choice->keys, logAdapter, this);
        return;
    }
    // A container queued in inspect mode must not be rewritten as a project when the user
    // chose a key before its turn came.
    if (!path.getExtension().equalsIgnoreCase(kProjectExtension))
    {
        logError("not a recognized file type: " + path);
        return;
    }
    const int index = choice->selectedId - 1;
    const TKey* key = index >= 0 && index < choice->keys.count() ? choice->keys[index] : nullptr;
    signDroppedFile(path, key, choice->encrypt, isFirst);
}

void SAEContentPanel::listFolderFiles(const ZString& folder, const ZString& ext1, const ZString& ext2,
                                      ZStringList& result)
{
    ::listFolderFiles(folder, ext1, ext2, result);
}

void SAEContentPanel::signDroppedFile(const ZString& path, const TKey* key, bool encrypt, bool isFirst)
{
    if (!validateKey(key))
        return;
    if (isFirst)
    {
        log(ZString::format("Key to use:    %s", key->getDisplayName().text()));
        log(ZString::format("Signer Name: %s", signerName.text()));
    }
    signProjectFile(path, *key, signerName, encrypt, logAdapter, this);
}

// ---- The selection the jobs read ----------------------------------------------------------

void SAEContentPanel::publishSelection()
{
    auto fresh = std::make_shared<Selection>();
    fresh->selectedId = keyCombo != nullptr ? keyCombo->getSelectedId() : 0;
    fresh->encrypt = encryptToggle != nullptr ? encryptToggle->getToggleState() : true;
    fresh->keys = keys;
    const std::lock_guard<std::mutex> guard(selectionLock);
    selection = std::move(fresh);
}

std::shared_ptr<const SAEContentPanel::Selection> SAEContentPanel::currentSelection()
{
    const std::lock_guard<std::mutex> guard(selectionLock);
    return selection;
}
