#include "base/platform/Platform.h"

#include <windows.h>
#define SECURITY_WIN32
#include <secext.h>

namespace
{

// Longest name the two calls below return, in UTF-16 units with the terminator.
constexpr ULONG kMaxUserNameLength = 1024;

} // namespace

namespace Zarn::platform
{

ZString userFullName()
{
    // NameDisplay is the account's full name; machines outside a domain often have none.
    wchar_t name[kMaxUserNameLength] = {};
    ULONG length = kMaxUserNameLength;
    if (!::GetUserNameExW(NameDisplay, name, &length))
        return ZString();
    return ZString(name).trim();
}

ZString userLoginName()
{
    wchar_t name[kMaxUserNameLength] = {};
    DWORD length = kMaxUserNameLength;
    if (!::GetUserNameW(name, &length))
        return ZString();
    return ZString(name);
}

} // namespace Zarn::platform
