#include "base/platform/Platform.h"
#include "base/platform/windows/WideText.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace
{

DWORD attributesOf(const Zarn::ZString& path)
{
    if (path.isEmpty())
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(Zarn::platform::WideText(path).get());
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

namespace Zarn::platform
{

bool fileExists(const ZString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool folderExists(const ZString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FILE* openFile(const ZString& path, const char* mode)
{
    if (path.isEmpty() || mode == nullptr)
        return nullptr;
    return ::_wfopen(WideText(path).get(), WideText(mode).get());
}

FILE* createFileExclusive(const ZString& path)
{
    if (path.isEmpty())
        return nullptr;
    const WideText widePath(path);
    // CREATE_NEW fails when anything, file or folder, already has the name.
    const HANDLE handle = ::CreateFileW(widePath.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0)
    {
        ::CloseHandle(handle);
        ::DeleteFileW(widePath.get());
        return nullptr;
    }
    FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr)
    {
        ::_close(fd);
        ::DeleteFileW(widePath.get());
    }
    return file;
}

FILE* createOwnerOnlyFileExclusive(const ZString& path)
{
    return createFileExclusive(path);
}

bool createFolder(const ZString& path)
{
    return !path.isEmpty() && ::CreateDirectoryW(WideText(path).get(), nullptr) != 0;
}

bool deleteFile(const ZString& path)
{
    return !path.isEmpty() && ::DeleteFileW(WideText(path).get()) != 0;
}

bool renameFile(const ZString& from, const ZString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    return ::MoveFileExW(WideText(from).get(), WideText(to).get(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool flushToDisk(FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    const intptr_t handle = ::_get_osfhandle(::_fileno(file));
    return handle != -1 && ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool copyPermissions(const ZString& from, const ZString& to)
{
    // Windows files carry no permission bits; the access lists stay those of the folder.
    return attributesOf(from) != INVALID_FILE_ATTRIBUTES && !to.isEmpty();
}

bool isRootPath(const ZString& path)
{
    const char* text = path.text();
    switch (path.length())
    {
        case 1: return text[0] == '\\';
        case 2: return isDriveLetter(text[0]) && text[1] == ':';
        case 3: return isDriveLetter(text[0]) && text[1] == ':' && text[2] == '\\';
        default: return false;
    }
}

} // namespace Zarn::platform
