// The signing job: a worker thread takes the queue of dropped paths and signs (or inspects)
// file after file, reporting every step in the log.

#include "app/SAEContentPanel.h"

#include "app/BatchTokenKeys.h"
#include "app/PinPrompter.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "base/ProcessorGate.h"
#include "base/TextEscape.h"
#include "base/platform/Platform.h"
#include "encrypted/SignProject.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <algorithm>
#include <map>
#include <unordered_set>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

constexpr const char* kJobThreadName = "AsyncSignThread";
constexpr const char* kPoolThreadName = "SignPoolThread";
constexpr const char* kListThreadName = "FolderListThread";

} // namespace

// One job: the paths it took from the queue, the files they name, and the pool's shared state.
struct SAEContentPanel::Job : std::enable_shared_from_this<Job>
{
    ZStringList dropped;
    // The token keys this job opened or failed to open, and the tokens it asked PINs for.
    std::unique_ptr<BatchTokenKeys> tokenKeys;
    std::atomic<int> processed { 0 };
    std::atomic<bool> cancelled { false };
    // The workers' share of the processors: a worker gives its slot back while it waits on the
    // disk, for one of the further threads to sign meanwhile.
    std::unique_ptr<Zarn::ProcessorGate> gate;

    // The files in their order; grows while the lister runs, workers wait for it at its end.
    std::mutex filesLock;
    std::condition_variable filesAdded;
    std::vector<ZString> files;
    int next = 0;
    bool listingDone = false;
    bool listingCut = false; // the lister stopped before it had read every dropped folder
    int filesNotReached = 0; // dropped files the lister stopped before: untouched, never listed

    // Under the panel's pendingLock: keys of every path this job has taken (each once), and of
    // its dropped paths that it still holds from the queue but has not reached yet.
    std::unordered_set<std::string> taken;
    std::unordered_set<std::string> droppedHeld;

    // The lister's own: pool threads started for this job, and whether to start no more.
    int poolStarted = 0;
    bool poolClosed = false;

    // Lines of files finished before their turn; the lines of file nextOut go out next.
    std::mutex orderLock;
    std::map<int, std::vector<juce::String>> waiting;
    int nextOut = 0;

    // Threads other than the job's own still working on this job (workers and the lister).
    std::mutex helpersLock;
    std::condition_variable helpersEnded;
    int helpers = 0;
};

// A further thread of a job (a worker or the lister); deletes itself when done. It keeps the job
// alive, and touches the panel only before it reports its end.
class SAEContentPanel::PoolThread final : public Zarn::ZThread
{
public:
    PoolThread(SAEContentPanel& owner, std::shared_ptr<Job> work, void (SAEContentPanel::*task)(Job&),
               const char* name)
        : Zarn::ZThread(name), panel(owner), job(std::move(work)), doWork(task)
    {
        deleteWhenFinished = true;
    }
    ~PoolThread() override { stop(); }

protected:
    void run() override
    {
        (panel.*doWork)(*job);
        const std::lock_guard<std::mutex> guard(job->helpersLock);
        --job->helpers;
        job->helpersEnded.notify_all();
    }

private:
    SAEContentPanel& panel;
    std::shared_ptr<Job> job;
    void (SAEContentPanel::*doWork)(Job&);
};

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
    bool started = false;
    if (threadStartFailures > 0)
        --threadStartFailures;
    else
        started = thread->start();
    if (!started)
    {
        delete thread;
        // The files stay queued: the next update starts a job for them again.
        logError("cannot start the signing thread: the dropped files stay queued for the next try");
        jobEnded(nullptr);
        return;
    }
    updateActivity();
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

void SAEContentPanel::setWorkersPerJob(int count)
{
    workersPerJob = juce::jmax(1, count);
}

void SAEContentPanel::jobEnded(const Job* job)
{
    // Everything that touches the panel happens under the lock: once the count is down,
    // stopJobs may return and the panel go.
    const std::lock_guard<std::mutex> guard(jobsLock);
    if (job != nullptr)
    {
        liveJobs.erase(std::remove(liveJobs.begin(), liveJobs.end(), job), liveJobs.end());
        if (job->cancelled && !stopping)
        {
            cancelledDone += job->processed;
            cancelledLeft += static_cast<long long>(job->files.size()) - job->processed + job->filesNotReached;
            cancelledWhileListing = cancelledWhileListing || job->listingCut;
            if (--cancelledJobsRunning == 0)
                queueCancelSummary();
        }
    }
    if (--runningJobs == 0)
    {
        filesTotal = 0;
        filesDone = 0;
    }
    logPump.request();
    jobsEnded.notify_all();
}

void SAEContentPanel::queueCancelSummary()
{
    const juce::String counts = withSeparators(cancelledDone) + " files done, " + withSeparators(cancelledLeft)
                                + " files left untouched";
    // Files not yet found were neither done nor counted: the counts cover what was found.
    if (cancelledWhileListing)
        logQueue.push("Cancelled while reading the folder: " + counts + " of the "
                      + withSeparators(cancelledDone + cancelledLeft)
                      + " found so far; the rest of the folder was not read");
    else
        logQueue.push("Cancelled: " + counts);
    cancelledDone = 0;
    cancelledLeft = 0;
    cancelledWhileListing = false;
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
    }
    // Lines of stopped jobs are dropped; no worker waits for the message thread.
    logQueue.close();
    pinPrompter->close();
    std::unique_lock<std::mutex> guard(jobsLock);
    jobsEnded.wait(guard, [this] { return runningJobs == 0; });
}

bool SAEContentPanel::cancelJobs()
{
    const std::lock_guard<std::mutex> guard(jobsLock);
    if (stopping)
        return false;
    int newlyCancelled = 0;
    for (Job* job : liveJobs)
        if (!job->cancelled.exchange(true))
            ++newlyCancelled;
    cancelledJobsRunning += newlyCancelled;
    int dropped = 0;
    {
        const std::lock_guard<std::mutex> pending(pendingLock);
        dropped = pendingFiles.count();
        pendingFiles.clear();
        pendingKeys.clear();
    }
    cancelledLeft += dropped;
    if (newlyCancelled == 0 && dropped == 0)
        return false;
    if (cancelledJobsRunning == 0)
        queueCancelSummary();
    logPump.request();
    return true;
}

// ---- The job (worker threads) -----------------------------------------------------------

void SAEContentPanel::run(Zarn::ZThread&)
{
    auto job = std::make_shared<Job>();
    job->gate = std::make_unique<Zarn::ProcessorGate>(workersPerJob.load());
    job->tokenKeys = std::make_unique<BatchTokenKeys>(jobPinAsker(*job));
    if (!takeQueue(*job))
    {
        jobEnded(job.get());
        return;
    }
    // The lister feeds the workers while it reads, so a big folder is worked on at once.
    if (!startHelper(*job, &SAEContentPanel::listFiles, kListThreadName))
        listFiles(*job);
    workOn(*job);
    {
        std::unique_lock<std::mutex> guard(job->helpersLock);
        job->helpersEnded.wait(guard, [&] { return job->helpers == 0; });
    }
    releaseUnfinished(*job);
    jobEnded(job.get());
}

bool SAEContentPanel::takeQueue(Job& job)
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        if (stopping)
            return false;
        liveJobs.push_back(&job);
    }
    const std::lock_guard<std::mutex> guard(pendingLock);
    job.dropped = pendingFiles;
    pendingFiles.clear();
    pendingKeys.clear();
    for (const ZString& path : job.dropped)
    {
        const std::string key = Zarn::pathKey(path);
        ++activePaths[key];
        job.droppedHeld.insert(key);
    }
    return !job.dropped.isEmpty();
}

bool SAEContentPanel::startHelper(Job& job, void (SAEContentPanel::*work)(Job&), const char* name)
{
    {
        const std::lock_guard<std::mutex> guard(job.helpersLock);
        ++job.helpers;
    }
    auto* helper = new PoolThread(*this, job.shared_from_this(), work, name);
    if (helper->start())
        return true;
    delete helper;
    const std::lock_guard<std::mutex> guard(job.helpersLock);
    --job.helpers;
    return false;
}

void SAEContentPanel::listFiles(Job& job)
{
    const bool inspecting = currentSelection()->selectedId == INSPECT_ITEM_ID;
    bool cut = false;
    int notReached = 0;
    for (int i = 0; i < job.dropped.count(); ++i)
    {
        const ZString& path = job.dropped[i];
        if (listingStopped(job))
        {
            // A dropped folder the lister never reached was not read at all; a dropped file was
            // left untouched as surely as a listed one.
            for (int rest = i; rest < job.dropped.count(); ++rest)
            {
                if (Zarn::platform::folderExists(job.dropped[rest]))
                    cut = true;
                else
                    ++notReached;
            }
            break;
        }
        if (!Zarn::platform::folderExists(path))
        {
            offerFile(job, path);
            continue;
        }
        ::visitJobFiles(path, inspecting, [&](const ZString& file) {
            if (listingHook)
                listingHook(file);
            if (listingStopped(job))
            {
                cut = true;
                return false;
            }
            offerFile(job, file);
            return true;
        });
        const std::string key = Zarn::pathKey(path);
        const std::lock_guard<std::mutex> guard(pendingLock);
        if (job.droppedHeld.erase(key) > 0)
            releaseKeyLocked(key);
    }
    {
        const std::lock_guard<std::mutex> guard(job.filesLock);
        job.listingDone = true;
        job.listingCut = cut;
        job.filesNotReached = notReached;
    }
    job.filesAdded.notify_all();
}

bool SAEContentPanel::listingStopped(const Job& job) const
{
    return job.cancelled || isStopping();
}

void SAEContentPanel::offerFile(Job& job, const ZString& path)
{
    const std::string key = Zarn::pathKey(path);
    {
        const std::lock_guard<std::mutex> guard(pendingLock);
        // Each path once per job, in the place it first comes; and never one that another job
        // holds. This job's own hold on a dropped path becomes the file's.
        if (!job.taken.insert(key).second)
            return;
        int& holders = activePaths[key];
        const bool heldAsDropped = job.droppedHeld.erase(key) > 0;
        if (holders > (heldAsDropped ? 1 : 0))
        {
            if (heldAsDropped)
                --holders;
            return;
        }
        holders = 1;
    }
    size_t listed = 0;
    {
        const std::lock_guard<std::mutex> guard(job.filesLock);
        job.files.push_back(path);
        listed = job.files.size();
    }
    job.filesAdded.notify_one();
    ++filesTotal;
    logPump.request();
    addWorkerIfUseful(job, listed);
}

void SAEContentPanel::addWorkerIfUseful(Job& job, size_t filesListed)
{
    // No more workers than files: the job's own thread is the first. Beyond the processor slots,
    // further workers keep other files' flushes and renames in flight.
    if (job.poolClosed || filesListed <= static_cast<size_t>(job.poolStarted) + 1)
        return;
    if (job.poolStarted + 1 >= workersPerJob.load() + Zarn::kDiskWaitThreads)
        job.poolClosed = true;
    else if (startHelper(job, &SAEContentPanel::workOn, kPoolThreadName))
        ++job.poolStarted;
    else
        job.poolClosed = true; // fewer workers, same work
}

void SAEContentPanel::workOn(Job& job)
{
    for (;;)
    {
        int index = 0;
        ZString path;
        std::vector<juce::String> lines;
        {
            // A worker that has caught up with the lister waits for its next file, then for a
            // slot; it begins a file only with a slot in hand, so a cancel begins no more.
            {
                std::unique_lock<std::mutex> guard(job.filesLock);
                job.filesAdded.wait(guard, [&] { return job.next < static_cast<int>(job.files.size()) || job.listingDone; });
                if (job.cancelled || isStopping() || job.next >= static_cast<int>(job.files.size()))
                    break;
            }
            const Zarn::ProcessorGate::Slot slot(*job.gate);
            {
                const std::lock_guard<std::mutex> guard(job.filesLock);
                if (job.cancelled || isStopping())
                    break;
                if (job.next >= static_cast<int>(job.files.size()))
                    continue;
                index = job.next++;
                path = job.files[size_t(index)];
            }
            if (beforeFileHook)
                beforeFileHook(path);
            setFileLines(&lines);
            {
                const BatchTokenKeys::Scope tokens(*job.tokenKeys);
                processPath(path, index == 0);
            }
            setFileLines(nullptr);
        }
        finishFile(job, index, path, std::move(lines));
    }
}

void SAEContentPanel::finishFile(Job& job, int index, const ZString& path, std::vector<juce::String>&& lines)
{
    {
        const std::lock_guard<std::mutex> guard(job.orderLock);
        if (index != job.nextOut)
            job.waiting.emplace(index, std::move(lines));
        else
        {
            queueLines(std::move(lines));
            ++job.nextOut;
            for (auto ahead = job.waiting.begin(); ahead != job.waiting.end() && ahead->first == job.nextOut;
                 ahead = job.waiting.erase(ahead))
            {
                queueLines(std::move(ahead->second));
                ++job.nextOut;
            }
        }
        ++job.processed;
    }
    releasePath(path);
    ++filesDone;
}

void SAEContentPanel::releaseUnfinished(Job& job)
{
    // Every file begun was finished: the files never begun (the job was cancelled or stopped)
    // follow them, and are free for later drops, as are drops the lister never reached.
    const std::lock_guard<std::mutex> files(job.filesLock);
    const std::lock_guard<std::mutex> guard(pendingLock);
    for (size_t i = static_cast<size_t>(juce::jmax(0, job.processed.load())); i < job.files.size(); ++i)
        releaseKeyLocked(Zarn::pathKey(job.files[i]));
    for (const std::string& key : job.droppedHeld)
        releaseKeyLocked(key);
    job.droppedHeld.clear();
}

void SAEContentPanel::releasePath(const ZString& path)
{
    const std::string key = Zarn::pathKey(path);
    const std::lock_guard<std::mutex> guard(pendingLock);
    releaseKeyLocked(key);
}

void SAEContentPanel::releaseKeyLocked(const std::string& key)
{
    const auto found = activePaths.find(key);
    if (found != activePaths.end() && --found->second <= 0)
        activePaths.erase(found);
}

void SAEContentPanel::processPath(const ZString& path, bool isFirst)
{
    if (isStopping())
        return;
    if (Zarn::platform::folderExists(path))
    {
        const bool inspecting = currentSelection()->selectedId == INSPECT_ITEM_ID;
        ZStringList files;
        ::listJobFiles(path, inspecting, files);
        for (int j = 0; j < files.count(); ++j)
            processPath(files[j], isFirst && j == 0);
        return;
    }
    if (!Zarn::platform::fileExistsSettled(path))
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
        // Both names come from files (key file, settings): one line each, whatever they hold.
        log(ZString::format("Key to use:    %s", Zarn::escapeControlBytes(key->getDisplayName()).text()));
        log(ZString::format("Signer Name: %s", Zarn::escapeControlBytes(signerName).text()));
    }
    BatchTokenKeys* tokens = BatchTokenKeys::onThisThread();
    BatchTokenKeys::Failure failure;
    if (tokens != nullptr && !tokens->open(*key, failure))
    {
        const ZString keyName = "key '" + Zarn::escapeControlBytes(key->getDisplayName()) + "'";
        // The reason once, where the job met it; then one line for each file left alone.
        if (failure.firstTime)
            logError("cannot open " + keyName + ": " + failure.reason);
        logError((failure.noPinGiven ? ZString("no PIN given") : keyName + " not open") + ", left unchanged: " + path);
        return;
    }
    signProjectFile(path, *key, signerName, encrypt, logAdapter, this);
}

PinAsker SAEContentPanel::jobPinAsker(const Job& job)
{
    const PinAsker ask = pinAsker ? pinAsker : [prompter = pinPrompter](const ZString& tokenLabel, SecureBuffer& pin) {
        return prompter->ask(tokenLabel, pin);
    };
    return [this, &job, ask](const ZString& tokenLabel, SecureBuffer& pin) {
        if (job.cancelled || isStopping())
            return PinAnswer::cancelled;
        return ask(tokenLabel, pin);
    };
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
