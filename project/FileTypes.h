#pragma once

// The file types of the tool, told apart by extension (ignoring case), and which files a folder
// hands to a job. The window and the command line take paths by these rules alike.

#include "base/ZString.h"
#include "base/ZStringList.h"

#include <functional>

constexpr const char* kProjectExtension = ".zovp";
constexpr const char* kEncryptedExtension = ".zove";
constexpr const char* kKeyFileExtension = ".zovk";
constexpr const char* kSettingsExtension = ".zovs";

// What a path given to the tool is: an existing folder first, else by its extension.
enum class PathKind
{
    folder,
    project,
    container,
    keyFile,
    other
};
PathKind classifyPath(const Zarn::ZString& path);

// Called with each file of a listing as the folder is read; false ends the listing there.
using FileVisitor = std::function<bool(const Zarn::ZString& path)>;

// Files directly inside folder whose extension is ext1 or (when not empty) ext2, ignoring case,
// each once (as samePath tells paths apart), in listing order, each handed to visit as soon as it
// is read. False when the folder cannot be read (so an unreadable folder is told from one with no
// such files); a listing that visit ended counts as read.
bool visitFolderFiles(const Zarn::ZString& folder, const Zarn::ZString& ext1, const Zarn::ZString& ext2,
                      const FileVisitor& visit);
// The same files collected; replaces result's contents. False, with result empty, when the folder
// cannot be read.
bool listFolderFiles(const Zarn::ZString& folder, const Zarn::ZString& ext1, const Zarn::ZString& ext2,
                     Zarn::ZStringList& result);

// The files a job works on for a folder: its projects, and its containers too when inspecting.
// False when the folder cannot be read.
bool visitJobFiles(const Zarn::ZString& folder, bool inspecting, const FileVisitor& visit);
bool listJobFiles(const Zarn::ZString& folder, bool inspecting, Zarn::ZStringList& result);
