/*
 * Reads a secret from the console with echo off, or from an environment variable, and delivers it
 * as UTF-8 in the caller's buffer. Both routes start from UTF-16 text and share one conversion,
 * which adds a terminating null and reports the length without it. Go by the returned bool, not
 * the length: an empty console line succeeds with length 0.
 */
#include "base/platform/Platform.h"
#include "base/platform/windows/WideText.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <io.h>

namespace
{

// Converts wide text to UTF-8 into buffer; false when it does not fit.
bool toUtf8(const wchar_t* wide, int wideLength, char* buffer, size_t capacity, size_t& length)
{
    length = 0;
    // WideCharToMultiByte reports failure for a length of zero, so empty text is answered here.
    if (wideLength == 0)
    {
        buffer[0] = '\0';
        return true;
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, buffer, int(capacity) - 1, nullptr, nullptr);
    if (size <= 0)
        return false;
    buffer[size] = '\0';
    length = size_t(size);
    return true;
}

} // namespace

namespace Zarn::platform
{

bool readHiddenLine(const char* prompt, char* buffer, size_t capacity, size_t& length)
{
    length = 0;
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // GetConsoleMode fails on a file or pipe, so redirected input is refused before the prompt
    // appears.
    if (capacity < 2 || input == INVALID_HANDLE_VALUE || ::GetConsoleMode(input, &saved) == 0)
        return false;
    if (::SetConsoleMode(input, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT)) == 0)
        return false;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    wchar_t wide[256];
    DWORD got = 0;
    bool read = ::ReadConsoleW(input, wide, DWORD(sizeof(wide) / sizeof(wide[0])), &got, nullptr) != 0;
    ::SetConsoleMode(input, saved);
    std::fputs("\n", stderr);
    int end = 0;
    // Typing abc and Enter gives got = 5 and stops at end = 3, on the carriage return.
    while (read && end < int(got) && wide[end] != L'\r' && wide[end] != L'\n')
        ++end;
    // A line that filled the whole buffer may go on: too long.
    read = read && end < int(got) && toUtf8(wide, end, buffer, capacity, length);
    ::SecureZeroMemory(wide, sizeof(wide));
    if (!read)
    {
        ::SecureZeroMemory(buffer, capacity);
        length = 0;
    }
    return read;
}

bool environmentSecret(const char* name, char* buffer, size_t capacity, size_t& length)
{
    length = 0;
    const wchar_t* value = ::_wgetenv(WideText(name).get());
    if (value == nullptr || capacity < 1)
        return false;
    return toUtf8(value, int(std::wcslen(value)), buffer, capacity, length);
}

} // namespace Zarn::platform
