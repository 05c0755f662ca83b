#pragma once

// Where the program and its settings live, and the folder macros of key location texts.

#include "base/ZString.h"

namespace Zarn
{

// The maker's folder inside the user application-data folder.
constexpr const char* kMakerFolderName = "Zarn";
// Settings file name when the program's own file name is unknown.
constexpr const char* kDefaultSettingsName = "Zarn Sign Tool";

// Full path of the running program's file; empty when unknown (then tried again next call).
ZString getExecutablePath();

// The settings file: "<program>.<ext>" beside the program when checkBesideProgram is set and such
// a file exists; otherwise "<user app data>/Zarn/<name or program name>.<ext>". With the check
// off it also creates that file's folder (failures show later, when saving). extension has its dot.
ZString settingsFilePath(const ZString& extension, const ZString& fileName, bool checkBesideProgram);

// Replaces, in this order and case-sensitively, %APPDATA%, %COMMONAPPDATA%, %INSTALL_FILES_DIR%,
// %RESOURCES% (the program's folder), %USERDOCS% and %USERHOME% by their folders (no trailing
// separator). Other text, including other %names%, stays as it is.
ZString expandPathMacros(const ZString& text);

} // namespace Zarn
