#include "keys/KeyFileHygiene.h"

#include "base/TextEscape.h"
#include "base/platform/Platform.h"

using Zarn::ZString;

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
    const std::lock_guard<std::mutex> guard(lock);
    return warned.insert(std::string(path.text())).second;
}
