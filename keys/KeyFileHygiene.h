#pragma once

// Key files that hold private keys must be the owner's alone: one that others may read or write
// is worth a warning wherever it is read (the window's log, zarnsign's standard error), once per
// file, as ssh does for its private keys. Signing with it still works.

#include "base/ZString.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

// Permission bits that let users other than the owner at a file: group and other, read, write
// and execute.
constexpr uint32_t kOthersPermissionBits = 077;

// Whether the file at path has any of kOthersPermissionBits. Never on Windows, whose files have
// no such bits (the status reports mode 0); false when the file's status cannot be read.
bool isOpenToOthers(const Zarn::ZString& path);

// "Warning: key file <path> holding private keys can be read or written by others; protect it
// with chmod 600", control bytes of the path written out.
Zarn::ZString exposedKeyFileWarning(const Zarn::ZString& path);

// The key files warned about so far, so that each one is warned about once however often it is
// loaded again. Thread-safe.
class KeyFileWarnings
{
public:
    // True the first time a file is given, by any path that leads to it; false ever after.
    bool isFirst(const Zarn::ZString& path);

private:
    std::mutex lock;
    std::set<std::string> warned;
};
