/*
 * Finds the program's own path, decides where a settings file lives and expands folder macros in
 * text. getExecutablePath keeps its answer in executablePath; settingsFilePath and the %RESOURCES%
 * macro both build on it.
 */
#include "base/Folders.h"

#include "base/Files.h"
#include "base/platform/Platform.h"

#include <juce_core/juce_core.h>

namespace Zarn
{
namespace
{

// Filled by the first successful getExecutablePath; used on the message thread only.
ZString executablePath;

ZString juceFolder(juce::File::SpecialLocationType type)
{
    return ZString(juce::File::getSpecialLocation(type).getFullPathName().toRawUTF8());
}

// Adds a separator unconditionally, unlike pathInFolder, so folder should come without a trailing
// one.
ZString joinPath(const ZString& folder, const ZString& name)
{
    ZString path = folder;
    path.append(kPathSeparator);
    path.append(name);
    return path;
}

using FolderSource = ZString (*)();

ZString programFolder()
{
    return getExecutablePath().getParentFolder();
}

ZString frameworkDocumentsFolder()
{
    return juceFolder(juce::File::userDocumentsDirectory);
}

// Holds a function rather than a text, so a folder is looked up only when its macro is expanded.
struct PathMacro
{
    const char* name;
    FolderSource folder;
};

// Order matters: a later macro is searched for in the text the earlier ones produced.
const PathMacro kPathMacros[] = {
    { "%APPDATA%", platform::userAppDataFolder },
    { "%COMMONAPPDATA%", platform::commonAppDataFolder },
    { "%INSTALL_FILES_DIR%", platform::commonAppDataFolder },
    { "%RESOURCES%", programFolder },
    { "%USERDOCS%", frameworkDocumentsFolder },
    { "%USERHOME%", platform::userDocumentsFolder },
};

} // namespace

ZString getExecutablePath()
{
    // The system's answer first (see executableFilePath): JUCE's is built from the name the
    // program was started by.
    if (executablePath.isEmpty())
        executablePath = platform::executableFilePath();
    // If this fails too, the cache stays empty and the next call tries both sources again.
    if (executablePath.isEmpty())
        executablePath = juceFolder(juce::File::currentApplicationFile);
    return executablePath;
}

ZString settingsFilePath(const ZString& extension, const ZString& fileName, bool checkBesideProgram)
{
    const ZString exe = getExecutablePath();
    if (checkBesideProgram && !exe.isEmpty())
    {
        const ZString candidate = exe.withExtension(extension);
        if (platform::fileExists(candidate))
            return candidate;
    }

    // The given name wins, then the program's; the default below serves when neither yields one.
    const ZString name = fileName.isEmpty() ? exe.getFileName() : fileName;
    ZString file = name.isEmpty() ? ZString() : name.withExtension(extension);
    if (file.isEmpty())
        file = kDefaultSettingsName + extension;

    const ZString path = joinPath(joinPath(platform::userAppDataFolder(), kMakerFolderName), file);
    // Only this mode creates the folder. The path is returned even if that fails, so opening the
    // file can still fail.
    if (!checkBesideProgram)
    {
        const ZString folder = path.getParentFolder();
        if (!platform::folderExists(folder))
            createFolderPath(folder);
    }
    return path;
}

ZString expandPathMacros(const ZString& text)
{
    ZString result = text;
    // "%APPDATA%" does not match inside "%COMMONAPPDATA%", because its leading percent sign must
    // match as well.
    for (const PathMacro& macro : kPathMacros)
        if (result.indexOf(ZString(macro.name)) >= 0)
            result = result.replace(macro.name, macro.folder());
    return result;
}

} // namespace Zarn
