#include "base/platform/Platform.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace
{

// The passwd entry of the process's real user, read into buffer; null when there is none.
const passwd* currentUserEntry(passwd& entry, std::vector<char>& buffer)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0)
        return nullptr;
    return result;
}

} // namespace

namespace Zarn::platform
{

ZString userFullName()
{
    passwd entry {};
    std::vector<char> buffer;
    const passwd* user = currentUserEntry(entry, buffer);
    if (user == nullptr || user->pw_gecos == nullptr)
        return ZString();
    // The GECOS field holds "full name,room,phone,...": the name is the part before the first comma.
    const ZString gecos(user->pw_gecos);
    const int comma = gecos.indexOf(',');
    return (comma >= 0 ? gecos.slice(0, comma) : gecos).trim();
}

ZString userLoginName()
{
    passwd entry {};
    std::vector<char> buffer;
    const passwd* user = currentUserEntry(entry, buffer);
    return user != nullptr && user->pw_name != nullptr ? ZString(user->pw_name) : ZString();
}

} // namespace Zarn::platform
