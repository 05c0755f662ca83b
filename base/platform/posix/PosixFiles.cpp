#include "base/platform/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool statPath(const Zarn::ZString& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(path.text(), &info) == 0;
}

} // namespace

namespace Zarn::platform
{

bool fileExists(const ZString& path)
{
    struct stat info;
    if (statPath(path, info))
        return !S_ISDIR(info.st_mode);
    // A dangling symbolic link still occupies the name.
    return !path.isEmpty() && ::lstat(path.text(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool folderExists(const ZString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

FILE* openFile(const ZString& path, const char* mode)
{
    if (path.isEmpty())
        return nullptr;
    FILE* file = std::fopen(path.text(), mode);
    if (file == nullptr)
        return nullptr;
    // fopen accepts folders here; the program treats them as unopenable, as Windows does.
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode))
    {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

namespace
{

FILE* createExclusive(const ZString& path, mode_t mode)
{
    if (path.isEmpty())
        return nullptr;
    const int fd = ::open(path.text(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr)
    {
        ::close(fd);
        ::unlink(path.text());
    }
    return file;
}

} // namespace

FILE* createFileExclusive(const ZString& path)
{
    return createExclusive(path, 0666);
}

FILE* createOwnerOnlyFileExclusive(const ZString& path)
{
    return createExclusive(path, 0600);
}

bool createFolder(const ZString& path)
{
    return !path.isEmpty() && ::mkdir(path.text(), 0777) == 0;
}

bool deleteFile(const ZString& path)
{
    return !path.isEmpty() && ::unlink(path.text()) == 0;
}

bool renameFile(const ZString& from, const ZString& to)
{
    return !from.isEmpty() && !to.isEmpty() && std::rename(from.text(), to.text()) == 0;
}

bool flushToDisk(FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    int result;
    do
        result = ::fsync(::fileno(file));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool copyPermissions(const ZString& from, const ZString& to)
{
    struct stat info;
    return statPath(from, info) && !to.isEmpty() && ::chmod(to.text(), info.st_mode & 07777) == 0;
}

bool isRootPath(const ZString& path)
{
    return path.equals("/");
}

} // namespace Zarn::platform
