#include "TokenStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#ifdef _WIN32
#include <windows.h>
#endif

namespace testtoken
{

namespace
{

// The first line of every token file: a file of something else is never taken for a token.
constexpr const char* kMagic = "zarn-test-token 1";

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

#ifdef _WIN32
constexpr const wchar_t* kWideStoreVariable = L"ZARN_TEST_TOKEN_FILE";
#endif

// The token's file opened with mode ("rb", "wb"); null when the variable is unset or the file
// cannot be opened (errno tells which for a read).
File openStoreFile(const char* mode)
{
#ifdef _WIN32
    // Read in UTF-16 from the process's environment: a test sets it with _putenv_s, and its path
    // may hold any character.
    wchar_t path[MAX_PATH * 2];
    const DWORD length = ::GetEnvironmentVariableW(kWideStoreVariable, path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2)
    {
        errno = EINVAL;
        return File(nullptr, std::fclose);
    }
    const wchar_t* wideMode = std::strcmp(mode, "rb") == 0 ? L"rb" : L"wb";
    return File(::_wfopen(path, wideMode), std::fclose);
#else
    const char* path = std::getenv(kStoreVariable);
    if (path == nullptr || *path == '\0')
    {
        errno = EINVAL;
        return File(nullptr, std::fclose);
    }
    return File(std::fopen(path, mode), std::fclose);
#endif
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool unhex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2)
    {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1)
            return false;
        bytes += char(value);
    }
    return true;
}

// One line without its end; false at the end of the file.
bool readLine(FILE* file, std::string& line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        line += char(c);
    return c != EOF || !line.empty();
}

// A line "word value": splits it; false when there is no space.
bool split(const std::string& line, std::string& word, std::string& value)
{
    const size_t space = line.find(' ');
    if (space == std::string::npos)
        return false;
    word = line.substr(0, space);
    value = line.substr(space + 1);
    return true;
}

// A decimal number that is the whole text.
bool parseNumber(const std::string& text, unsigned long long& number)
{
    char* end = nullptr;
    number = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

bool takeLine(const std::string& word, const std::string& value, TokenStore& store, Object*& current)
{
    unsigned long long number = 0;
    if (word == "label")
        return unhex(value, store.label);
    if (word == "so-pin")
        return unhex(value, store.soPin);
    if (word == "user-pin")
        return unhex(value, store.userPin);
    if (word == "next-handle")
    {
        if (!parseNumber(value, number))
            return false;
        store.nextHandle = CK_OBJECT_HANDLE(number);
        return true;
    }
    if (word == "object")
    {
        if (!parseNumber(value, number))
            return false;
        current = &store.objects[CK_OBJECT_HANDLE(number)];
        return true;
    }
    if (word == "attribute" && current != nullptr)
    {
        std::string type, bytes;
        return split(value, type, bytes) && parseNumber(type, number)
               && unhex(bytes, (*current)[CK_ATTRIBUTE_TYPE(number)]);
    }
    return false;
}

} // namespace

bool storeNamed()
{
#ifdef _WIN32
    return ::GetEnvironmentVariableW(kWideStoreVariable, nullptr, 0) > 1;
#else
    const char* path = std::getenv(kStoreVariable);
    return path != nullptr && *path != '\0';
#endif
}

bool loadStore(TokenStore& store)
{
    store = TokenStore();
    errno = 0;
    const File file = openStoreFile("rb");
    if (!file)
        return errno == ENOENT; // a token that was never initialised, or whose file was deleted
    std::string line, word, value;
    if (!readLine(file.get(), line) || line != kMagic)
        return false;
    Object* current = nullptr;
    while (readLine(file.get(), line))
        if (!split(line, word, value) || !takeLine(word, value, store, current))
            return false;
    store.initialised = true;
    return true;
}

bool saveStore(const TokenStore& store)
{
    const File file = openStoreFile("wb");
    if (!file)
        return false;
    std::string text = std::string(kMagic) + "\nlabel " + hex(store.label) + "\nso-pin " + hex(store.soPin)
                       + "\nuser-pin " + hex(store.userPin) + "\nnext-handle " + std::to_string(store.nextHandle)
                       + "\n";
    for (const auto& [handle, object] : store.objects)
    {
        text += "object " + std::to_string(handle) + "\n";
        for (const auto& [type, bytes] : object)
            text += "attribute " + std::to_string(type) + " " + hex(bytes) + "\n";
    }
    return std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() && std::fflush(file.get()) == 0;
}

bool flagOf(const Object& object, CK_ATTRIBUTE_TYPE type, bool fallback)
{
    const auto found = object.find(type);
    if (found == object.end() || found->second.size() != sizeof(CK_BBOOL))
        return fallback;
    return found->second[0] != 0;
}

CK_ULONG numberOf(const Object& object, CK_ATTRIBUTE_TYPE type, CK_ULONG fallback)
{
    const auto found = object.find(type);
    if (found == object.end() || found->second.size() != sizeof(CK_ULONG))
        return fallback;
    CK_ULONG value = 0;
    std::memcpy(&value, found->second.data(), sizeof value);
    return value;
}

std::string numberBytes(CK_ULONG value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string flagBytes(bool value)
{
    return std::string(1, value ? char(CK_TRUE) : char(CK_FALSE));
}

} // namespace testtoken
