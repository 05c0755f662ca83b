#include "base/platform/Platform.h"
#include "base/platform/LastError.h"
#include "base/platform/windows/WideText.h"

#include <windows.h>

namespace Zarn::platform
{

ModuleHandle loadModule(const ZString& path, ZString& error)
{
    // Only the named file and the system folders for its own dependencies: never the current
    // folder, where a planted library of the same name could stand.
    HMODULE module = ::LoadLibraryExW(WideText(path).get(), nullptr,
                                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr)
    {
        error = lastErrorText();
        if (error.isEmpty())
            error = "cannot be loaded";
    }
    return reinterpret_cast<ModuleHandle>(module);
}

void* moduleFunction(ModuleHandle module, const char* name)
{
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void unloadModule(ModuleHandle module)
{
    if (module != nullptr)
        ::FreeLibrary(static_cast<HMODULE>(module));
}

} // namespace Zarn::platform
