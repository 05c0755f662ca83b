#include "base/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <unistd.h>

namespace
{

Zarn::ZString specialFolder(juce::File::SpecialLocationType type)
{
    return Zarn::ZString(juce::File::getSpecialLocation(type).getFullPathName().toRawUTF8());
}

Zarn::ZString procSelfExe()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof(buffer)))
        return Zarn::ZString();
    return Zarn::ZString(buffer, static_cast<int>(length));
}

} // namespace

namespace Zarn::platform
{

ZString temporaryFolder()
{
    const ZString folder = specialFolder(juce::File::tempDirectory);
    return folder.isEmpty() ? folder : folder.withTrailingBackslash();
}

ZString executableFilePath()
{
    // The kernel's answer first: JUCE builds the path from the name the program was started by,
    // which for a program found on PATH is taken as a file in the current folder (whose key
    // files and settings file would then be taken for the program's own).
    const ZString path = procSelfExe();
    return path.isEmpty() ? specialFolder(juce::File::currentApplicationFile) : path;
}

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
    return specialFolder(juce::File::userDocumentsDirectory);
}

} // namespace Zarn::platform
