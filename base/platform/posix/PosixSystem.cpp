/*
 * Wraps process-wide services: random bytes, arguments and environment, standard error output, the
 * last error's text and a lookup of embedded resources. The byte loops go on after short transfers
 * and EINTR, so success means the full count. Resource lookups go through one atomic pointer and
 * find nothing until registerResources has stored a table. The error functions work on errno,
 * which is kept per thread, so clear and query must happen on the thread that makes the call
 * between them.
 */
#include "base/platform/Platform.h"
#include "base/platform/LastError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <unistd.h>

namespace
{

struct ResourceTable
{
    const Zarn::platform::Resource* entries;
    size_t count;
};

// Set once at start-up by the code that embeds the resources; read by any thread.
std::atomic<const ResourceTable*> resourceTable { nullptr };

bool writeAll(int fd, const char* bytes, size_t count)
{
    while (count > 0)
    {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A pipe or terminal may take only part of the bytes; the next round sends the rest.
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

namespace Zarn::platform
{

bool secureRandomBytes(void* buffer, size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0)
    {
        const ssize_t got = ::getrandom(out, count, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            // The bytes before the failure are already in buffer, so the caller must not use it
            // after false.
            return false;
        }
        out += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

ZStringList commandLineArguments(int argc, char** argv)
{
    ZStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.add(argv[i]);
    return arguments;
}

bool environmentVariable(const ZString& name, ZString& value)
{
    const char* text = std::getenv(name.text());
    if (text == nullptr)
        return false;
    // Set only when the variable exists: a missing one leaves value as it was, while an empty one
    // gives true and an empty text.
    value = ZString(text);
    return true;
}

bool isTerminal(FILE* stream)
{
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

ZString lastErrorText()
{
    // Copied first, since later library calls may change errno.
    const int error = errno;
    if (error == 0)
        return ZString();
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be in buffer.
    return ZString(::strerror_r(error, buffer, sizeof buffer));
}

void clearLastError()
{
    errno = 0;
}

void debugOutput(const ZString& line)
{
    // One write per line so that lines of different threads don't interleave.
    ZString text = line;
    // The empty check comes first: without it an empty line would read the character at index -1.
    if (text.isEmpty() || text.text()[text.length() - 1] != '\n')
        text.append('\n');
    (void) writeAll(STDERR_FILENO, text.text(), static_cast<size_t>(text.length()));
}

void registerResources(const Resource* table, size_t count)
{
    // Leaked on purpose: the table stays valid for the whole process, like a resource section.
    resourceTable.store(new ResourceTable { table, count });
}

bool findResource(const char* type, const char* name, const void*& data, size_t& size)
{
    const ResourceTable* table = resourceTable.load();
    if (table == nullptr || type == nullptr || name == nullptr)
        return false;
    for (size_t i = 0; i < table->count; ++i)
    {
        const Resource& entry = table->entries[i];
        // Both names must match exactly, case included, and the first match in table order wins.
        // When nothing matches, data and size stay untouched.
        if (std::strcmp(entry.type, type) == 0 && std::strcmp(entry.name, name) == 0)
        {
            data = entry.data;
            size = entry.size;
            return true;
        }
    }
    return false;
}

} // namespace Zarn::platform
