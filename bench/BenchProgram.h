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

} // namespace bench
