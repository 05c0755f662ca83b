#pragma once

#include "base/ZString.h"

#include <functional>
#include <string>

namespace Zarn::test
{

// A fresh folder under the system temp folder, removed with its content at destruction.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    // The folder's path, no trailing separator.
    const ZString& path() const { return folder; }
    // path + separator + name
    ZString file(const char* name) const;

private:
    ZString folder;
};

// Makes folder the process's current folder for the object's life, for paths named relative to
// it (the whole process changes folder: nothing else may rely on it meanwhile).
class CurrentFolder
{
public:
    explicit CurrentFolder(const ZString& folder);
    ~CurrentFolder();

private:
    std::string saved;
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
};

// Sets an environment variable for the object's life and puts back what it was (or unsets it)
// at the end. On Windows it leaves the environment alone: the variables tests point elsewhere this
// way (HOME, TMPDIR, SOFTHSM2_CONF) mean nothing to the program there.
class ScopedEnvironment
{
public:
    // Remembers the variable; set() changes it.
    explicit ScopedEnvironment(const char* name);
    ScopedEnvironment(const char* name, const ZString& value);
    ~ScopedEnvironment();
    void set(const ZString& value);

private:
    std::string name;
    std::string saved;
    bool had = false;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
};

// Writes bytes to a file, replacing it; true on success.
bool writeFile(const ZString& path, const std::string& bytes);
// The whole file; empty when it cannot be read.
std::string readFile(const ZString& path);
// The path of a test data file (tests/data/<name>).
ZString dataFile(const char* name);

#ifndef _WIN32
// Runs body in a forked child, which first takes the numeric user and group asUser (no
// supplementary groups) when asUser is not -1: what a user other than root meets. The child's exit
// code; 90 when it could not take the ids, -1 when it did not exit.
int runInChild(long asUser, const std::function<int()>& body);
#endif

// Whether messages is the one message what followed by the system's reason in brackets,
// "<what> (<reason>)": the reason's words differ between systems.
bool saysWhy(const std::vector<std::string>& messages, const std::string& what);

// Runs body with standard error sent to a file and returns what was written there.
std::string captureStandardError(const std::function<void()>& body);
// Debug lines ("<ms>-<thread>: <text>") with their prefixes removed; a line without a well-formed
// prefix comes back marked "<no debug prefix>", so comparing with the expected texts fails.
std::string withoutDebugPrefixes(const std::string& lines);

} // namespace Zarn::test
