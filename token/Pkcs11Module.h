#pragma once

// A PKCS #11 module loaded at run time and initialised for use from several threads. One object
// per module file and process: a module may be initialised only once, so everyone who opens the
// same path shares it; the last owner finalises and unloads it.

#include "base/ZString.h"
#include "token/Pkcs11.h"

#include <memory>
#include <string>

class Pkcs11Module
{
public:
    ~Pkcs11Module(); // C_Finalize, then the module is unloaded

    // The module at path, loaded and initialised, or the one already open there. Null, with
    // error saying why ("module PATH cannot be loaded (REASON)", "... is no PKCS #11 module",
    // "C_Initialize: CKR_..."), when it cannot be used.
    static std::shared_ptr<Pkcs11Module> open(const std::string& path, Zarn::ZString& error);

    CK_FUNCTION_LIST* functions() const { return list; }
    const std::string& path() const { return file; }

private:
    Pkcs11Module() = default;
    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    std::string file;
    void* handle = nullptr;
    CK_FUNCTION_LIST* list = nullptr;
    bool initialised = false;
};
