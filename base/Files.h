#pragma once

// File-system helpers shared by the engine: temporary files, folder creation, whole-file reads
// and embedded resources.

#include "base/ZList.h"
#include "base/ZString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Zarn
{

// Prefix and suffix of temporary names when the related path gives none.
constexpr const char* kTempFilePrefix = "temp";
constexpr const char* kTempFileSuffix = ".tmp";
// Fresh names tried by createTempFile before it gives up (each is random, so a clash repeats
// only when the folder refuses every create).
constexpr int kTempFileAttempts = 100;

// The user's temporary folder with its trailing separator; the root when the system names none.
ZString getTempFolder();

// A name for a new temporary file related to path: in the folder path names, or beside the file
// path names ("<base>_tmp" + six random characters + its extension), or in the temporary folder
// for the empty path or a bare file name. No file of that name existed when it was checked;
// use createTempFile to own the name safely.
ZString makeTempFileName(const ZString& path);

// Creates a new temporary file related to path (names as makeTempFileName) exclusively: never
// over an existing file, folder or link. Returns the file open for binary writing with its name
// in name, or null with name empty.
FILE* createTempFile(const ZString& path, ZString& name);

// Creates the folder and any missing parents; true when it exists afterwards. The empty path and
// a bare name without separator are false; a root is true.
bool createFolderPath(const ZString& path);

// "<subject> (<reason>)", or subject alone when no reason is known: a message names what failed
// once and says why as the system told it.
ZString withReason(const ZString& subject, const ZString& reason);

// Largest file read whole: its text, the document made of it and a check's copy must fit in
// memory at once, and texts have 32-bit lengths.
constexpr int64_t kMaxWholeFileSize = int64_t(1) << 30;

// Reads the whole regular file into a new buffer the caller frees with delete[] (never null
// on success, also for an empty file). False, with data null and length 0, when it cannot be read
// whole: missing, not a regular file (a FIFO or device is never waited on), larger than
// kMaxWholeFileSize, or a read error.
bool loadFile(const ZString& path, uint8_t*& data, int& length);
// Whether the regular file at path is larger than kMaxWholeFileSize (so loadFile refuses it).
bool isTooLargeToLoad(const ZString& path);

// The text by which paths are told apart, fit for hashing: the path itself where the file system
// tells letter case apart (POSIX), else with its ASCII letters in lower case. Texts are not
// normalised ("a/" and "a", "a/../b" and "b" stay apart). Every duplicate check goes by this.
std::string pathKey(const ZString& path);
// Whether two paths have the same key (name the same file by their text), and the position of
// such a path in a list (-1 when absent).
bool samePath(const ZString& a, const ZString& b);
int indexOfPath(const ZList<ZString>& paths, const ZString& path);

// path with every '/' made kPathSeparator: Windows takes both, but the engine splits paths at
// kPathSeparator alone (a name typed or listed with '/' must find its folder). Unchanged on POSIX.
ZString withPlatformSeparators(const ZString& path);
// The entry name inside folder, by text alone: folder as written, kPathSeparator, name; no
// separator added when folder already ends with one (or is empty: the current folder). Nothing is
// resolved or expanded ("link/../a" and "~" stay as written), so the system finds the folder the
// user named.
ZString pathInFolder(const ZString& folder, const ZString& name);

// Finds a resource embedded in the program; data stays valid for the process. True when found
// (size may be 0).
bool loadResource(const char* type, const char* name, const void*& data, size_t& size);

} // namespace Zarn
