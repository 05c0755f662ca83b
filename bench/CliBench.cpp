// zarnsign sign --encrypt on 10,000 projects of 20 KB at -j 1, -j 2 and its default -j: the whole
// program, as a pipeline runs it (start, key and settings lookup, folder listing, output), beside
// the in-binary lean OpenSSL pipeline doing the same work on as many files on 1, 2, 4, 8 and 16
// threads, and beside the rate the processors alone allow (signing, encrypting and checking in
// memory, no file I/O). Files/s, and the peak resident memory of the zarnsign process. Ends with
// the summary lines
//   RATIO cli-10000x20KB-j1 <zarnsign -j 1 files/s / OpenSSL pipeline files/s on one thread>
//   RATIO cli-scaling-j2 <zarnsign -j 2 files/s / zarnsign -j 1 files/s>
//   RATIO cpu-limit-20KB-files-per-s <the processors' limit, for reference>
//   RATIO cli-10000x20KB-vs-cpu-limit <zarnsign at its default -j / the processors' limit>
//   RATIO cli-10000x20KB-vs-lean-best <the same / the OpenSSL pipeline at its best thread count>
//   RATIO cli-10000x20KB-peak-vs-j1 <peak memory at the default -j / at -j 1>
//   RATIO cli-verify-10000x20KB-j2-vs-j1 <zarnsign verify -j 2 files/s / verify -j 1 files/s>
// (verify checks what the last signing case of its round signed and encrypted: 10,000 projects and as
// many containers).
// The disk moves such figures by up to a third between runs: the cases run in kRounds rounds, one
// after the other in each, and every rate is the median of its rounds.

#include "bench/BenchPipeline.h"
#include "bench/BenchProgram.h"
#include "bench/BenchRatios.h"

#include "base/Files.h"
#include "base/ZString.h"
#include "base/platform/Platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Zarn::ZString;
using namespace bench;
namespace platform = Zarn::platform;

constexpr int kProjectCount = 10000;
constexpr int kRounds = 3;

// The folder of projects, the key file beside it; made once, the projects rewritten per case.
struct Workspace
{
    ZString folder;
    ZString keyFile;
    std::vector<ZString> projects;

    Workspace()
    {
        const ZString root = Zarn::getTempFolder() + "cli_bench_" + ZString::randomName();
        folder = root + "/projects";
        keyFile = root + "/bench.zovk";
        if (!Zarn::createFolderPath(folder) || !writeBenchKeyFile(keyFile, benchKey().privateText.text()))
            std::abort();
        for (int i = 0; i < kProjectCount; ++i)
            projects.push_back(folder + ZString::format("/project%05d.zovp", i));
    }

    ~Workspace()
    {
        removeOutputs();
        for (const ZString& path : projects)
            platform::deleteFile(path);
        platform::deleteFile(keyFile);
        std::remove(folder.text());
        std::remove(folder.getParentFolder().text());
    }

    // Fresh unsigned projects, nothing beside them.
    void reset()
    {
        removeOutputs();
        if (!writeFreshProjects(projects))
            std::abort();
    }

    void removeOutputs()
    {
        for (const ZString& path : projects)
            for (const ZString& file : { path.withExtension(".zove"), path + ".signed", containerPathFor(path) })
                if (platform::fileExists(file))
                    platform::deleteFile(file);
    }
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

// Files per second of each case in every round, for the summary.
constexpr int kLeanThreads[] = { 1, 2, 4, 8, 16 };
constexpr int kLeanCases = int(sizeof kLeanThreads / sizeof kLeanThreads[0]);
std::vector<double> leanRates[kLeanCases];
// zarnsign's cases: -j 1, -j 2, and no -j (its default).
enum CliCase { kJ1, kJ2, kDefault, kCliCases };
std::vector<double> cliRates[kCliCases];
long cliPeakKiB[kCliCases] = {};
int cliRoundsDone = 0;
std::vector<double> verifyRates[3];
int verifyRoundsDone = 0;

bool runCli(CliCase which, long& peakKiB)
{
    std::vector<std::string> words = { "sign", "--encrypt", "--quiet", "--key", workspace().keyFile.text(),
                                       "--signer", kSignerName };
    if (which != kDefault)
        words.insert(words.end(), { "-j", which == kJ1 ? "1" : "2" });
    words.push_back(workspace().folder.text());
    return runProgram(ZARN_CLI_PROGRAM, words, {}, &peakKiB);
}

void report(benchmark::State& state, double seconds, std::vector<double>& rates)
{
    rates.push_back(seconds > 0 ? kProjectCount / seconds : 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kProjectCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * kProjectCount * int64_t(kSmallProject));
}

void printCliFigures()
{
    const double openssl = medianOf(leanRates[0]);
    double leanBest = 0;
    int leanBestThreads = 0;
    for (int n = 0; n < kLeanCases; ++n)
        if (medianOf(leanRates[n]) > leanBest)
        {
            leanBest = medianOf(leanRates[n]);
            leanBestThreads = kLeanThreads[n];
        }
    const double j1 = medianOf(cliRates[kJ1]);
    const double j2 = medianOf(cliRates[kJ2]);
    const double byDefault = medianOf(cliRates[kDefault]);
    const double limit = cpuLimitFilesPerSecond();
    std::printf("files/s, the median of %d rounds: zarnsign -j1 %.1f, -j2 %.1f, default -j %.1f; OpenSSL pipeline",
                kRounds, j1, j2, byDefault);
    for (int n = 0; n < kLeanCases; ++n)
        std::printf(" %d thread%s %.1f%s", kLeanThreads[n], kLeanThreads[n] == 1 ? "" : "s", medianOf(leanRates[n]),
                    n + 1 < kLeanCases ? "," : "\n");
    std::printf("peak memory of zarnsign: -j1 %.1f MB, default -j %.1f MB\n", cliPeakKiB[kJ1] / 1024.0,
                cliPeakKiB[kDefault] / 1024.0);
    std::printf("RATIO cli-10000x20KB-j1 %.3f\n", openssl > 0 ? j1 / openssl : 0.0);
    std::printf("RATIO cli-scaling-j2 %.3f\n", j1 > 0 ? j2 / j1 : 0.0);
    std::printf("RATIO cpu-limit-20KB-files-per-s %.1f\n", limit);
    std::printf("RATIO cli-10000x20KB-vs-cpu-limit %.3f\n", limit > 0 ? byDefault / limit : 0.0);
    std::printf("(the OpenSSL pipeline at its best, %d threads)\n", leanBestThreads);
    std::printf("RATIO cli-10000x20KB-vs-lean-best %.3f\n", leanBest > 0 ? byDefault / leanBest : 0.0);
    std::printf("RATIO cli-10000x20KB-peak-vs-j1 %.3f\n",
                cliPeakKiB[kJ1] > 0 ? double(cliPeakKiB[kDefault]) / double(cliPeakKiB[kJ1]) : 0.0);
    std::fflush(stdout);
}

void cliCase(benchmark::State& state, CliCase which)
{
    workspace().reset();
    long peakKiB = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!runCli(which, peakKiB))
            state.SkipWithError("zarnsign failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds, cliRates[which]);
    cliPeakKiB[which] = std::max(cliPeakKiB[which], peakKiB);
    state.counters["peak_MB"] = double(peakKiB) / 1024.0;
    if (which == kDefault && ++cliRoundsDone == kRounds)
        printCliFigures();
}

// zarnsign verify on what the round's -j 2 signing case left: every project and its container.
void verifyCase(benchmark::State& state, int jobs)
{
    long peakKiB = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!runProgram(ZARN_CLI_PROGRAM,
                        { "verify", "--quiet", "--key", workspace().keyFile.text(), "-j", std::to_string(jobs),
                          workspace().folder.text() },
                        {}, &peakKiB))
            state.SkipWithError("zarnsign verify failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds, verifyRates[jobs]);
    state.counters["peak_MB"] = double(peakKiB) / 1024.0;
    if (jobs == 2 && ++verifyRoundsDone == kRounds)
    {
        const double j1 = medianOf(verifyRates[1]);
        const double j2 = medianOf(verifyRates[2]);
        std::printf("projects/s verified (each with its container), the median of %d rounds: -j1 %.1f, -j2 %.1f\n",
                    kRounds, j1, j2);
        std::printf("RATIO cli-verify-10000x20KB-j2-vs-j1 %.3f\n", j1 > 0 ? j2 / j1 : 0.0);
        std::fflush(stdout);
    }
}

// The lean pipeline on threads, each with its own share of the projects.
void opensslCase(benchmark::State& state, int leanCase)
{
    benchKey();
    workspace().reset();
    const std::vector<ZString>& projects = workspace().projects;
    const int threads = kLeanThreads[leanCase];
    const PeakMemory peak;
    double seconds = 0;
    for (auto _ : state)
    {
        std::vector<char> failed(size_t(threads), 0);
        const auto share = [&](int first) {
            std::string text;
            for (size_t i = size_t(first); i < projects.size(); i += size_t(threads))
                if (!opensslSignAndEncrypt(projects[i], text))
                    failed[size_t(first)] = 1;
        };
        const auto start = std::chrono::steady_clock::now();
        runShares(threads, share);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (std::find(failed.begin(), failed.end(), 1) != failed.end())
            state.SkipWithError("OpenSSL pipeline failed");
    }
    report(state, seconds, leanRates[leanCase]);
    peak.report(state);
}

void registerAll()
{
    // Whole-program runs, bound by the file system and our code: only in the run with OpenSSL
    // as is (BenchMain sets OPENSSL_ia32cap for its second run).
    if (std::getenv("OPENSSL_ia32cap") != nullptr)
        return;
    const std::string work = "zarnsign sign --encrypt 10000x20KB";
    // Rates over wall time: the work of the zarnsign cases is a child process's, not this one's CPU.
    const auto add = [](const std::string& name, std::function<void(benchmark::State&)> run) {
        benchmark::RegisterBenchmark(name.c_str(), std::move(run))->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    };
    for (int round = 0; round < kRounds; ++round)
    {
        // The first lean case and -j 1 pair up for the ratio table.
        add(work + " -j1/openssl", [](benchmark::State& state) { opensslCase(state, 0); });
        for (int n = 1; n < kLeanCases; ++n)
            add(work + " " + std::to_string(kLeanThreads[n]) + " threads/openssl",
                [n](benchmark::State& state) { opensslCase(state, n); });
        add(work + " -j1/zarn", [](benchmark::State& state) { cliCase(state, kJ1); });
        add(work + " -j2/zarn", [](benchmark::State& state) { cliCase(state, kJ2); });
        add(work + " default -j/zarn", [](benchmark::State& state) { cliCase(state, kDefault); });
        for (const int jobs : { 1, 2 })
            add("zarnsign verify 10000x20KB and containers -j" + std::to_string(jobs),
                [jobs](benchmark::State& state) { verifyCase(state, jobs); });
    }
}

const bool registered = (registerAll(), true);

} // namespace
