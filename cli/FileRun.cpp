#include "cli/FileRun.h"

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

class Progress
{
public:
    Progress(int total, bool shown) : count(total), visible(shown) {}

    void update(int done, bool force)
    {
        if (!visible)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastDrawn < kProgressInterval)
            return;
        lastDrawn = now;
        const double seconds = std::chrono::duration<double>(now - started).count();
        std::fprintf(stderr, "\r%d/%d files, %.0f files/s ", done, count, seconds > 0 ? done / seconds : 0.0);
        std::fflush(stderr);
        drawn = true;
    }

    // Clears the line before any other text reaches the terminal, and at the end.
    void clear()
    {
        if (!drawn)
            return;
        std::fprintf(stderr, "\r%*s\r", 40, "");
        std::fflush(stderr);
        drawn = false;
    }

private:
    const int count;
    const bool visible;
    bool drawn = false;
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
void writeSummary(const Tally& tally, const char* doneVerb, double seconds)
{
    std::string text = counted(tally.files, "file", "files") + ": " + grouped(tally.files - tally.failedFiles) + " "
                       + doneVerb + ", " + grouped(tally.failedFiles) + " failed";
    if (tally.missing > 0)
        text += "; " + counted(tally.missing, "path", "paths") + " not found";
    if (tally.emptyFolders > 0)
        text += "; " + counted(tally.emptyFolders, "folder", "folders") + " without files";
    std::fprintf(stderr, "%s, %.1f s\n", text.c_str(), seconds);
    std::fflush(stderr);
}

} // namespace

bool runFiles(int count, int jobs, const OutputMode& mode, const char* doneVerb,
              const std::function<void(int, FileResult&)>& work)
{
    const auto started = std::chrono::steady_clock::now();
    const int threadCount = std::max(1, std::min(jobs, count));
    const int ahead = kFilesAheadPerThread * threadCount;
    std::vector<std::unique_ptr<FileResult>> results(size_t(std::max(count, 0)));
    std::mutex lock;
    std::condition_variable finished; // a result came in
    std::condition_variable advanced; // the output moved on, or stopped
    int next = 0;         // the next file to begin; guarded by lock
    int written = 0;      // results written so far; guarded by lock
    bool stopped = false; // standard output failed; guarded by lock

    auto worker = [&] {
        for (;;)
        {
            int i = 0;
            {
                std::unique_lock<std::mutex> guard(lock);
                advanced.wait(guard, [&] { return stopped || next >= count || next < written + ahead; });
                if (stopped || next >= count)
                    return;
                i = next++;
            }
            auto result = std::make_unique<FileResult>();
            work(i, *result);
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
    bool outputOk = true;
    for (int index = 0; index < count && outputOk; ++index)
    {
        std::unique_ptr<FileResult> result;
        {
            std::unique_lock<std::mutex> guard(lock);
            while (!results[size_t(index)])
                if (finished.wait_for(guard, kProgressInterval) == std::cv_status::timeout)
                {
                    guard.unlock();
                    progress.update(index, false);
                    guard.lock();
                }
            result = std::move(results[size_t(index)]);
        }
        allOk = allOk && result->ok;
        tally.add(*result);
        progress.clear();
        outputOk = writeResult(*result, mode);
        {
            const std::lock_guard<std::mutex> guard(lock);
            written = index + 1;
            stopped = !outputOk;
        }
        advanced.notify_all();
        if (outputOk)
            progress.update(index + 1, index + 1 == count);
    }
    progress.clear();
    for (std::thread& thread : threads)
        thread.join();
    // A run stopped by failing output counts the files it wrote.
    if (onTerminal && !mode.quiet)
        writeSummary(tally, doneVerb,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return allOk && outputOk;
}
