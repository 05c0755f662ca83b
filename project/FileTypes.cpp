#include "project/FileTypes.h"

#include "base/Files.h"

#include "base/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_set>

using Zarn::ZString;
using Zarn::ZStringList;

PathKind classifyPath(const ZString& path)
{
    if (Zarn::platform::folderExists(path))
        return PathKind::folder;
    const ZString extension = path.getExtension();
    if (extension.equalsIgnoreCase(kProjectExtension))
        return PathKind::project;
    if (extension.equalsIgnoreCase(kEncryptedExtension))
        return PathKind::container;
    if (extension.equalsIgnoreCase(kKeyFileExtension))
        return PathKind::keyFile;
    return PathKind::other;
}

bool visitFolderFiles(const ZString& folder, const ZString& ext1, const ZString& ext2, const FileVisitor& visit)
{
    const juce::File directory(juce::String::fromUTF8(folder.text(), folder.length()));
    // Entries share the folder, so their names alone tell them apart (short keys, one hash each).
    std::unordered_set<std::string> seen;
    for (const juce::DirectoryEntry& entry :
         juce::RangedDirectoryIterator(directory, false, "*", juce::File::findFiles))
    {
        const juce::File file = entry.getFile();
        const ZString path(file.getFullPathName().toRawUTF8());
        const ZString extension = path.getExtension();
        const bool wanted = extension.equalsIgnoreCase(ext1) || (!ext2.isEmpty() && extension.equalsIgnoreCase(ext2));
        if (!wanted || !seen.insert(Zarn::pathKey(ZString(file.getFileName().toRawUTF8()))).second)
            continue;
        if (!visit(path))
            break;
    }
    // The iterator shows a folder it cannot open as an empty one.
    return !seen.empty() || (directory.isDirectory() && directory.hasReadAccess());
}

bool listFolderFiles(const ZString& folder, const ZString& ext1, const ZString& ext2, ZStringList& result)
{
    result.clear();
    return visitFolderFiles(folder, ext1, ext2, [&result](const ZString& path) {
        result.add(path);
        return true;
    });
}

bool visitJobFiles(const ZString& folder, bool inspecting, const FileVisitor& visit)
{
    return visitFolderFiles(folder, kProjectExtension, inspecting ? kEncryptedExtension : "", visit);
}

bool listJobFiles(const ZString& folder, bool inspecting, ZStringList& result)
{
    return listFolderFiles(folder, kProjectExtension, inspecting ? kEncryptedExtension : "", result);
}
