#pragma once

#include "base/ZString.h"
#include "settings/ZVar.h"
#include "../TestSupport.h"

#include <string>
#include <vector>

namespace Zarn::test
{

// What one run of the real zarnsign program gave.
struct CliRun
{
    int exitCode = -1;
    std::string out; // line ends as on Linux on every system
    std::string err;
    // Standard output split at line feeds, without a last empty line.
    std::vector<std::string> outLines() const;
    // Each output line read as strict JSON (see StrictJson.h); an Unset value for a line that a
    // strict parser would refuse.
    std::vector<ZVar> jsonLines() const;
    // The JSON lines without the summary record that ends a --json run of sign, verify and
    // inspect: the file records.
    std::vector<ZVar> fileRecords() const;
};

// Runs zarnsign with the arguments (the environment is the test's own). launcher, when given,
// is the command that starts it (for example one that runs it as another user).
CliRun runCli(const std::vector<std::string>& arguments, const std::vector<std::string>& launcher = {});
// Runs zarnsign with input as its standard input.
CliRun runCliWithInput(const std::vector<std::string>& arguments, const std::string& input);

#ifndef _WIN32
// Runs zarnsign with standard output and standard error on one terminal (a pseudo-terminal in
// raw mode, so the bytes come as written); out holds everything the terminal got.
CliRun runCliOnTerminal(const std::vector<std::string>& arguments);
// Runs zarnsign with standard input, output and error on one terminal and, once the terminal
// shows prompt, types answer and Enter there; out holds everything the terminal showed.
CliRun runCliAnsweringOnTerminal(const std::vector<std::string>& arguments, const std::string& prompt,
                                 const std::string& answer);
// Runs zarnsign with standard output into a small pipe whose reader closes it after the first
// line; out holds that line, err standard error.
// With errorOnTerminal, standard error is a terminal, and err holds everything it got.
CliRun runCliReadingOneLine(const std::vector<std::string>& arguments, bool errorOnTerminal = false);
// What a look at the terminal saw: the line the cursor is on as a terminal shows it (a carriage
// return goes back to the line's start, later characters overwrite earlier ones), trailing spaces
// removed, and how many bytes the terminal had received by then (an offset into CliRun::err).
struct TerminalLook
{
    std::string line;
    size_t received = 0;
};
// Runs zarnsign with standard error on a terminal (standard output too with outputOnTerminal,
// else into a file) and looks at the terminal every intervalMs while it runs. out holds standard
// output when it went to a file.
CliRun runCliLookingAtTerminal(const std::vector<std::string>& arguments, bool outputOnTerminal, int intervalMs,
                               std::vector<TerminalLook>& looks);

// zarnsign started in the background for a test that signals it; standard error goes to a file,
// standard output to a file or, with stalledOutput, into a pipe nobody reads (the program blocks
// once the pipe is full). A program still running when this ends is killed.
class RunningCli
{
public:
    explicit RunningCli(const std::vector<std::string>& arguments, bool stalledOutput = false);
    ~RunningCli();
    bool started() const { return pid > 0; }
    void sendSignal(int signalNumber);
    // Whether the program has ended within timeoutMs; then finish() returns at once.
    bool endsWithin(int timeoutMs);
    // Waits for the end: the exit code (-1 when a signal ended it), out (when it went to a
    // file) and err.
    CliRun finish();

private:
    TempFolder folder;
    int pid = -1;
    int unreadPipe = -1; // the reading end, held open unread
    bool ended = false;
    int exitCode = -1;
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;
};
#endif

// A user environment of its own: HOME (on POSIX) points at an empty temporary folder for the
// fixture's life, so no key location or settings file of the machine takes part.
class CliHome
{
public:
    const TempFolder& files() const { return work; }

private:
    TempFolder home;
    TempFolder work;
    ScopedEnvironment homeVariable { "HOME", home.path() };
};

// A key file at path with one key of rsaTestKey(index) named name.
ZString writeTestKeyFile(const ZString& path, int index, const char* name);
// A small project text; variant picks one of a few shapes (sections, CRLF, non-ASCII, ...).
std::string projectText(int variant);

// What the container at path decrypts to with rsaTestKey(0) named "demokey" (key name, signer,
// lines), for comparing containers, whose session keys differ each time.
std::string decryptedSummary(const ZString& path);

// The member's text of a JSON object; empty when absent.
std::string member(const ZVar& object, const char* name);
bool hasMember(const ZVar& object, const char* name);

} // namespace Zarn::test
