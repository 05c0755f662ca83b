#include "base/platform/Platform.h"
#include "base/platform/windows/WideText.h"

#include <juce_core/juce_core.h>

#include <windows.h>
#include <shlobj.h>

namespace
{

// The program file's path: 359 UTF-16 units and the terminator, as the path limit allows.
constexpr DWORD kModulePathBufferUnits = 360;

Zarn::ZString specialFolder(juce::File::SpecialLocationType type)
{
    return Zarn::ZString(juce::File::getSpecialLocation(type).getFullPathName().toRawUTF8());
}

Zarn::ZString shellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return Zarn::ZString();
    return Zarn::ZString(buffer);
}

} // namespace

namespace Zarn::platform
{

ZString temporaryFolder()
{
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return ZString();
    return ZString(buffer).withTrailingBackslash();
}

ZString executableFilePath()
{
    wchar_t buffer[kModulePathBufferUnits] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, kModulePathBufferUnits);
    // A full buffer means the name was cut: a wrong path is worse than none.
    if (length == 0 || length >= kModulePathBufferUnits)
        return ZString();
    return ZString(buffer);
}

// JUCE asks the shell for CSIDL_APPDATA and CSIDL_COMMON_APPDATA here, as on the other side.
ZString userAppDataFolder()
{
    return specialFolder(juce::File::userApplicationDataDirectory);
}

ZString commonAppDataFolder()
{
    return specialFolder(juce::File::commonApplicationDataDirectory);
}

ZString userDocumentsFolder()
{
    return shellFolder(CSIDL_PERSONAL);
}

} // namespace Zarn::platform
