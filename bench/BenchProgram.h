#pragma once

// Running zarnsign itself on bench projects, as a pipeline does: the key file it is given, fresh
// projects on disk before each case, the program started and waited for. POSIX only: the
// whole-program figures measure Linux's file system.

#include "base/ZString.h"

#include <string>
#include <vector>

namespace bench
{

// A key file naming one key kKeyName whose Key1 is key (a key text or a token key's URI),
// owner-only as keygen writes it: zarnsign warns about a private key others may read.
bool writeBenchKeyFile(const Zarn::ZString& path, const std::string& key);

// Unsigned projects of kSmallProject bytes at the paths, on disk before the case starts: their
// write-back would otherwise fall into the timed case.
bool writeFreshProjects(const std::vector<Zarn::ZString>& projects);

// Runs program with the words after its name; true when it exited with 0. Its standard error is
// appended to errorLog when one is named; peakKiB, when given, gets its maximum resident set.
bool runProgram(const char* program, std::vector<std::string> words, const Zarn::ZString& errorLog = {},
                long* peakKiB = nullptr);

// The processor time, in seconds, of signing, encrypting and checking one project of
// kSmallProject bytes in memory with the bench key, as a batch does it but with no file read or
// written: the signing with its read-back check, and the container written to a stream in memory
// and read back from it. The median of a few rounds of many projects, on the calling thread.
double cpuSecondsPerSmallProject();

// The rate the processors alone allow: the machine's processor count over that time, measured
// once per program and printed then with the count.
double cpuLimitFilesPerSecond();

} // namespace bench
