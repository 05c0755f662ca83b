#include "base/platform/Platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool statPath(const Zarn::ZString& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(path.text(), &info) == 0;
}

// The process's file-creation mask without changing it (umask() itself would race with other
// threads creating files); 022 when the system does not say.
mode_t currentUmask()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    mode_t mask = 022;
    if (status == nullptr)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
    {
        unsigned int value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1)
        {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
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

FILE* openRegularFile(const ZString& path)
{
    if (path.isEmpty())
        return nullptr;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.text(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

bool isRegularFile(const ZString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISREG(info.st_mode);
}

int64_t fileSize(FILE* file)
{
    struct stat info;
    if (file == nullptr || ::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

ZString resolveLinks(const ZString& path)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(path.text(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char* resolved = ::realpath(path.text(), nullptr);
    if (resolved == nullptr)
        return ZString();
    const ZString result(resolved);
    std::free(resolved);
    return result;
}

FILE* createPrivateFile(const ZString& path)
{
    return createExclusive(path, 0600);
}

bool giveFinalAttributes(const ZString& tempPath, const ZString& target)
{
    if (tempPath.isEmpty())
        return false;
    struct stat info;
    if (!statPath(target, info))
        return ::chmod(tempPath.text(), 0666 & ~currentUmask()) == 0;
    // Owner first: changing it may clear set-id bits that the mode then restores. Only a
    // privileged process may give a file away; others keep their own ownership.
    if (::chown(tempPath.text(), info.st_uid, info.st_gid) != 0 && errno != EPERM)
        return false;
    return ::chmod(tempPath.text(), info.st_mode & 07777) == 0;
}

bool replaceFile(const ZString& tempPath, const ZString& target)
{
    return renameFile(tempPath, target);
}

void listFolderFiles(const ZString& folder, void (*visit)(const ZString& name, void* context), void* context)
{
    DIR* dir = folder.isEmpty() ? nullptr : ::opendir(folder.text());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        if (entry->d_type == DT_DIR)
            continue;
        visit(ZString(entry->d_name), context);
    }
    ::closedir(dir);
}

bool fileAgeSeconds(const ZString& path, int64_t& seconds)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(path.text(), &info) != 0)
        return false;
    seconds = static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(info.st_mtime);
    return true;
}

} // namespace Zarn::platform
