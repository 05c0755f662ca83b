#pragma once

// The one way the program replaces a file: the new content goes to a private temporary file
// beside the target, is given the target's permissions, flushed to disk, read back and checked,
// and only then put in the target's place. Any failure leaves the target as it was and removes
// the temporary file (except when the system itself moved the target away: then the temporary
// file is the only copy of the new content and stays).

#include "base/FileLock.h"
#include "base/ZString.h"
#include "base/platform/Platform.h"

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
    kChanged,        // the target changed after the caller read it; it stays as the other writer left it
    kRenameFailed,   // the temporary file could not take the target's place; the target is as it was
    kKeptAside,      // the system moved the target away and the new content could not take its
                     // place: it is kept beside it (ReplaceReport::keptPath)
};

// Writes the new content to an open temporary file; false when a write failed.
using ReplaceWriter = std::function<bool(FILE* file)>;
// Reads the finished temporary file at tempPath back; true when it holds what was meant.
using ReplaceCheck = std::function<bool(const ZString& tempPath)>;
// The same through the temporary file's own stream, positioned at its start: no second open.
using ReplaceReadBack = std::function<bool(FILE* file)>;

struct ReplaceOptions
{
    // A symbolic link at the path: true, its target is replaced and the link stays (a name the
    // user chose); false, the link itself is replaced, never written through (a name we derived,
    // such as a container beside its project).
    bool followLinks = true;
    // The target as the caller saw it when reading it (under its FileLock); a target that is
    // not that file unchanged when the new content is ready is left alone (kChanged).
    const platform::FileStatus* unchangedSince = nullptr;
    // The caller's lock on the target, when it holds one: the new file is locked before it takes
    // the target's place and the lock moves to it, so that no other writer slips in between
    // the rename and the end of the caller's work on the new content. Where the system's replace
    // opens the new file unshared (Windows), the new file is locked right after the rename, while
    // the old lock is still held; when another writer took it in that moment, heldLock comes
    // back released (the result is still kReplaced).
    FileLock* heldLock = nullptr;
};

// What a replace tells beyond its result.
struct ReplaceReport
{
    ZString tempPath;      // the temporary file's name (gone once the result is known)
    // With kKeptAside, where the new content is: "<target>.zarnkept-XXXXXX" (six letters or
    // digits), a name no clean-up of ours removes, or the temporary name when even that rename
    // failed.
    ZString keptPath;
    bool groupKept = true; // false when the target's group could not be given to the new file
    // Why a replace failed as the system or the target's kind tells it ("Read-only file system");
    // empty where neither tells (a check that failed, a change by another writer).
    ZString reason;
    // False when the folder that received the new name could not be flushed (reason tells why):
    // the file is replaced, but a power cut may still bring the old one back. Within a
    // DurableNames the folder is flushed later, by its owner, and this stays true.
    bool durable = true;
};

// Replaces (or creates) the file at path; the temporary file is made in path's own folder, so
// the rename never crosses file systems. check may be empty (no check). The content is read back
// and checked, then flushed to disk, and only then renamed; the folder is flushed after the
// rename (nameGivenIn: at once, or by the thread's DurableNames). While it flushes and renames,
// the thread gives its processor slot back (DiskWait).
ReplaceResult replaceFileChecked(const ZString& path, const ReplaceWriter& write, const ReplaceCheck& check,
                                 const ReplaceOptions& options = {}, ReplaceReport* report = nullptr);
// The same with a check that reads the content back through the stream it was written with.
ReplaceResult replaceFileReadBack(const ZString& path, const ReplaceWriter& write, const ReplaceReadBack& check,
                                  const ReplaceOptions& options = {}, ReplaceReport* report = nullptr);

// A replace written and read back, whose flush and rename are still to come: a caller prepares
// the next file while this one holds no processor, then finishes both in one wait on the disk.
// Dropped unfinished, it removes its temporary file and the target stays as it was.
class StagedReplace
{
public:
    StagedReplace() = default;
    ~StagedReplace();
    StagedReplace(const StagedReplace&) = delete;
    StagedReplace& operator=(const StagedReplace&) = delete;

    // Whether a temporary file waits for finish().
    bool isPending() const;
    // The flush, the checks and the rename, as replaceFileReadBack ends (kWriteFailed when
    // nothing is pending). report receives what the whole replace tells.
    ReplaceResult finish(ReplaceReport* report = nullptr);
    // Removes the temporary file; the target stays as it was.
    void abandon();

    // What the two halves of the replace pass on (FileReplace.cpp's own).
    struct State
    {
        FILE* file = nullptr;
        ZString target;
        ZString folder;
        platform::FileStatus status;
        const platform::FileStatus* existing = nullptr; // set: the target exists (status)
        bool written = false;
        bool readBack = false;
        ReplaceOptions options;
    };

private:
    friend ReplaceResult stageReplaceReadBack(const ZString&, const ReplaceWriter&, const ReplaceReadBack&,
                                              StagedReplace&, const ReplaceOptions&, ReplaceReport*);
    State state;
    ReplaceReport told;
};

// The first half of replaceFileReadBack: the content written to its temporary file and read back
// through check. kReplaced when staged holds it, pending; any other result is the replace's
// failure as replaceFileReadBack tells it (a failed read-back shows at finish, as kCheckFailed).
// What options points to must outlive the finish.
ReplaceResult stageReplaceReadBack(const ZString& path, const ReplaceWriter& write, const ReplaceReadBack& check,
                                   StagedReplace& staged, const ReplaceOptions& options = {},
                                   ReplaceReport* report = nullptr);

// Whether the file at path may be replaced: it is missing, or a regular file that may be written
// (a read-only file is refused even where the folder would let a rename replace it), or, with
// followLinks false, a link (replaced itself); an existing one only where the folder lets us
// rename over it (platform::mayRenameOver). The same check replaceFileChecked makes first.
bool mayReplace(const ZString& path, bool followLinks = true);

// What replaceFileChecked would meet before writing, asked without changing anything (no
// temporary file, no lock): kNotReplaceable (see mayReplace), kCannotCreate when no file may be
// created in the target's folder or no temporary name fits there, else kReplaced.
// reason, when given, receives why as the replace would tell it (ReplaceReport::reason).
ReplaceResult checkReplace(const ZString& path, const ReplaceOptions& options = {}, ZString* reason = nullptr);

// Whether name (a file name or path) is one of our temporary files: "<name>_tmp", six letters or
// digits, ".zarntmp", exactly. <name> is the target's name, or its first characters where the
// whole would pass the system's name limit.
bool isReplaceTempName(const ZString& name);

// Removes from folder our temporary files (by name) that are regular files of the running user
// untouched for over kStaleTempAgeSeconds; returns how many.
int removeStaleTempFiles(const ZString& folder);

} // namespace Zarn
