#include "cli/FileRun.h"

#include "base/platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// How often the progress line is redrawn at most.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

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

    // Clears the line before other text goes to standard error, and at the end.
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

} // namespace

bool runFiles(int count, int jobs, const OutputMode& mode, const std::function<void(int, FileResult&)>& work)
{
    std::vector<std::unique_ptr<FileResult>> results(size_t(std::max(count, 0)));
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<int> next { 0 };

    auto worker = [&] {
        for (int i = next++; i < count; i = next++)
        {
            auto result = std::make_unique<FileResult>();
            work(i, *result);
            const std::lock_guard<std::mutex> guard(lock);
            results[size_t(i)] = std::move(result);
            finished.notify_one();
        }
    };
    const int threadCount = std::max(1, std::min(jobs, count));
    // The calling thread writes, so output streams out while the workers go on.
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount && count > 0; ++t)
        threads.emplace_back(worker);

    Progress progress(count, !mode.json && !mode.quiet && Zarn::platform::isTerminal(stderr));
    bool allOk = true;
    for (int written = 0; written < count; ++written)
    {
        std::unique_ptr<FileResult> result;
        {
            std::unique_lock<std::mutex> guard(lock);
            while (!results[size_t(written)])
                if (finished.wait_for(guard, kProgressInterval) == std::cv_status::timeout)
                {
                    guard.unlock();
                    progress.update(written, false);
                    guard.lock();
                }
            result = std::move(results[size_t(written)]);
        }
        allOk = allOk && result->ok;
        if (!result->errors.empty())
            progress.clear();
        writeResult(*result, mode);
        progress.update(written + 1, written + 1 == count);
    }
    progress.clear();
    for (std::thread& thread : threads)
        thread.join();
    return allOk;
}
