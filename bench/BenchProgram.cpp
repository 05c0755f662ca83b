/*
 * Prepares key and project files, runs a program on them as a child process, and works out how
 * many files per second the processors alone would allow. For that limit, one small project is
 * loaded and signed once; each timed pass then signs and checks its raw bytes and encrypts the
 * signed document into a memory stream. The median processor time per project, divided into the
 * processor count, gives a rate that is kept for the rest of the run. A failed measurement yields
 * 0, which callers must test before dividing.
 */
#include "bench/BenchProgram.h"

#include "bench/BenchPipeline.h"
#include "bench/BenchRatios.h"

#include "base/Errors.h"
#include "base/Files.h"
#include "base/platform/Platform.h"
#include "encrypted/ProjectEncryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench
{

bool writeBenchKeyFile(const Zarn::ZString& path, const std::string& key)
{
    FILE* file = Zarn::platform::openFile(path, "wb");
    if (file == nullptr)
        return false;
    const std::string text = std::string("[Keys]\nName1=") + kKeyName + "\nKey1=" + key + "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a failed write.
    return std::fclose(file) == 0 && written && ::chmod(path.text(), 0600) == 0;
}

bool writeFreshProjects(const std::vector<Zarn::ZString>& projects)
{
    for (size_t i = 0; i < projects.size(); ++i)
        if (!writeProject(projects[i], kSmallProject, int(i)))
            return false;
    ::sync();
    return true;
}

bool runProgram(const char* program, std::vector<std::string> words, const Zarn::ZString& errorLog, long* peakKiB)
{
    // The program name goes in before any pointer is taken, since inserting can move the strings
    // argv points into. posix_spawn does no PATH search, so program must be a path.
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorLog.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 2, errorLog.text(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this child alone, so earlier runs don't affect the peak. A
    // nonzero exit still sets peakKiB; a failed start leaves it untouched.
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    if (peakKiB != nullptr)
        *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace
{

constexpr int kCpuRounds = 5;
constexpr int kCpuProjectsPerRound = 400;

// Counts only time the calling thread spends on a processor, so waiting and work on other threads
// are left out.
double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Drops the messages but remembers errors; other codes leave failed unchanged, and it is not
// cleared between rounds.
class SilentSink final : public Zarn::ErrorMessageCallback
{
public:
    void onErrorMessage(int code, const Zarn::ZString&) override { failed = failed || code == Zarn::kMessageError; }
    bool failed = false;
};

} // namespace

double cpuSecondsPerSmallProject()
{
    const Zarn::ZString path = Zarn::getTempFolder() + "cpu_limit_" + Zarn::ZString::randomName() + ".zovp";
    uint8_t* data = nullptr;
    int length = 0;
    const bool loaded = writeProject(path, kSmallProject, 1) && Zarn::loadFile(path, data, length);
    Zarn::platform::deleteFile(path);
    if (!loaded)
        return 0;
    const std::unique_ptr<uint8_t[]> text(data);
    SilentSink sink;
    const ProjectSigner signer(&sink, benchKey().privateText, kKeyName, kSignerName);
    // Each call is handed its own heap copy, which isn't freed here, while text stays intact for
    // the next pass.
    const auto copyOfText = [&] {
        auto* copy = new uint8_t[size_t(length)];
        std::memcpy(copy, text.get(), size_t(length));
        return copy;
    };
    // The container is made from the signed document, as a batch makes it.
    IniFile document(path);
    if (!document.loadBytes(copyOfText(), length) || !signer.sign(document))
        return 0;
    // fmemopen can't grow its buffer, so this leaves room for what the container adds: a
    // 20,480-byte text gets 45,056 bytes. All passes reuse it.
    std::vector<char> memory(size_t(length) * 2 + 4096);
    std::vector<double> perProject;
    for (int round = 0; round < kCpuRounds && !sink.failed; ++round)
    {
        const double started = threadCpuSeconds();
        for (int i = 0; i < kCpuProjectsPerRound; ++i)
        {
            ProjectTextFindings found;
            FILE* stream = ::fmemopen(memory.data(), memory.size(), "w+");
            const bool done = signer.checkSignBytes(path, copyOfText(), length, found) && stream != nullptr &&
                              encryptToStream(signer, document, stream);
            if (stream != nullptr)
                std::fclose(stream);
            if (!done)
                return 0;
        }
        perProject.push_back((threadCpuSeconds() - started) / kCpuProjectsPerRound);
    }
    return sink.failed ? 0 : medianOf(perProject);
}

double cpuLimitFilesPerSecond()
{
    static const double limit = [] {
        const double seconds = cpuSecondsPerSmallProject();
        // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1. For
        // example, 8 processors at 0.0005 s per project give 16,000 files/s.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const double rate = seconds > 0 ? cores / seconds : 0;
        std::printf("processors: %u; signing, encrypting and checking a 20 KB project in memory: %.3f ms of "
                    "processor time\n",
                    cores, seconds * 1000.0);
        std::printf("the processors' limit: %.1f files/s\n", rate);
        std::fflush(stdout);
        return rate;
    }();
    return limit;
}

} // namespace bench
