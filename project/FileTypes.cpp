#include "project/FileTypes.h"

#include "base/Files.h"

#include "base/platform/Platform.h"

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
    struct Listing
    {
        ZString prefix;
        const ZString& ext1;
        const ZString& ext2;
        const FileVisitor& visit;
        // A folder holds each name once: only where case is ignored can two names be one path.
        // Entries share the folder, so their names alone tell them apart.
        std::unordered_set<std::string> seen;
    };
    // Each file is named through the folder as the caller wrote it: a text-normalised copy could
    // name another folder ("link/.." is the link's parent, "~" is a name) and a relative one stays
    // relative.
    Listing listing { Zarn::pathInFolder(folder, ZString()), ext1, ext2, visit, {} };
    return Zarn::platform::readFolderFiles(
        folder,
        [](const ZString& name, void* context) {
            auto& self = *static_cast<Listing*>(context);
            const ZString extension = name.getExtension();
            const bool wanted = extension.equalsIgnoreCase(self.ext1)
                                || (!self.ext2.isEmpty() && extension.equalsIgnoreCase(self.ext2));
            if (!wanted || (Zarn::platform::kPathsIgnoreCase && !self.seen.insert(Zarn::pathKey(name)).second))
                return true;
            return self.visit(self.prefix + name);
        },
        &listing);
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
