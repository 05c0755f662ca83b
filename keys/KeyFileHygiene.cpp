/*
 * Uses a file's status to tell whether users other than its owner have rights to it, and to
 * recognise a file already warned about.
 */
#include "keys/KeyFileHygiene.h"

#include "base/TextEscape.h"
#include "base/platform/Platform.h"

using Zarn::ZString;

// Mode 0640 leaves 040 under the mask and counts as open; 0600 leaves 0.
bool isOpenToOthers(const ZString& path)
{
    Zarn::platform::FileStatus status;
    return Zarn::platform::fileStatus(path, true, status) && (status.mode & kOthersPermissionBits) != 0;
}

ZString exposedKeyFileWarning(const ZString& path)
{
    return ZString::format("Warning: key file %s holding private keys can be read or written by others; protect it "
                           "with chmod 600",
                           Zarn::escapeControlBytes(path).text());
}

bool KeyFileWarnings::isFirst(const ZString& path)
{
    // The file itself, however it was named (a link, "./", another spelling of the folder).
    Zarn::platform::FileStatus status;
    // The prefix keeps a path whose status cannot be read from matching a device and file number
    // pair.
    const std::string identity = Zarn::platform::fileStatus(path, true, status)
                                     ? std::to_string(status.device) + ":" + std::to_string(status.fileNumber)
                                     : std::string("path:") + path.text();
    // Only the set is shared, so the status is read before locking.
    const std::lock_guard<std::mutex> guard(lock);
    return warned.insert(identity).second;
}
