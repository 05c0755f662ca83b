/*
 * Reads a list of paths from a file or standard input and appends them to the caller's, split at
 * line ends or NUL bytes. Empty entries are dropped, and on a read error entries already appended
 * stay.
 */
#include "cli/FileList.h"

#include "base/platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

void addEntry(std::string& entry, bool nulSeparated, std::vector<std::string>& paths)
{
    // A list written on Windows ends its lines with CR LF.
    if (!nulSeparated && !entry.empty() && entry.back() == '\r')
        entry.pop_back();
    if (!entry.empty())
        paths.push_back(entry);
    entry.clear();
}

} // namespace

bool readPathList(const std::string& source, bool nulSeparated, std::vector<std::string>& paths, std::string& error)
{
    const bool fromInput = source == "-";
    // Cleared so that an old error is not reported; if opening sets none, ENOENT stands in.
    errno = 0;
    FILE* file = fromInput ? stdin : Zarn::platform::openFile(source.c_str(), "rb");
    if (file == nullptr)
    {
        error = "cannot read file list " + source + ": " + std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::string entry;
    char buffer[65536];
    size_t got = 0;
    // entry carries over between reads, so a path split across two buffers stays whole.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        for (size_t i = 0; i < got; ++i)
        {
            if (buffer[i] == separator)
                addEntry(entry, nulSeparated, paths);
            else
                entry += buffer[i];
        }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    if (!fromInput)
        std::fclose(file);
    if (failed)
    {
        error = "cannot read file list " + (fromInput ? std::string("from standard input") : source) + ": "
                + std::strerror(readError != 0 ? readError : EIO);
        return false;
    }
    // The last path may have no separator after it.
    addEntry(entry, nulSeparated, paths);
    return true;
}
