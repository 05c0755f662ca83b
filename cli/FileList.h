#pragma once

// --files-from: paths read from a list file or standard input, one per line or, with --null,
// each ended by a NUL byte (as find -print0 writes them).

#include <string>
#include <vector>

// Appends the entries of the list at source ("-": standard input) to paths. Lines may end with
// LF or CR LF; NUL-separated entries are taken exactly. Empty entries are skipped. False, with
// error set, when the list cannot be opened or read.
bool readPathList(const std::string& source, bool nulSeparated, std::vector<std::string>& paths, std::string& error);
