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

} // namespace

bool runFiles(int count, int jobs, const OutputMode& mode, const char* doneVerb,
              const std::function<void(int, FileResult&)>& work, int diskWaiters)
{
    const auto started = std::chrono::steady_clock::now();
    const int threadCount = std::max(1, std::min(jobs + std::max(0, diskWaiters), count));
    Zarn::ProcessorGate gate(jobs);
    const int ahead = kFilesAheadPerThread * threadCount;
    std::vector<std::unique_ptr<FileResult>> results(size_t(std::max(count, 0)));
    std::mutex lock;
    std::condition_variable finished; // a result came in
    std::condition_variable advanced; // the output moved on, or stopped
    int next = 0;         // the next file to begin; guarded by lock
    int written = 0;      // results written so far; guarded by lock
    bool stopped = false; // standard output failed, or the writing ended; guarded by lock
    // From here an interrupt or a request to end lets the files in progress finish.
    Zarn::platform::catchInterruptions();

    auto worker = [&] {
        for (;;)
        {
            {
                std::unique_lock<std::mutex> guard(lock);
                advanced.wait(guard, [&] { return stopped || next >= count || next < written + ahead; });
                if (stopped || next >= count || interrupted())
                    return;
            }
            // A thread that waits for the output holds no slot: the file at the output's head may
            // need one to come back from the disk. A file is begun only with a slot in hand.
            auto result = std::make_unique<FileResult>();
            int i = 0;
            {
                const Zarn::ProcessorGate::Slot slot(gate);
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    if (stopped || next >= count || interrupted())
                        return;
                    if (next >= written + ahead)
                        continue;
                    i = next++;
                }
                work(i, *result);
            }
            const std::lock_guard<std::mutex> guard(lock);
            results[size_t(i)] = std::move(result);
            finished.notify_one();
        }
    };
    // The calling thread writes, so output streams out while the workers go on.
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount && count > 0; ++t)
        threads.emplace_back(worker);

    const bool onTerminal = Zarn::platform::isTerminal(stderr);
    Progress progress(count, !mode.json && !mode.quiet && onTerminal);
    bool allOk = true;
    Tally tally;
    const bool outputOnTerminal = Zarn::platform::isTerminal(stdout);
    bool outputOk = true;
    bool cutShort = false; // interrupted before the last file was begun
    for (int index = 0; index < count && outputOk; ++index)
    {
        std::unique_ptr<FileResult> result;
        {
            std::unique_lock<std::mutex> guard(lock);
            while (!results[size_t(index)])
            {
                // Workers look at the interruption under this lock before they begin a file: once
                // it is seen here, a file not begun yet never will be.
                cutShort = interrupted() && index >= next;
                if (cutShort)
                    break;
                if (finished.wait_for(guard, kProgressInterval) == std::cv_status::timeout)
                {
                    guard.unlock();
                    progress.update(index);
                    guard.lock();
                }
            }
            if (cutShort)
                break;
            result = std::move(results[size_t(index)]);
        }
        allOk = allOk && result->ok;
        tally.add(*result);
        const bool shownOnTerminal = reachesTerminal(*result, mode, outputOnTerminal);
        if (shownOnTerminal)
            progress.hide();
        outputOk = writeResult(*result, mode);
        {
            const std::lock_guard<std::mutex> guard(lock);
            written = index + 1;
            stopped = !outputOk;
        }
        advanced.notify_all();
        if (outputOk && shownOnTerminal)
            progress.show(index + 1);
        else if (outputOk)
            progress.update(index + 1);
    }
    progress.hide();
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopped = true;
    }
    advanced.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    // A run stopped by failing output counts the files it wrote. An interrupted one always
    // tells what it left undone, wherever standard error goes.
    const bool wasInterrupted = cutShort || interrupted();
    if ((onTerminal && !mode.quiet) || wasInterrupted)
        writeSummary(tally, doneVerb,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                     stopNote(wasInterrupted, !outputOk, count - next));
    return allOk && outputOk;
}
