#include "cli/FileRun.h"

#include "base/ProcessorGate.h"
#include "base/platform/Platform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{

// How often the progress line is redrawn at most.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// How many files per thread may be done ahead of the output: results wait in memory, and when
// the output fails only these few were begun in vain.
constexpr int kFilesAheadPerThread = 2;

// "<done>/<count> files, <rate> files/s" on a terminal: redrawn at most every kProgressInterval
// and left standing until the next drawing; taken away only for a line of other text, and drawn
// again right after it.
class Progress
{
public:
    Progress(int total, bool shown) : count(total), visible(shown) {}

    // Draws the line when the last drawing is kProgressInterval old.
    void update(int done)
    {
        if (visible && std::chrono::steady_clock::now() - lastDrawn >= kProgressInterval)
            draw(done);
    }

    // Before other text reaches the terminal.
    void hide()
    {
        if (drawnLength == 0)
            return;
        std::fprintf(stderr, "\r%*s\r", drawnLength, "");
        std::fflush(stderr);
        drawnLength = 0;
    }

    // After that text: the line again at once, so it stays in sight between the lines.
    void show(int done)
    {
        if (visible)
            draw(done);
    }

private:
    void draw(int done)
    {
        const auto now = std::chrono::steady_clock::now();
        lastDrawn = now;
        const double seconds = std::chrono::duration<double>(now - started).count();
        char text[96];
        const int length = std::snprintf(text, sizeof text, "%d/%d files, %.0f files/s ", done, count,
                                         seconds > 0 ? done / seconds : 0.0);
        // One write: the last drawing cleared (it may be longer), then the new one.
        std::fprintf(stderr, "\r%*s\r%s", drawnLength, "", text);
        std::fflush(stderr);
        drawnLength = std::max(0, std::min(length, int(sizeof text) - 1));
    }

    const int count;
    const bool visible;
    int drawnLength = 0; // characters on the terminal's line; 0 when nothing is drawn
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn = started - kProgressInterval;
};

// 1234567 as "1,234,567".
std::string grouped(int number)
{
    std::string digits = std::to_string(number);
    for (int at = int(digits.size()) - 3; at > 0 && digits[size_t(at) - 1] != '-'; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

// How many results of a run were of each subject, and how many of its files failed.
struct Tally
{
    int files = 0;
    int failedFiles = 0;
    int missing = 0;      // paths that named nothing
    int emptyFolders = 0; // folders that yielded no file

    void add(const FileResult& result)
    {
        if (result.subject == FileResult::Subject::nothing)
            ++missing;
        else if (result.subject == FileResult::Subject::folder)
            ++emptyFolders;
        else
        {
            ++files;
            failedFiles += result.ok ? 0 : 1;
        }
    }
};

// "<n> <one>" or "<n> <many>", digits grouped.
std::string counted(int number, const char* one, const char* many)
{
    return grouped(number) + " " + (number == 1 ? one : many);
}

// Paths that named nothing and folders that yielded none are not called files.
void writeSummary(const Tally& tally, const char* doneVerb, double seconds, const std::string& ending)
{
    std::string text = counted(tally.files, "file", "files") + ": " + grouped(tally.files - tally.failedFiles) + " "
                       + doneVerb + ", " + grouped(tally.failedFiles) + " failed";
    if (tally.missing > 0)
        text += "; " + counted(tally.missing, "path", "paths") + " not found";
    if (tally.emptyFolders > 0)
        text += "; " + counted(tally.emptyFolders, "folder", "folders") + " without files";
    std::fprintf(stderr, "%s, %.1f s%s\n", text.c_str(), seconds, ending.c_str());
    std::fflush(stderr);
}

// Why a run ended before its last file, for the summary's end: "; interrupted, 12 files not
// begun"; empty for a run that went through.
std::string stopNote(bool interrupted, bool outputClosed, int notBegun)
{
    if (!interrupted && !outputClosed)
        return std::string();
    return std::string("; ") + (interrupted ? "interrupted" : "output closed") + ", " + grouped(notBegun)
           + (notBegun == 1 ? " file" : " files") + " not begun";
}

// Whether what writeResult writes for result reaches the terminal the progress is drawn on.
bool reachesTerminal(const FileResult& result, const OutputMode& mode, bool outputOnTerminal)
{
    return !result.errors.empty() || !result.warnings.empty()
           || (outputOnTerminal && !mode.json && !mode.quiet && !result.lines.empty());
}

bool interrupted()
{
    return Zarn::platform::interruptionRequested() != Zarn::platform::Interruption::kNone;
}

// One run of runFiles. No thread is set aside to write: the thread that finishes the file at the
// output's head writes it and every finished one after it, while the others go on working. A
// result is thus handed over without waking a sleeping thread, which costs a batch of small files
// more than the writing itself. Whoever writes holds the output (writing): the progress line is
// drawn by that thread only.
class FileRunner
{
public:
    FileRunner(int count, int jobs, const OutputMode& mode, const std::function<void(int, FileResult&)>& work,
               int diskWaiters)
        : count(count), mode(mode), work(work),
          threadCount(std::max(1, std::min(jobs + std::max(0, diskWaiters), count))), gate(jobs),
          ahead(kFilesAheadPerThread * threadCount), results(size_t(std::max(count, 0))),
          progress(count, !mode.json && !mode.quiet && Zarn::platform::isTerminal(stderr)),
          outputOnTerminal(Zarn::platform::isTerminal(stdout))
    {
    }

    // Works through the files and writes their results; returns when every thread is done.
    void run()
    {
        std::vector<std::thread> threads;
        {
            const std::lock_guard<std::mutex> guard(lock);
            working = count > 0 ? threadCount : 0;
        }
        for (int t = 0; t < threadCount && count > 0; ++t)
            threads.emplace_back([this] { workerLoop(); });
        {
            // The calling thread redraws the progress while no file comes in to do it.
            std::unique_lock<std::mutex> guard(lock);
            while (working > 0)
                if (workersDone.wait_for(guard, kProgressInterval) == std::cv_status::timeout && !writing)
                {
                    writing = true;
                    const int done = written;
                    guard.unlock();
                    progress.update(done);
                    guard.lock();
                    writeReady(guard);
                }
            stopped = true;
        }
        for (std::thread& thread : threads)
            thread.join();
        progress.hide();
    }

    bool allOk = true;
    bool outputOk = true;
    Tally tally;
    int next = 0; // the next file to begin; guarded by lock while the threads run

private:
    void workerLoop()
    {
        while (workOne())
            ;
        const std::lock_guard<std::mutex> guard(lock);
        if (--working == 0)
            workersDone.notify_one();
    }

    // Begins the next file, when there is one to begin, and works it through; false when no
    // further file is to be begun.
    bool workOne()
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            advanced.wait(guard, [&] { return stopped || next >= count || next < written + ahead; });
            if (stopped || next >= count || interrupted())
                return false;
        }
        // A thread that waits for the output holds no slot: the file at the output's head may need
        // one to come back from the disk. A file is begun only with a slot in hand.
        auto result = std::make_unique<FileResult>();
        int i = 0;
        {
            const Zarn::ProcessorGate::Slot slot(gate);
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (stopped || next >= count || interrupted())
                    return false;
                if (next >= written + ahead)
                    return true;
                i = next++;
            }
            work(i, *result);
        }
        std::unique_lock<std::mutex> guard(lock);
        results[size_t(i)] = std::move(result);
        if (!writing)
        {
            writing = true;
            writeReady(guard);
        }
        return true;
    }

    // With the output held (writing) and lock locked: writes the results at the output's head
    // until one is missing, then lets go of the output. Results that come in meanwhile are seen
    // here, as their threads find the output held and leave them.
    void writeReady(std::unique_lock<std::mutex>& guard)
    {
        while (!stopped && written < count && results[size_t(written)])
        {
            const std::unique_ptr<FileResult> result = std::move(results[size_t(written)]);
            const int index = written;
            guard.unlock();
            const bool ok = writeOne(*result, index);
            guard.lock();
            written = index + 1;
            stopped = !ok;
            advanced.notify_all();
        }
        writing = false;
    }

    bool writeOne(FileResult& result, int index)
    {
        allOk = allOk && result.ok;
        tally.add(result);
        const bool shownOnTerminal = reachesTerminal(result, mode, outputOnTerminal);
        if (shownOnTerminal)
            progress.hide();
        outputOk = writeResult(result, mode);
        if (outputOk && shownOnTerminal)
            progress.show(index + 1);
        else if (outputOk)
            progress.update(index + 1);
        return outputOk;
    }

    const int count;
    const OutputMode& mode;
    const std::function<void(int, FileResult&)>& work;
    const int threadCount;
    Zarn::ProcessorGate gate;
    const int ahead;
    std::vector<std::unique_ptr<FileResult>> results;
    Progress progress;            // drawn by the thread that holds the output
    const bool outputOnTerminal;

    std::mutex lock;
    std::condition_variable advanced;    // the output moved on, or stopped
    std::condition_variable workersDone; // the last thread stopped working
    int written = 0;      // results written so far; guarded by lock
    bool stopped = false; // standard output failed, or the run ended; guarded by lock
    bool writing = false; // a thread holds the output; guarded by lock
    int working = 0;      // threads still working; guarded by lock
};

} // namespace

bool runFiles(int count, int jobs, const OutputMode& mode, const char* doneVerb,
              const std::function<void(int, FileResult&)>& work, int diskWaiters)
{
    const auto started = std::chrono::steady_clock::now();
    // From here an interrupt or a request to end lets the files in progress finish.
    Zarn::platform::catchInterruptions();
    FileRunner runner(count, jobs, mode, work, diskWaiters);
    runner.run();
    // A run stopped by failing output counts the files it wrote. An interrupted one always
    // tells what it left undone, wherever standard error goes.
    const bool wasInterrupted = interrupted();
    if ((Zarn::platform::isTerminal(stderr) && !mode.quiet) || wasInterrupted)
        writeSummary(runner.tally, doneVerb,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                     stopNote(wasInterrupted, !runner.outputOk, count - runner.next));
    return runner.allOk && runner.outputOk;
}
