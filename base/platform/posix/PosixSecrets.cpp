/*
 * Gets secrets into a caller's fixed buffer, either typed at the terminal with echo off or copied
 * from an environment variable. On success the buffer holds a null-terminated text and length
 * counts it without the terminator; a text that doesn't fit is refused, not cut. Once echo is off,
 * the saved terminal settings are put back before the result of the read is acted on, so a failed
 * read also restores them.
 */
#include "base/platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace
{

void writeText(int fd, const char* text)
{
    size_t count = std::strlen(text);
    while (count > 0)
    {
        const ssize_t written = ::write(fd, text, count);
        if (written < 0 && errno == EINTR)
            continue;
        // A prompt that cannot be written is given up quietly; the read after it still goes on.
        if (written <= 0)
            return;
        text += written;
        count -= size_t(written);
    }
}

// Reads up to the line's end; false on end of input before it, a read error or an overlong line.
bool readLine(int fd, char* buffer, size_t capacity, size_t& length)
{
    length = 0;
    for (;;)
    {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (c == '\n' || c == '\r')
            break;
        // One place stays free for the terminator: with capacity 8, seven characters fit and an
        // eighth fails the read.
        if (length + 1 >= capacity)
            return false;
        buffer[length++] = c;
    }
    buffer[length] = '\0';
    return true;
}

} // namespace

namespace Zarn::platform
{

bool readHiddenLine(const char* prompt, char* buffer, size_t capacity, size_t& length)
{
    length = 0;
    if (capacity == 0 || ::isatty(STDIN_FILENO) == 0)
        return false;
    termios saved {};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return false;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    // TCSAFLUSH also drops input typed before this point, which would otherwise be taken as the
    // start of the answer.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
        return false;
    writeText(STDERR_FILENO, prompt);
    const bool read = readLine(STDIN_FILENO, buffer, capacity, length);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed: end the prompt's line ourselves.
    writeText(STDERR_FILENO, "\n");
    if (!read)
    {
        // A failed read may have left the first part of the line in buffer.
        std::memset(buffer, 0, capacity);
        length = 0;
    }
    return read;
}

bool environmentSecret(const char* name, char* buffer, size_t capacity, size_t& length)
{
    length = 0;
    const char* value = std::getenv(name);
    if (value == nullptr || capacity == 0)
        return false;
    const size_t size = std::strlen(value);
    if (size + 1 > capacity)
        return false;
    std::memcpy(buffer, value, size + 1);
    length = size;
    return true;
}

} // namespace Zarn::platform
