// The main panel without a window: the cost of one log line as the log grows, a batch of
// projects signed and encrypted by the real job (one worker, then one per core) beside the
// engine alone doing the same files on one thread (each rate the median of rounds that
// alternate the cases, as the disk moves them between runs), while a timer on the message thread
// measures how late it runs (the window's responsiveness), and a big folder: how its listing
// grows with its size (beside the system's bare read of the folder, which sets the floor), and
// how soon the job signs its first file. No OpenSSL counterpart: the ratio
// table skips these; each prints its own "RATIO <name> <value>" line. Measured in the first
// run of the program only (the second run masks OpenSSL's instructions, which changes nothing
// here but the time it takes).

#include "app/SAEContentPanel.h"
#include "bench/BenchPipeline.h"
#include "bench/BenchProgram.h"
#include "bench/BenchRatios.h"
#include "base/Files.h"
#include "base/platform/Platform.h"
#include "encrypted/SignProject.h"
#include "keys/TKey.h"
#include "project/FileTypes.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace juce
{
// One step of JUCE's message loop; modal loops (runDispatchLoopUntil) are not compiled in.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

constexpr int kBatchFiles = 10000;
constexpr size_t kProjectBytes = 20000;
constexpr int kStallTimerMs = 10;
constexpr double kIdleSeconds = 5.0;
// Rounds of the batch cases; each rate is the median of its rounds.
constexpr int kRounds = 3;

// Lines appended per measurement at each log length, and measurements per length.
constexpr int kMeasuredLines = 1000;
constexpr int kLogRounds = 5;
const char* const kSigner = "Bench Signer";

// Never shut down: a shutdown at static destruction time would run after statics that JUCE's
// own clean-up still uses (the process ends right after the benchmarks).
juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static auto* const runtime = new juce::ScopedJuceInitialiser_GUI();
    return *runtime;
}

std::unique_ptr<SAEContentPanel> makePanel()
{
    juceRuntime();
    auto panel = std::make_unique<SAEContentPanel>();
    panel->buildWidgets();
    panel->setSize(380, 300);
    return panel;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of the whole process, every thread.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---- The log --------------------------------------------------------------------------------

const std::string kLine = "- some_project_file_name_of_usual_length.zovp";

// Seconds per line for kMeasuredLines lines logged on the message thread, the log already
// holding lines lines; the best of kLogRounds fresh logs, so that a moment in which another
// process had the core does not count.
double lineCostAt(int lines)
{
    double best = 1e9;
    for (int round = 0; round < kLogRounds; ++round)
    {
        auto panel = makePanel();
        juce::StringArray fill;
        for (int i = 0; i < lines; ++i)
            fill.add(juce::String(kLine) + juce::String(i));
        panel->getLogEditor()->appendLines(fill);
        const juce::String line(kLine);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kMeasuredLines; ++i)
            panel->log(line);
        best = std::min(best, secondsSince(start) / kMeasuredLines);
    }
    return best;
}

void BM_LogLineCost(benchmark::State& state)
{
    double at1k = 0, at10k = 0, at100k = 0;
    for (auto _ : state)
    {
        at1k = lineCostAt(1000);
        at10k = lineCostAt(10000);
        at100k = lineCostAt(100000);
    }
    state.counters["us_at_1k"] = at1k * 1e6;
    state.counters["us_at_10k"] = at10k * 1e6;
    state.counters["us_at_100k"] = at100k * 1e6;
    std::printf("RATIO log-line-100k-vs-1k %.3f\n", at100k / at1k);
}

// ---- The batch -------------------------------------------------------------------------------

// Measures how late a message-thread timer fires while the job runs.
class StallMeter final : public juce::Timer
{
public:
    StallMeter() { startTimer(kStallTimerMs); last = juce::Time::getMillisecondCounterHiRes(); }
    ~StallMeter() override { stopTimer(); }
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        worst = std::max(worst, now - last - kStallTimerMs);
        last = now;
    }
    double worst = 0;

private:
    double last = 0;
};

std::string sampleProject(int index)
{
    std::string text = "[Project]\nName=bench" + std::to_string(index) + "\n[Tracks]\n";
    for (int i = 0; text.size() < kProjectBytes; ++i)
        text += "Track" + std::to_string(i) + "=some value with text " + std::to_string(i * 7) + "\n";
    return text;
}

std::string projectPath(const Zarn::ZString& folder, int index)
{
    return std::string(folder.withTrailingBackslash().text()) + "p" + std::to_string(index) + ".zovp";
}

// Every project back to its unsigned text, every container gone.
void writeProjects(const Zarn::ZString& folder)
{
    juce::File(juce::String::fromUTF8(folder.text())).deleteRecursively();
    Zarn::platform::createFolder(folder);
    for (int i = 0; i < kBatchFiles; ++i)
        std::ofstream(projectPath(folder, i), std::ios::binary) << sampleProject(i);
    // On disk before the case starts: their write-back would otherwise fall into the timed case.
    ::sync();
}

class CountingSink final : public Zarn::ErrorMessageCallback
{
public:
    void onErrorMessage(int, const Zarn::ZString&) override { ++errors; }
    int errors = 0;
};

struct DiscardedLines : ReportLog
{
    void logLine(const Zarn::ZString&) override {}
};

// Files per second of the engine alone on plain threads (each a share of the files): what the job
// does per file, minus the log. On two threads it shows what this disk lets two workers reach.
double engineFilesPerSecond(const TKey& key, const Zarn::ZString& folder, int threads)
{
    std::vector<CountingSink> sinks(static_cast<size_t>(threads));
    const auto share = [&](int first) {
        DiscardedLines lines;
        for (int i = first; i < kBatchFiles; i += threads)
            signProjectFile(Zarn::ZString(projectPath(folder, i).c_str()), key, kSigner, true, lines,
                            &sinks[size_t(first)]);
    };
    const auto start = std::chrono::steady_clock::now();
    bench::runShares(threads, share);
    const double seconds = secondsSince(start);
    for (const CountingSink& sink : sinks)
        if (sink.errors != 0)
            std::fprintf(stderr, "engine batch: %d errors\n", sink.errors);
    return kBatchFiles / seconds;
}

struct PanelRun
{
    double filesPerSecond = 0;
    double worstStallMs = 0;
    int logLines = 0;
};

// A panel with the demo key, the bench's signer, encryption on, an empty log and workers per job.
auto makeSigningPanel(int workers)
{
    auto panel = makePanel();
    panel->registerKeyFile(ZARN_DEMO_KEY_FILE);
    panel->setKeysChanged();
    panel->handleAsyncUpdate();
    panel->setSignerName(kSigner);
    panel->getEncryptToggle()->setToggleState(true, juce::dontSendNotification);
    panel->buttonClicked(panel->getEncryptToggle());
    panel->buttonClicked(panel->getClearButton());
    panel->setWorkersPerJob(workers);
    return panel;
}

PanelRun panelRun(int workers, const Zarn::ZString& folder)
{
    auto panel = makeSigningPanel(workers);

    PanelRun result;
    StallMeter meter;
    const auto start = std::chrono::steady_clock::now();
    panel->filesDropped({ juce::String::fromUTF8(folder.text()) }, 0, 0);
    panel->handleAsyncUpdate();
    // The message loop, as the application runs it, until the job has ended.
    while (panel->getRunningJobCount() > 0)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    result.filesPerSecond = kBatchFiles / secondsSince(start);
    result.worstStallMs = meter.worst;
    panel->flushLog();
    result.logLines = panel->getLogEditor()->getNumLines();
    return result;
}

// The worst stall of the message loop with no job at all: what the machine's other load costs.
double idleStallMs()
{
    juceRuntime();
    StallMeter meter;
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < kIdleSeconds)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return meter.worst;
}

void BM_PanelBatch(benchmark::State& state)
{
    const Zarn::ZString folder = Zarn::getTempFolder() + "zarn_panel_bench_" + Zarn::ZString::randomName();
    auto keyPanel = makePanel();
    keyPanel->registerKeyFile(ZARN_DEMO_KEY_FILE);
    keyPanel->setKeysChanged();
    keyPanel->handleAsyncUpdate();
    if (keyPanel->getKeys().isEmpty())
    {
        state.SkipWithError("the demo key did not load");
        return;
    }
    const TKey& key = *keyPanel->getKeys()[0];
    const int cores = juce::SystemStats::getNumCpus();

    // The disk moves these figures by a quarter between runs: kRounds rounds alternate the four
    // cases, each round starting one case later (no case always comes first after the idle
    // period), and each rate is the median of its rounds. The CPU time per file of each case shows
    // what the window adds to the engine's work, apart from the disk's waits.
    enum Case { kEngine, kEngineAll, kPanelOne, kPanelAll, kCases };
    const char* const caseNames[kCases] = {"engine alone", "engine on all threads", "panel, one worker",
                                           "panel, a worker per core"};
    std::vector<double> rates[kCases], cpuMs[kCases];
    double idle = 0;
    double worstStallMs = 0;
    int logLines = 0;
    for (auto _ : state)
    {
        idle = idleStallMs();
        for (int round = 0; round < kRounds; ++round)
            for (int step = 0; step < kCases; ++step)
            {
                const int which = (round + step) % kCases;
                writeProjects(folder);
                const double cpuBefore = processCpuSeconds();
                double rate = 0;
                if (which == kEngine || which == kEngineAll)
                    rate = engineFilesPerSecond(key, folder, which == kEngine ? 1 : cores);
                else
                {
                    const PanelRun run = panelRun(which == kPanelOne ? 1 : cores, folder);
                    rate = run.filesPerSecond;
                    worstStallMs = std::max(worstStallMs, run.worstStallMs);
                    logLines = run.logLines;
                }
                rates[which].push_back(rate);
                cpuMs[which].push_back((processCpuSeconds() - cpuBefore) * 1000.0 / kBatchFiles);
                std::printf("round %d: %s %.1f files/s, CPU %.3f ms per file\n", round + 1, caseNames[which], rate,
                            cpuMs[which].back());
            }
    }
    const std::vector<double>& engine = rates[kEngine];
    const std::vector<double>& engineAll = rates[kEngineAll];
    const std::vector<double>& one = rates[kPanelOne];
    const std::vector<double>& all = rates[kPanelAll];
    juce::File(juce::String::fromUTF8(folder.text())).deleteRecursively();

    const double engineRate = medianOf(engine);
    state.counters["engine_files_per_s"] = engineRate;
    state.counters["engineN_files_per_s"] = medianOf(engineAll);
    state.counters["panel1_files_per_s"] = medianOf(one);
    state.counters["panelN_files_per_s"] = medianOf(all);
    state.counters["workers_N"] = cores;
    state.counters["stall_ms"] = worstStallMs;
    state.counters["stall_ms_idle"] = idle;
    state.counters["log_lines"] = logLines;
    state.counters["peak_MB"] = double(peakKiB()) / 1024.0;
    std::printf("files/s, the median of %d rounds that alternate the cases: engine alone %.1f (on %d threads "
                "%.1f), panel with one worker %.1f, with %d %.1f\n",
                kRounds, engineRate, cores, medianOf(engineAll), medianOf(one), cores, medianOf(all));
    std::printf("CPU ms per file, medians: engine alone %.3f, on %d threads %.3f, panel with one worker %.3f, "
                "with %d %.3f\n",
                medianOf(cpuMs[kEngine]), cores, medianOf(cpuMs[kEngineAll]), medianOf(cpuMs[kPanelOne]), cores,
                medianOf(cpuMs[kPanelAll]));
    std::printf("RATIO panel-batch-10000 %.3f\n", medianOf(all) / engineRate);
    std::printf("RATIO panel-batch-10000-one-worker %.3f\n", medianOf(one) / engineRate);
    std::printf("RATIO panel-batch-10000-stall-ms %.1f\n", worstStallMs);
    const double limit = bench::cpuLimitFilesPerSecond();
    std::printf("RATIO panel-batch-10000-vs-cpu-limit %.3f\n", limit > 0 ? medianOf(all) / limit : 0.0);
    std::printf("reference: the engine alone on %d threads, %.3f times one thread\n", cores,
                medianOf(engineAll) / engineRate);
}

// ---- A big folder ---------------------------------------------------------------------------

constexpr int kSmallFolderFiles = 20000;
constexpr int kBigFolderFiles = 200000;
// Listings per folder; the best counts, so that a moment in which another process had the core
// does not.
constexpr int kListRounds = 9;
// Files at the head of the listing that get a project's text: the workers begin with these, the
// rest stay empty (a listing needs names only).
constexpr int kSignableFiles = 16;

bool writeEmptyFiles(const Zarn::ZString& folder, int count)
{
    if (!Zarn::platform::createFolder(folder))
        return false;
    for (int i = 0; i < count; ++i)
    {
        FILE* file = Zarn::platform::createFileExclusive(folder.withTrailingBackslash()
                                                         + Zarn::ZString::format("p%06d.zovp", i));
        if (file == nullptr)
            return false;
        std::fclose(file);
    }
    return true;
}

struct ListTime
{
    double listing = 1e9; // listJobFiles
    double reading = 1e9; // the system's directory read alone, for comparison
};

// The best of kListRounds listings by the job's rule, beside the best of as many bare reads of
// the folder; the files of the last listing in list.
ListTime listTime(const Zarn::ZString& folder, Zarn::ZStringList& list)
{
    ListTime best;
    for (int round = 0; round < kListRounds; ++round)
    {
        auto start = std::chrono::steady_clock::now();
        listJobFiles(folder, false, list);
        best.listing = std::min(best.listing, secondsSince(start));
        start = std::chrono::steady_clock::now();
        int entries = 0;
        Zarn::platform::readFolderFiles(
            folder,
            [](const Zarn::ZString&, void* context) {
                ++*static_cast<int*>(context);
                return true;
            },
            &entries);
        best.reading = std::min(best.reading, secondsSince(start));
    }
    return best;
}

// How many files the panel's jobs have finished, read from the progress text ("1,234 of 5,678").
long long filesDone(const SAEContentPanel& panel)
{
    const juce::String progress = panel.getProgressText();
    return progress.upToFirstOccurrenceOf(" of ", false, false).retainCharacters("0123456789").getLargeIntValue();
}

// Milliseconds from dropping the folder on the panel until the job has signed a file; the job is
// cancelled then. Negative when the job ended without signing one.
double firstFileMs(const Zarn::ZString& folder)
{
    auto panel = makeSigningPanel(juce::SystemStats::getNumCpus());

    const auto start = std::chrono::steady_clock::now();
    panel->filesDropped({ juce::String::fromUTF8(folder.text()) }, 0, 0);
    panel->handleAsyncUpdate();
    double ms = -1;
    while (panel->getRunningJobCount() > 0)
    {
        if (filesDone(*panel) > 0)
        {
            ms = secondsSince(start) * 1000.0;
            break;
        }
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    panel->cancelJobs();
    while (panel->getRunningJobCount() > 0)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return ms;
}

void BM_BigFolder(benchmark::State& state)
{
    const Zarn::ZString root = Zarn::getTempFolder() + "zarn_folder_bench_" + Zarn::ZString::randomName();
    const Zarn::ZString small = root.withTrailingBackslash() + "small";
    const Zarn::ZString big = root.withTrailingBackslash() + "big";
    const auto removeAll = [&] { juce::File(juce::String::fromUTF8(root.text())).deleteRecursively(); };
    if (!Zarn::platform::createFolder(root) || !writeEmptyFiles(small, kSmallFolderFiles)
        || !writeEmptyFiles(big, kBigFolderFiles))
    {
        removeAll();
        state.SkipWithError("cannot write the folders");
        return;
    }
    ListTime smallList, bigList;
    double firstMs = 0;
    const char* failure = nullptr;
    for (auto _ : state)
    {
        Zarn::ZStringList listed;
        smallList = listTime(small, listed);
        bigList = listTime(big, listed);
        if (listed.count() != kBigFolderFiles)
        {
            failure = "the big folder did not list whole";
            break;
        }
        for (int i = 0; i < kSignableFiles; ++i)
            std::ofstream(listed[i].text(), std::ios::binary) << sampleProject(i);
        firstMs = firstFileMs(big);
        // The file counted first is one with a project's text, and the first of them was signed.
        if (firstMs >= 0 && !Zarn::platform::fileExists(listed[0].withExtension(kEncryptedExtension)))
            failure = "the first file of the folder was not signed";
    }
    removeAll();
    if (failure != nullptr)
    {
        state.SkipWithError(failure);
        return;
    }
    state.counters["list_ms_20k"] = smallList.listing * 1000.0;
    state.counters["list_ms_200k"] = bigList.listing * 1000.0;
    state.counters["read_ms_20k"] = smallList.reading * 1000.0;
    state.counters["read_ms_200k"] = bigList.reading * 1000.0;
    state.counters["first_file_ms_200k"] = firstMs;
    std::printf("RATIO list-200k-vs-20k %.3f\n", bigList.listing / smallList.listing);
    if (firstMs >= 0)
        std::printf("RATIO window-first-file-200k-ms %.1f\n", firstMs);
    else
        std::printf("(no RATIO window-first-file-200k-ms: the job signed no file)\n");
}

// Registered in the first run only (see the top).
const bool registered = [] {
    if (std::getenv("OPENSSL_ia32cap") != nullptr)
        return false;
    benchmark::RegisterBenchmark("BM_LogLineCost", BM_LogLineCost)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PanelBatch", BM_PanelBatch)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_BigFolder", BM_BigFolder)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

} // namespace
