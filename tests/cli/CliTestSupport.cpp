#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include "StrictJson.h"

#include "base/platform/Platform.h"
#include "encrypted/ProjectDecryptor.h"
#include "project/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;
#endif

namespace Zarn::test
{

namespace
{

// One argument quoted for the system's shell.
std::string quote(const std::string& text)
{
#ifdef _WIN32
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    return quoted + "\"";
#else
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

#ifndef _WIN32
// Starts zarnsign with standard input from /dev/null and standard output and error on the
// descriptors, SIGPIPE as a shell leaves it; -1 when it cannot start. Descriptors the test
// opens are close-on-exec, so the program holds only these.
pid_t startCli(const std::vector<std::string>& arguments, int outFd, int errFd, int inFd = -1)
{
    std::vector<std::string> words = { ZARN_CLI_PROGRAM };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code; -1 when the program did not exit by itself (a signal ended it).
int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pseudo-terminal in raw mode (the bytes come as written): its master side, and in terminal
// its other side for the program; false when none can be had.
bool openRawTerminal(int& master, int& terminal)
{
    terminal = -1;
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return false;
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode {};
    if (terminal >= 0 && ::tcgetattr(terminal, &mode) == 0)
    {
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal, TCSANOW, &mode);
    }
    return terminal >= 0;
}

// Appends what is ready on fd to text, waiting at most timeoutMs for the first bytes; false once
// the other side is closed (EIO on a terminal's master, end of a pipe).
bool readReady(int fd, int timeoutMs, std::string& text)
{
    pollfd ready { fd, POLLIN, 0 };
    for (int wait = timeoutMs;; wait = 0)
    {
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return true;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        text.append(buffer, size_t(got));
    }
}

// Whether the program has ended, without waiting; its exit code then (-1 when it did not exit).
bool programEnded(pid_t pid, int& exitCode)
{
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid)
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended == pid || (ended < 0 && errno != EINTR);
}

// Reads what an ended program left on a terminal. The caller has kept the terminal's other side
// open: once the program's side closes, Linux may answer the master's reads with EIO before the
// last bytes (the summary) came.
void readTerminalLeft(int master, std::string& text)
{
    for (size_t before = std::string::npos; before != text.size();)
    {
        before = text.size();
        readReady(master, 50, text);
    }
}

// Reads from a terminal's master until the program has ended and all it wrote is read; its exit
// code. The caller keeps the terminal's other side open meanwhile (see readTerminalLeft).
int readTerminalToEnd(int master, pid_t pid, std::string& text)
{
    int exitCode = -1;
    while (!programEnded(pid, exitCode))
        readReady(master, 10, text);
    readTerminalLeft(master, text);
    return exitCode;
}

// The line the cursor is on after a terminal got bytes, trailing spaces removed.
std::string cursorLine(const std::string& bytes)
{
    const size_t start = bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1;
    std::string line;
    size_t column = 0;
    for (size_t at = start; at < bytes.size(); ++at)
    {
        if (bytes[at] == '\r')
            column = 0;
        else
        {
            if (column < line.size())
                line[column] = bytes[at];
            else
                line += bytes[at];
            ++column;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}
#endif

} // namespace

std::vector<std::string> CliRun::outLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::vector<ZVar> CliRun::jsonLines() const
{
    std::vector<ZVar> values;
    for (const std::string& line : outLines())
    {
        ZVar value;
        std::string error;
        parseStrictJson(line, value, error);
        values.push_back(value);
    }
    return values;
}

std::vector<ZVar> CliRun::fileRecords() const
{
    std::vector<ZVar> records = jsonLines();
    if (!records.empty() && records.back().isObject() && records.back().indexOfMember("summary") >= 0)
        records.pop_back();
    return records;
}

namespace
{

// Runs the command line with standard input from inputPath (empty: no input).
CliRun runCliFrom(const std::vector<std::string>& arguments, const std::vector<std::string>& launcher,
                  const ZString& inputPath)
{
    TempFolder folder;
    const ZString outPath = folder.file("out.txt");
    const ZString errPath = folder.file("err.txt");
    std::string command;
    for (const std::string& word : launcher)
        command += quote(word) + " ";
    command += quote(ZARN_CLI_PROGRAM);
    for (const std::string& argument : arguments)
        command += " " + quote(argument);
#ifdef _WIN32
    const std::string noInput = "NUL";
#else
    const std::string noInput = "/dev/null";
#endif
    command += " >" + quote(outPath.text()) + " 2>" + quote(errPath.text()) + " <"
               + (inputPath.isEmpty() ? noInput : quote(inputPath.text()));
#ifdef _WIN32
    // cmd.exe drops the first and the last quote of a line that starts with one.
    command = "\"" + command + "\"";
#endif
    CliRun run;
    int status = std::system(command.c_str());
#ifdef _WIN32
    // -1: the command interpreter itself could not be started (Wine, under load, at times);
    // the program never ran, so running it is tried again.
    for (int attempt = 0; status == -1 && attempt < 3; ++attempt)
    {
        platform::sleepMilliseconds(100);
        status = std::system(command.c_str());
    }
#endif
#ifdef _WIN32
    run.exitCode = status;
#else
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = readFile(outPath);
    run.err = readFile(errPath);
#ifdef _WIN32
    // Windows' text-mode streams end lines with CR LF; compare as on Linux.
    for (std::string* text : { &run.out, &run.err })
        for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
            text->erase(at, 1);
#endif
    return run;
}

} // namespace

CliRun runCli(const std::vector<std::string>& arguments, const std::vector<std::string>& launcher)
{
    return runCliFrom(arguments, launcher, ZString());
}

CliRun runCliWithInput(const std::vector<std::string>& arguments, const std::string& input)
{
    TempFolder folder;
    const ZString inputPath = folder.file("in.txt");
    writeFile(inputPath, input);
    return runCliFrom(arguments, {}, inputPath);
}

#ifndef _WIN32
CliRun runCliOnTerminal(const std::vector<std::string>& arguments)
{
    CliRun run;
    int master = -1;
    int terminal = -1;
    const pid_t pid = openRawTerminal(master, terminal) ? startCli(arguments, terminal, terminal) : -1;
    if (pid > 0)
        run.exitCode = readTerminalToEnd(master, pid, run.out);
    if (terminal >= 0)
        ::close(terminal);
    if (master >= 0)
        ::close(master);
    return run;
}

CliRun runCliAnsweringOnTerminal(const std::vector<std::string>& arguments, const std::string& prompt,
                                 const std::string& answer)
{
    CliRun run;
    int master = -1;
    int terminal = -1;
    bool opened = openRawTerminal(master, terminal);
    // Echoing as a user's terminal does, so that only the program can keep the answer off it.
    termios mode {};
    opened = opened && ::tcgetattr(terminal, &mode) == 0;
    mode.c_lflag |= ECHO | ICANON;
    opened = opened && ::tcsetattr(terminal, TCSANOW, &mode) == 0;
    const pid_t pid = opened ? startCli(arguments, terminal, terminal, terminal) : -1;
    if (pid > 0)
    {
        // Typed only once asked: switching the echo off drops what was typed before.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int exitCode = -1;
        bool ended = false;
        while (!ended && run.out.find(prompt) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            readReady(master, 100, run.out);
            ended = programEnded(pid, exitCode);
        }
        const std::string typed = answer + "\n";
        if (!ended && run.out.find(prompt) != std::string::npos)
            (void)!::write(master, typed.data(), typed.size());
        if (ended)
        {
            readTerminalLeft(master, run.out);
            run.exitCode = exitCode;
        }
        else
            run.exitCode = readTerminalToEnd(master, pid, run.out);
    }
    if (terminal >= 0)
        ::close(terminal);
    if (master >= 0)
        ::close(master);
    return run;
}

CliRun runCliReadingOneLine(const std::vector<std::string>& arguments, bool errorOnTerminal)
{
    CliRun run;
    TempFolder folder;
    const ZString errPath = folder.file("err.txt");
    int master = -1;
    int errFd = -1;
    if (errorOnTerminal)
        openRawTerminal(master, errFd);
    else
        errFd = ::open(errPath.text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int pipeFds[2] = { -1, -1 };
    if (errFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
#ifdef F_SETPIPE_SZ
    // The smallest pipe, so the program cannot write all of its output before the reader leaves.
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
#endif
    const pid_t pid = startCli(arguments, pipeFds[1], errFd);
    ::close(pipeFds[1]);
    if (master < 0)
        ::close(errFd);
    for (char c = 0; pid > 0 && c != '\n';)
    {
        const ssize_t got = ::read(pipeFds[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.out += c;
    }
    ::close(pipeFds[0]);
    if (master >= 0)
    {
        if (pid > 0)
            run.exitCode = readTerminalToEnd(master, pid, run.err);
        ::close(errFd);
        ::close(master);
    }
    else if (pid > 0)
        run.exitCode = waitForExit(pid);
    if (!errorOnTerminal)
        run.err = readFile(errPath);
    return run;
}

CliRun runCliLookingAtTerminal(const std::vector<std::string>& arguments, bool outputOnTerminal, int intervalMs,
                               std::vector<TerminalLook>& looks)
{
    CliRun run;
    TempFolder folder;
    const ZString outPath = folder.file("out.txt");
    int master = -1;
    int terminal = -1;
    const int outFd = outputOnTerminal ? -1 : ::open(outPath.text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = -1;
    if (openRawTerminal(master, terminal) && (outputOnTerminal || outFd >= 0))
        pid = startCli(arguments, outputOnTerminal ? terminal : outFd, terminal);
    if (outFd >= 0)
        ::close(outFd);
    if (pid > 0)
    {
        std::string screen;
        auto nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
        int exitCode = -1;
        bool ended = false;
        while (!ended)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextLook
                                                                                    - std::chrono::steady_clock::now());
            readReady(master, int(std::clamp<int64_t>(left.count(), 0, 10)), screen);
            ended = programEnded(pid, exitCode);
            if (!ended && std::chrono::steady_clock::now() >= nextLook)
            {
                // Everything written by now is on the screen.
                readReady(master, 0, screen);
                looks.push_back({ cursorLine(screen), screen.size() });
                nextLook += std::chrono::milliseconds(intervalMs);
            }
        }
        readTerminalLeft(master, screen);
        run.exitCode = exitCode;
        run.err = screen;
    }
    if (terminal >= 0)
        ::close(terminal);
    if (master >= 0)
        ::close(master);
    if (!outputOnTerminal)
        run.out = readFile(outPath);
    return run;
}

RunningCli::RunningCli(const std::vector<std::string>& arguments, bool stalledOutput)
{
    const int errFd = ::open(folder.file("err.txt").text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int outFd = -1;
    if (stalledOutput)
    {
        int pipeFds[2] = { -1, -1 };
        if (::pipe2(pipeFds, O_CLOEXEC) == 0)
        {
            unreadPipe = pipeFds[0];
            outFd = pipeFds[1];
#ifdef F_SETPIPE_SZ
            ::fcntl(outFd, F_SETPIPE_SZ, 4096);
#endif
        }
    }
    else
        outFd = ::open(folder.file("out.txt").text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errFd >= 0 && outFd >= 0)
        pid = startCli(arguments, outFd, errFd);
    if (errFd >= 0)
        ::close(errFd);
    if (outFd >= 0)
        ::close(outFd);
}

RunningCli::~RunningCli()
{
    if (pid > 0 && !ended)
    {
        ::kill(pid, SIGKILL);
        waitForExit(pid);
    }
    if (unreadPipe >= 0)
        ::close(unreadPipe);
}

void RunningCli::sendSignal(int signalNumber)
{
    if (pid > 0 && !ended)
        ::kill(pid, signalNumber);
}

bool RunningCli::endsWithin(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid > 0 && !ended)
    {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
        {
            ended = true;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        else if (done < 0 && errno != EINTR)
            return false;
        else if (std::chrono::steady_clock::now() >= deadline)
            return false;
        else
            platform::sleepMilliseconds(5);
    }
    return ended;
}

CliRun RunningCli::finish()
{
    CliRun run;
    if (pid > 0 && !ended)
    {
        exitCode = waitForExit(pid);
        ended = true;
    }
    run.exitCode = exitCode;
    run.out = readFile(folder.file("out.txt"));
    run.err = readFile(folder.file("err.txt"));
    return run;
}
#endif

ZString writeTestKeyFile(const ZString& path, int index, const char* name)
{
    writeKeyFile(path, { { name, std::string("Display ") + name, rsaTestKey(index).privateKeyText } });
    return path;
}

std::string projectText(int variant)
{
    switch (variant % 4)
    {
    case 0: return "[Project]\nName=Alpha\nTracks=3\n\n[Mix]\nGain=0.5\n";
    case 1: return "[Project]\r\nName=Beta\r\n[Notes]\r\nText=caf\xc3\xa9 \xe2\x82\xac\r\n";
    case 2: return "; comment\n[b]\nz=1\n[a]\ny=2\n  indented = value \n";
    default: return "[Project]\nName=Gamma " + std::to_string(variant) + "\n[Empty]\n";
    }
}

std::string decryptedSummary(const ZString& path)
{
    ZStringList texts;
    ZStringList names;
    texts.add(rsaTestKey(0).privateKeyText);
    names.add("demokey");
    ProjectDecryptor decryptor(texts, names, nullptr);
    IniFile document(path);
    if (decryptor.decryptFile(path, document) < 0)
        return "cannot decrypt " + std::string(path.text());
    ZStringList lines;
    document.getAllLines(lines, ZString());
    return std::string(decryptor.getKeyNameInFile().text()) + "|" + decryptor.getSignerNameInFile().text() + "|"
           + lines.join().text();
}

std::string member(const ZVar& object, const char* name)
{
    const int index = object.indexOfMember(name);
    return index < 0 ? std::string() : std::string(object[index].toString().text());
}

bool hasMember(const ZVar& object, const char* name)
{
    return object.indexOfMember(name) >= 0;
}

} // namespace Zarn::test
