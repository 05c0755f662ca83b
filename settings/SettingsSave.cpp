#include "settings/SettingsSave.h"

#include "base/Errors.h"
#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/ZStreams.h"
#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "settings/SettingsMerge.h"

#include <cstdio>

using Zarn::ZString;

namespace
{

// Creates an empty file at path when nothing has that name, so that there is a file to lock; true
// when this call made it. Another writer creating it at the same moment is no failure.
bool createIfMissing(const ZString& path)
{
    if (Zarn::platform::fileExists(path))
        return false;
    Zarn::createFolderPath(path.getParentFolder());
    FILE* file = Zarn::platform::createFileExclusive(path);
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

bool saveSettingsChanges(const ZString& path, const IniFile& loaded, const IniFile& wanted)
{
    const bool created = createIfMissing(path);
    Zarn::FileLock lock;
    switch (lock.acquire(path, kSettingsLockWaitMs))
    {
    case Zarn::FileLock::Result::kLocked:
        break;
    case Zarn::FileLock::Result::kBusy:
        Zarn::logMessage(Zarn::kSeverityError, "settings: %s is busy, not saved", path.text());
        return false;
    case Zarn::FileLock::Result::kCannotOpen:
        Zarn::logMessage(Zarn::kSeverityError, "settings: cannot open %s, not saved", path.text());
        return false;
    }

    uint8_t* data = nullptr;
    int length = 0;
    Zarn::platform::FileStatus status;
    if (!lock.lockedStatus(status) || !lock.readContent(data, length))
    {
        Zarn::logMessage(Zarn::kSeverityError, "settings: cannot read %s, not saved", path.text());
        return false;
    }
    IniFile current(path);
    const bool readable = current.loadBytes(data, length);
    if ((created && length == 0) || !readable)
    {
        // Nothing there to merge into: wanted as it stands, in its own order.
        Zarn::ZMemOutputStream text;
        if (!wanted.writeTo(text))
            return false;
        Zarn::ZMemInputStream stream(text.getData(), static_cast<int>(text.getSize()));
        if (!current.loadFromStream(stream))
            return false;
    }
    else
        mergeSettingsChanges(loaded, wanted, current);

    Zarn::ReplaceOptions options;
    options.unchangedSince = &status;
    options.heldLock = &lock;
    return current.save(options);
}
