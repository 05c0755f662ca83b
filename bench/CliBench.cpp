// zarnsign sign --encrypt on 10,000 projects of 20 KB at -j 1 and -j 2: the whole program, as a
// pipeline runs it (start, key and settings lookup, folder listing, output), beside the in-binary
// OpenSSL pipeline doing the same work on as many files in one thread. Files/s, and the peak
// resident memory of the zarnsign process. Ends with the summary lines
//   RATIO cli-10000x20KB-j1 <zarnsign -j 1 files/s / OpenSSL pipeline files/s>
//   RATIO cli-scaling-j2 <zarnsign -j 2 files/s / zarnsign -j 1 files/s>
//   RATIO cli-verify-10000x20KB-j2-vs-j1 <zarnsign verify -j 2 files/s / verify -j 1 files/s>
// (verify checks what the -j 2 case of its round signed and encrypted: 10,000 projects and as
// many containers).
// The disk moves such figures by up to a third between runs: the cases run in kRounds rounds, one
// after the other in each, and every rate is the median of its rounds. Beside the scaling figure
// it prints, for reference, how the OpenSSL pipeline itself scales on two threads on this disk.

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
std::vector<double> opensslRates;
std::vector<double> openssl2Rates; // on two threads
std::vector<double> cliRates[3];
int cliRoundsDone = 0;
std::vector<double> verifyRates[3];
int verifyRoundsDone = 0;


bool runCli(int jobs, long& peakKiB)
{
    return runProgram(ZARN_CLI_PROGRAM,
                      { "sign", "--encrypt", "--quiet", "--key", workspace().keyFile.text(), "--signer", kSignerName,
                        "-j", std::to_string(jobs), workspace().folder.text() },
                      {}, &peakKiB);
}

void report(benchmark::State& state, double seconds, std::vector<double>& rates)
{
    rates.push_back(seconds > 0 ? kProjectCount / seconds : 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kProjectCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * kProjectCount * int64_t(kSmallProject));
}

void cliCase(benchmark::State& state, int jobs)
{
    workspace().reset();
    long peakKiB = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!runCli(jobs, peakKiB))
            state.SkipWithError("zarnsign failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds, cliRates[jobs]);
    state.counters["peak_MB"] = double(peakKiB) / 1024.0;
    state.counters["grew_MB"] = double(peakKiB) / 1024.0;
    if (jobs == 2 && ++cliRoundsDone == kRounds)
    {
        const double openssl = medianOf(opensslRates);
        const double j1 = medianOf(cliRates[1]);
        const double j2 = medianOf(cliRates[2]);
        std::printf("files/s, the median of %d rounds: OpenSSL pipeline %.1f, zarnsign -j1 %.1f, -j2 %.1f\n",
                    kRounds, openssl, j1, j2);
        std::printf("RATIO cli-10000x20KB-j1 %.3f\n", openssl > 0 ? j1 / openssl : 0.0);
        std::printf("RATIO cli-scaling-j2 %.3f\n", j1 > 0 ? j2 / j1 : 0.0);
        const double openssl2 = medianOf(openssl2Rates);
        std::printf("reference: the OpenSSL pipeline on two threads %.1f files/s, %.3f times one thread\n",
                    openssl2, openssl > 0 ? openssl2 / openssl : 0.0);
        std::fflush(stdout);
    }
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

void opensslCase(benchmark::State& state)
{
    benchKey();
    workspace().reset();
    std::string text;
    const PeakMemory peak;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (const ZString& path : workspace().projects)
            if (!opensslSignAndEncrypt(path, text))
                state.SkipWithError("OpenSSL pipeline failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds, opensslRates);
    peak.report(state);
}

// The same work split over two threads, each with its own half of the projects.
void opensslTwoThreadsCase(benchmark::State& state)
{
    benchKey();
    workspace().reset();
    const std::vector<ZString>& projects = workspace().projects;
    double seconds = 0;
    for (auto _ : state)
    {
        bool failed[2] = {false, false};
        const auto half = [&](size_t first, bool& failedHalf) {
            std::string text;
            for (size_t i = first; i < projects.size(); i += 2)
                if (!opensslSignAndEncrypt(projects[i], text))
                    failedHalf = true;
        };
        const auto start = std::chrono::steady_clock::now();
        std::thread other(half, size_t(1), std::ref(failed[1]));
        half(0, failed[0]);
        other.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed[0] || failed[1])
            state.SkipWithError("OpenSSL pipeline failed");
    }
    report(state, seconds, openssl2Rates);
}

void registerAll()
{
    // Whole-program runs, bound by the file system and our code: only in the run with OpenSSL
    // as is (BenchMain sets OPENSSL_ia32cap for its second run).
    if (std::getenv("OPENSSL_ia32cap") != nullptr)
        return;
    const std::string work = "zarnsign sign --encrypt 10000x20KB -j1";
    // Rates over wall time: the work of the zarnsign cases is a child process's, not this one's CPU.
    for (int round = 0; round < kRounds; ++round)
    {
        benchmark::RegisterBenchmark((work + "/openssl").c_str(), opensslCase)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("zarnsign sign --encrypt 10000x20KB two threads/openssl", opensslTwoThreadsCase)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark((work + "/zarn").c_str(), [](benchmark::State& state) { cliCase(state, 1); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("zarnsign sign --encrypt 10000x20KB -j2/zarn",
                                     [](benchmark::State& state) { cliCase(state, 2); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        for (const int jobs : { 1, 2 })
            benchmark::RegisterBenchmark(("zarnsign verify 10000x20KB and containers -j" + std::to_string(jobs)).c_str(),
                                         [jobs](benchmark::State& state) { verifyCase(state, jobs); })
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
    }
}

const bool registered = (registerAll(), true);

} // namespace
