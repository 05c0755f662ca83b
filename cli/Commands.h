#pragma once

// The commands of zarnsign. Each takes the words after its name and returns the exit code.

#include <string>
#include <vector>

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // some file failed or did not verify
constexpr int kExitUsage = 2;  // usage or setup error: bad arguments, no key, unreadable key file

using Words = std::vector<std::string>;

int runSign(const Words& words);
int runVerify(const Words& words);
int runInspect(const Words& words);
int runKeygen(const Words& words);
int runPubkey(const Words& words);
int runKeys(const Words& words);
int runMerge(const Words& words);

// The help text of a command ("" for the overview); empty when there is no such command.
std::string helpText(const std::string& command);
