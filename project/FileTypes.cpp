#include "project/FileTypes.h"

#include "base/Files.h"

#include "base/platform/Platform.h"

#include <juce_core/juce_core.h>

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

bool listFolderFiles(const ZString& folder, const ZString& ext1, const ZString& ext2, ZStringList& result)
{
    result.clear();
    const juce::File directory(juce::String::fromUTF8(folder.text(), folder.length()));
    for (const juce::DirectoryEntry& entry :
         juce::RangedDirectoryIterator(directory, false, "*", juce::File::findFiles))
    {
        const ZString path(entry.getFile().getFullPathName().toRawUTF8());
        const ZString extension = path.getExtension();
        const bool wanted = extension.equalsIgnoreCase(ext1) || (!ext2.isEmpty() && extension.equalsIgnoreCase(ext2));
        if (wanted && Zarn::indexOfPath(result.getElements(), path) < 0)
            result.add(path);
    }
    // The iterator shows a folder it cannot open as an empty one.
    return !result.isEmpty() || (directory.isDirectory() && directory.hasReadAccess());
}

bool listJobFiles(const ZString& folder, bool inspecting, ZStringList& result)
{
    return listFolderFiles(folder, kProjectExtension, inspecting ? kEncryptedExtension : "", result);
}
