/*
 * Gives the program random bytes, its arguments and environment, error texts, debug output and
 * embedded data through the Windows API and the C library. Text arrives as UTF-16 and is turned
 * into ZString before it leaves. Error reporting rests on two shared values, the thread's last
 * error and errno, so a caller clears both before an operation and asks for the text right after
 * it fails. Resource lookups try the executable first and then the one registered table.
 */
#include "base/platform/Platform.h"
#include "base/platform/LastError.h"
#include "base/platform/windows/WideText.h"

#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <io.h>

namespace
{

struct ResourceTable
{
    const Zarn::platform::Resource* entries;
    size_t count;
};

// Data that registers itself instead of living in the resource section; read by any thread.
std::atomic<const ResourceTable*> resourceTable { nullptr };

// Takes the first entry whose type and name both match exactly, including upper and lower case.
// The result is the entry's own pointer, not a copy.
bool findRegisteredResource(const char* type, const char* name, const void*& data, size_t& size)
{
    const ResourceTable* table = resourceTable.load();
    if (table == nullptr)
        return false;
    for (size_t i = 0; i < table->count; ++i)
    {
        const Zarn::platform::Resource& entry = table->entries[i];
        if (std::strcmp(entry.type, type) == 0 && std::strcmp(entry.name, name) == 0)
        {
            data = entry.data;
            size = entry.size;
            return true;
        }
    }
    return false;
}

// The program's own module: resources are linked into the executable itself.
bool findModuleResource(const char* type, const char* name, const void*& data, size_t& size)
{
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC info = ::FindResourceW(module, Zarn::platform::WideText(name).get(),
                                       Zarn::platform::WideText(type).get());
    if (info == nullptr)
        return false;
    const DWORD length = ::SizeofResource(module, info);
    // A length of 0 counts as found, with a null pointer, so callers must go by the returned bool
    // and not by data.
    if (length == 0)
    {
        data = nullptr;
        size = 0;
        return true;
    }
    const HGLOBAL loaded = ::LoadResource(module, info);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        return false;
    data = bytes;
    size = length;
    return true;
}

} // namespace

namespace Zarn::platform
{

// Fills the buffer in pieces because the system call takes a 32-bit length: a count of 0x18000000
// becomes one piece of 0x10000000 and one of 0x08000000. A count of 0 succeeds without a call.
// After a failure the buffer may be partly filled and must not be used.
bool secureRandomBytes(void* buffer, size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0)
    {
        const ULONG chunk = count > 0x10000000u ? 0x10000000u : static_cast<ULONG>(count);
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        out += chunk;
        count -= chunk;
    }
    return true;
}

ZStringList commandLineArguments(int argc, char** argv)
{
    ZStringList arguments;
    int count = 0;
    // The wide command line keeps characters that the code page behind argv cannot hold; argv
    // serves only when the split fails.
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
    {
        for (int i = 0; i < argc; ++i)
            arguments.add(argv[i]);
        return arguments;
    }
    for (int i = 0; i < count; ++i)
        arguments.add(ZString(reinterpret_cast<const WideChar*>(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

// An unset variable returns false and leaves value as it was, so a caller can put a default there
// first.
bool environmentVariable(const ZString& name, ZString& value)
{
    const wchar_t* text = ::_wgetenv(WideText(name).get());
    if (text == nullptr)
        return false;
    value = ZString(reinterpret_cast<const WideChar*>(text));
    return true;
}

bool isTerminal(FILE* stream)
{
    return stream != nullptr && ::_isatty(::_fileno(stream)) != 0;
}

// Windows has no SIGPIPE: writing to a closed pipe simply fails, so there is nothing to switch
// off.
void ignoreBrokenPipe()
{
}

ZString lastErrorText()
{
    // Fetched before anything else, since a later system call could overwrite it.
    const DWORD error = ::GetLastError();
    if (error == 0)
    {
        // The C library's calls report through errno alone.
        const int cError = errno;
        return cError == 0 ? ZString() : ZString(std::strerror(cError));
    }
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a new block's address in text, hence the cast;
    // LocalFree releases it. IGNORE_INSERTS leaves placeholders such as %1 alone, as no values are
    // passed for them.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr)
        return ZString::format("system error %lu", static_cast<unsigned long>(error));
    ZString message = ZString(text).trim();
    ::LocalFree(text);
    // The system's texts end with a full stop and a line break.
    while (message.endsWithIgnoreCase("."))
        message = message.slice(0, message.length() - 1);
    return message;
}

// Both values must go: a stale system error would hide errno in lastErrorText, and a stale errno
// would show up as the cause once the system error is 0.
void clearLastError()
{
    ::SetLastError(0);
    errno = 0;
}

void debugOutput(const ZString& line)
{
    ZString text = line;
    // The empty check comes first because length - 1 would otherwise index before the text.
    if (text.isEmpty() || text.text()[text.length() - 1] != '\n')
        text.append('\n');
    ::OutputDebugStringW(WideText(text).get());
    // Also to standard error, where a test run or a console sees it: one write per line so that
    // lines of different threads don't interleave.
    (void) ::_write(2, text.text(), static_cast<unsigned>(text.length()));
}

void registerResources(const Resource* table, size_t count)
{
    // Leaked on purpose: the table stays valid for the whole process, like a resource section.
    resourceTable.store(new ResourceTable { table, count });
}

bool findResource(const char* type, const char* name, const void*& data, size_t& size)
{
    if (type == nullptr || name == nullptr)
        return false;
    return findModuleResource(type, name, data, size) || findRegisteredResource(type, name, data, size);
}

} // namespace Zarn::platform
