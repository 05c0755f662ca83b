#pragma once

// The one way the program replaces a file: the new content goes to a private temporary file
// beside the target, is flushed to disk, given the target's permissions, read back and checked,
// and only then put in the target's place. Any failure leaves the target as it was and removes
// the temporary file.

#include "base/ZString.h"

#include <cstdio>
#include <functional>

namespace Zarn
{

// Temporary files end with this, so that no drop, folder listing or key scan takes one left by a
// crash for a project, container, key or settings file.
constexpr const char* kReplaceTempSuffix = ".zarntmp";
// A temporary file of ours untouched for this long was left by a crash (a live one is written
// and checked within seconds): the next replace in its folder removes it.
constexpr int64_t kStaleTempAgeSeconds = 3600;

enum class ReplaceResult
{
    kReplaced,
    kNotReplaceable, // the target exists but is no regular file, or may not be written
    kCannotCreate,   // no temporary file could be created beside the target
    kWriteFailed,    // the temporary file could not be written, flushed or given its mode
    kCheckFailed,    // the content read back did not pass the caller's check
    kRenameFailed,   // the temporary file could not take the target's place
};

// Writes the new content to an open temporary file; false when a write failed.
using ReplaceWriter = std::function<bool(FILE* file)>;
// Reads the finished temporary file at tempPath back; true when it holds what was meant.
using ReplaceCheck = std::function<bool(const ZString& tempPath)>;

// Replaces (or creates) the file at path. A symbolic link is followed: its target is replaced
// and the link stays. check may be empty (no check). tempPathUsed, when given, receives the
// temporary file's name (for messages; the file is gone when this returns).
ReplaceResult replaceFileChecked(const ZString& path, const ReplaceWriter& write, const ReplaceCheck& check,
                                 ZString* tempPathUsed = nullptr);

// Whether name (a file name or path) is one of our temporary files.
bool isReplaceTempName(const ZString& name);

// Removes our temporary files older than kStaleTempAgeSeconds from folder; returns how many.
int removeStaleTempFiles(const ZString& folder);

} // namespace Zarn
