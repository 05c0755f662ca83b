/*
 * Gives tests temporary surroundings and ways to look at output. The scoped classes record the old
 * state or create a folder in their constructor and undo it in their destructor, so nested objects
 * must end in reverse order. The free functions move whole files in and out as bytes, run code
 * with standard error redirected or in a forked child, and check the form of messages.
 */
#include "tests/TestSupport.h"

#include "base/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h> // dup and dup2: MinGW provides them too
#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#endif

namespace Zarn::test
{

TempFolder::TempFolder()
{
    // Test programs run in parallel: the name is random and the folder is made atomically, so two
    // processes can never share (and delete) one folder.
    const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    temp.createDirectory();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // Eight random bytes become 16 hex digits in the name. When the folder cannot be made, the
        // next attempt draws a new name, and after 100 failures the path stays empty.
        uint8_t random[8] = {};
        platform::secureRandomBytes(random, sizeof random);
        const auto name = "zarn_test_" + juce::String::toHexString(random, sizeof random, 0);
        const ZString candidate(temp.getChildFile(name).getFullPathName().toRawUTF8());
        if (platform::createFolder(candidate))
        {
            folder = candidate;
            return;
        }
    }
}

TempFolder::~TempFolder()
{
    // An empty path means that no folder was made, so there is nothing to delete.
    if (!folder.isEmpty())
        juce::File(juce::String::fromUTF8(folder.text())).deleteRecursively();
}

ZString TempFolder::file(const char* name) const
{
    ZString result = folder;
    result.append(kPathSeparator);
    result.append(name, kNoMaxLength);
    return result;
}

// The old folder is read in the initialiser list, before the body changes it.
CurrentFolder::CurrentFolder(const ZString& folder)
    : saved(juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString())
{
    juce::File(juce::String::fromUTF8(folder.text())).setAsCurrentWorkingDirectory();
}

CurrentFolder::~CurrentFolder()
{
    juce::File(juce::String::fromUTF8(saved.c_str())).setAsCurrentWorkingDirectory();
}

ScopedEnvironment::ScopedEnvironment(const char* variable) : name(variable)
{
    // The text is copied because later changes to the environment may invalidate the pointer. had
    // tells a variable set to an empty text from one that was not set.
    if (const char* old = std::getenv(variable))
    {
        saved = old;
        had = true;
    }
}

// The delegated constructor runs first, so the old value is remembered before set() replaces it.
ScopedEnvironment::ScopedEnvironment(const char* variable, const ZString& value) : ScopedEnvironment(variable)
{
    set(value);
}

ScopedEnvironment::~ScopedEnvironment()
{
#ifndef _WIN32
    if (had)
        ::setenv(name.c_str(), saved.c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

void ScopedEnvironment::set(const ZString& value)
{
#ifndef _WIN32
    ::setenv(name.c_str(), value.text(), 1);
#else
    (void)value;
#endif
}

bool writeFile(const ZString& path, const std::string& bytes)
{
    // Binary mode keeps line feeds as they are on Windows too, so tests can compare exact bytes.
    std::ofstream out(path.text(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string readFile(const ZString& path)
{
    std::ifstream in(path.text(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ZString dataFile(const char* name)
{
    ZString result(ZARN_TEST_DATA_DIR);
    result.append(kPathSeparator);
    result.append(name, kNoMaxLength);
    return result;
}

std::string captureStandardError(const std::function<void()>& body)
{
    TempFolder folder;
    const ZString path = folder.file("stderr.txt");
    // Text buffered before the call goes to the real standard error, not into the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    FILE* capture = std::fopen(path.text(), "wb");
    ::dup2(::fileno(capture), STDERR_FILENO);
    body();
    // What body left in the buffer must reach the file before the descriptor is switched back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(capture);
    // The result is built before folder is destroyed, which deletes the file.
    return readFile(path);
}

namespace
{

// Length of a "<decimal>-<hex pointer>: " prefix at the start of line, 0 when there is none.
size_t debugPrefixLength(const std::string& line)
{
    // For "12-0x7f: hi" the digits end at 2, the hex part runs from 5 to 7, and the result is 9,
    // where "hi" starts. The "0x" may be missing, but at least one hex digit must follow.
    size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == 0 || i >= line.size() || line[i] != '-')
        return 0;
    ++i;
    if (line.compare(i, 2, "0x") == 0)
        i += 2;
    const size_t hexStart = i;
    while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == hexStart || line.compare(i, 2, ": ") != 0)
        return 0;
    return i + 2;
}

} // namespace

#ifndef _WIN32
int runInChild(long asUser, const std::function<int()>& body)
{
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The groups go first and the user last, since a process that has given up root may no
        // longer change its groups.
        if (asUser != -1 && (setgroups(0, nullptr) != 0 || setgid(gid_t(asUser)) != 0 || setuid(uid_t(asUser)) != 0))
            _exit(90);
        // _exit skips the exit handlers and buffer flushing that belong to the parent. The parent
        // sees just the low eight bits of the result, so body should return 0 to 255, and not 90,
        // which reports failed ids.
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

bool saysWhy(const std::vector<std::string>& messages, const std::string& what)
{
    if (messages.size() != 1)
        return false;
    const std::string& message = messages[0];
    const std::string start = what + " (";
    // The length test asks for at least one character of reason: for what "w", "w (r)" passes and
    // "w ()" does not.
    return message.size() > start.size() + 1 && message.compare(0, start.size(), start) == 0 && message.back() == ')';
}

std::string withoutDebugPrefixes(const std::string& lines)
{
    std::string result;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t prefix = debugPrefixLength(line);
        result += prefix == 0 ? "<no debug prefix>" + line : line.substr(prefix);
        result += '\n';
    }
    return result;
}

} // namespace Zarn::test
