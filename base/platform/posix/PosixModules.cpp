#include "base/platform/Platform.h"

#include <dlfcn.h>

namespace Zarn::platform
{

ModuleHandle loadModule(const ZString& path, ZString& error)
{
    // RTLD_NOW: a module missing a symbol fails here, with its reason, not at its first call.
    void* module = ::dlopen(path.text(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        const char* reason = ::dlerror();
        error = reason != nullptr ? ZString(reason) : ZString("cannot be loaded");
    }
    return module;
}

void* moduleFunction(ModuleHandle module, const char* name)
{
    return module != nullptr ? ::dlsym(module, name) : nullptr;
}

void unloadModule(ModuleHandle module)
{
    if (module != nullptr)
        ::dlclose(module);
}

} // namespace Zarn::platform
