// Signing a project in place and writing its encrypted copy, for projects of 20 KB, 1 MB and
// 64 MB and for a batch of 1,000 projects of 20 KB. Beside each runs a lean pipeline built on
// OpenSSL that does the same work on the same files: the canonical digest bytes, SHA-1, the
// PKCS #1 v1.5 SHA-1 signature, the raw RSA wrap of a 24-byte session key, AES-192-CBC of the
// payload, and both files written through a flushed temporary file and a rename, and their
// folder flushed, as ours are.
// Each case also reports the peak resident memory it reached (VmHWM, reset before the case).
// MB/s for 1 MB and 64 MB should be close: the cost grows linearly with the project size.
// The figures are bound by the disk, which moves them by up to a third between runs: each case
// runs in kRounds rounds that alternate ours and OpenSSL's, and counts with their median.

#include "bench/BenchPipeline.h"
#include "bench/BenchRatios.h"

#include "base/Files.h"
#include "base/ZString.h"
#include "base/platform/Platform.h"
#include "encrypted/ProjectEncryptor.h"
#include "encrypted/SignProject.h"
#include "keys/TKey.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using Zarn::ZString;
namespace platform = Zarn::platform;
using namespace bench;

constexpr int kBatchSize = 1000;
constexpr int kRounds = 3;

// ---- Projects on disk ------------------------------------------------------------------------------

// Every file of a run starts with this, in the temporary folder.
const ZString& filePrefix()
{
    static const ZString prefix = Zarn::getTempFolder() + "signing_bench_" + ZString::randomName() + "_";
    return prefix;
}

// The projects of one case and everything written beside them, deleted with it.
struct ProjectFiles
{
    std::vector<ZString> projects;
    size_t bytesEach = 0;

    ProjectFiles() = default;
    ProjectFiles(const ProjectFiles&) = delete;
    ProjectFiles& operator=(const ProjectFiles&) = delete;
    ~ProjectFiles()
    {
        for (const ZString& path : projects)
            for (const ZString& file : {path, path.withExtension(".zove"), containerPathFor(path), path + ".signed"})
                if (platform::fileExists(file))
                    platform::deleteFile(file);
    }
};

// count projects of the given size for one pipeline ("zarn" or "openssl"), written once.
void makeProjects(ProjectFiles& files, const char* owner, size_t bytes, int count)
{
    files.bytesEach = bytes;
    for (int i = 0; i < count; ++i)
    {
        const ZString path = filePrefix() + ZString::format("%s_%zu_%d.zovp", owner, bytes, i);
        if (!writeProject(path, bytes, i))
            std::abort();
        files.projects.push_back(path);
    }
}

// ---- Our pipeline --------------------------------------------------------------------------------

class CountingSink : public Zarn::ErrorMessageCallback
{
public:
    void onErrorMessage(int, const ZString& message) override
    {
        if (++count == 1)
            std::fprintf(stderr, "zarn: %s\n", message.text());
    }
    int count = 0;
};

struct DiscardedLines : ReportLog
{
    void logLine(const ZString&) override {}
};

// Signs the project in place and writes its encrypted copy, as a job does.
bool zarnSignAndEncrypt(const ZString& path, CountingSink& sink)
{
    static const TKey key(kKeyName, kKeyName, benchKey().privateText, ZString());
    DiscardedLines lines;
    return signProjectFile(path, key, kSignerName, true, lines, &sink).encrypted;
}

// ---- Cases ------------------------------------------------------------------------------------------

void finish(benchmark::State& state, const ProjectFiles& files, const PeakMemory& peak)
{
    const int64_t filesDone = int64_t(state.iterations()) * int64_t(files.projects.size());
    state.SetItemsProcessed(filesDone);
    state.SetBytesProcessed(filesDone * int64_t(files.bytesEach));
    peak.report(state);
}

void zarnCase(benchmark::State& state, size_t bytes, int count)
{
    benchKey();
    ProjectFiles files;
    makeProjects(files, "zarn", bytes, count);
    CountingSink sink;
    const PeakMemory peak;
    for (auto _ : state)
        for (const ZString& path : files.projects)
            if (!zarnSignAndEncrypt(path, sink))
                state.SkipWithError("signing or encrypting failed");
    finish(state, files, peak);
}

void opensslCase(benchmark::State& state, size_t bytes, int count)
{
    benchKey();
    ProjectFiles files;
    makeProjects(files, "openssl", bytes, count);
    std::string text;
    const PeakMemory peak;
    for (auto _ : state)
        for (const ZString& path : files.projects)
        {
            if (!opensslSignAndEncrypt(path, text))
                state.SkipWithError("OpenSSL pipeline failed");
            text = std::string(); // one project's text at a time, as ours
        }
    finish(state, files, peak);
}

// What verifying before replacing adds to each file: reading the signed project back with its
// signature checked by the public half, and decrypting the container back to its lines.
void checkCase(benchmark::State& state)
{
    benchKey();
    ProjectFiles files;
    makeProjects(files, "check", kSmallProject, 1);
    CountingSink sink;
    const ZString& path = files.projects[0];
    if (!zarnSignAndEncrypt(path, sink))
        state.SkipWithError("signing or encrypting failed");
    ProjectSigner signer(&sink, benchKey().privateText, kKeyName, kSignerName);
    IniFile document(path);
    document.load();
    Zarn::ZStringList lines;
    document.getAllLines(lines, ZString::empty);
    const Zarn::ZList<SignatureSlot> none;
    const PeakMemory peak;
    for (auto _ : state)
        if (!signer.checkSignedFile(path, document, none, true) || !containerHoldsLines(signer, path.withExtension(".zove"), lines))
            state.SkipWithError("the check refused a good file");
    finish(state, files, peak);
}

struct Case
{
    const char* label;
    const char* ratioName;
    size_t bytes;
    int count;
    int iterations; // fixed, so the run time and the memory figure stay predictable
};

const Case kCases[] = {
    {"20KB", "pipeline-20KB", kSmallProject, 1, 50},
    {"1MB", "pipeline-1MB", 1 << 20, 1, 12},
    {"64MB", "pipeline-64MB", 64 << 20, 1, 3},
    {"batch 1000x20KB", "pipeline-batch-1000x20KB", kSmallProject, kBatchSize, 1},
};

std::string workName(const char* label)
{
    return std::string("sign+encrypt ") + label;
}

void registerAll()
{
    for (const Case& c : kCases)
    {
        const std::string work = workName(c.label);
        nameRatio(work, c.ratioName);
        const size_t bytes = c.bytes;
        const int count = c.count;
        for (int round = 0; round < kRounds; ++round)
        {
            benchmark::RegisterBenchmark((work + "/zarn").c_str(),
                                         [bytes, count](benchmark::State& state) { zarnCase(state, bytes, count); })
                ->Iterations(c.iterations)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((work + "/openssl").c_str(),
                                         [bytes, count](benchmark::State& state) { opensslCase(state, bytes, count); })
                ->Iterations(c.iterations)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// The cost of a megabyte may not grow with the project's size (the lean pipeline's own growth,
// which the disk's write-back sets, beside it); the 64 MB project's peak memory is set beside
// the lean pipeline's for the same project.
const bool registered = (registerAll(), nameCostGrowth(workName("1MB"), workName("64MB"), "pipeline-64MB-per-MB-vs-1MB"),
                         nameCostGrowth(workName("1MB"), workName("64MB"), "openssl-64MB-per-MB-vs-1MB", "openssl"),
                         nameGrowthRatio(workName("1MB"), workName("64MB"), "pipeline-64MB-growth-vs-lean"),
                         namePeakRatio(workName("64MB"), "pipeline-64MB-peak-vs-openssl"), true);
const bool checkRegistered = (benchmark::RegisterBenchmark("check before replace 20KB/zarn", checkCase)
                                  ->Iterations(50)
                                  ->Unit(benchmark::kMillisecond),
                              true);

} // namespace
