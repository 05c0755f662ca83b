#include "bench/BenchProgram.h"

#include "bench/BenchPipeline.h"

#include "base/platform/Platform.h"

#include <cstdio>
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
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    if (peakKiB != nullptr)
        *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace bench
