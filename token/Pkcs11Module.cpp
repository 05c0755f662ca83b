#include "token/Pkcs11Module.h"

#include "base/platform/Platform.h"
#include "token/OpenTable.h"
#include "token/ReturnValues.h"

#include <mutex>

using Zarn::ZString;

namespace
{

// By the module's path. Never destroyed: a module may still be let go of at exit.
OpenTable<std::string, Pkcs11Module>& openModules()
{
    static auto* const table = new OpenTable<std::string, Pkcs11Module>;
    return *table;
}

} // namespace

Pkcs11Module::~Pkcs11Module()
{
    if (initialised)
        list->C_Finalize(nullptr);
    Zarn::platform::unloadModule(handle);
}

std::shared_ptr<Pkcs11Module> Pkcs11Module::open(const std::string& path, ZString& error)
{
    // Held while loading too: two threads must not initialise the same module twice.
    OpenTable<std::string, Pkcs11Module>& modules = openModules();
    const std::lock_guard<std::mutex> lock(modules.mutex());
    if (std::shared_ptr<Pkcs11Module> found = modules.find(path))
        return found;

    std::shared_ptr<Pkcs11Module> module(new Pkcs11Module);
    module->file = path;
    ZString reason;
    module->handle = Zarn::platform::loadModule(ZString(path.c_str()), reason);
    if (module->handle == nullptr)
    {
        error = ZString::format("module %s cannot be loaded (%s)", path.c_str(), reason.text());
        return nullptr;
    }
    const auto getList =
        reinterpret_cast<CK_C_GetFunctionList>(Zarn::platform::moduleFunction(module->handle, "C_GetFunctionList"));
    if (getList == nullptr)
    {
        error = ZString::format("module %s is no PKCS #11 module (no C_GetFunctionList)", path.c_str());
        return nullptr;
    }
    CK_RV rv = getList(&module->list);
    if (rv != CKR_OK || module->list == nullptr)
    {
        error = "module " + ZString(path.c_str()) + ": " + callFailure("C_GetFunctionList", rv);
        return nullptr;
    }
    // Workers sign at once: the module must lock with the system's own primitives.
    CK_C_INITIALIZE_ARGS arguments {};
    arguments.flags = CKF_OS_LOCKING_OK;
    rv = module->list->C_Initialize(&arguments);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
    {
        error = "module " + ZString(path.c_str()) + ": " + callFailure("C_Initialize", rv);
        return nullptr;
    }
    // Initialised by someone else in this process (a library of ours does not): theirs to finalise.
    module->initialised = rv == CKR_OK;
    modules.add(path, module);
    return module;
}
