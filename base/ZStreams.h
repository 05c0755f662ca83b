#pragma once

// Split byte streams: input streams feed readers from memory, output streams collect text line
// by line into a file or into memory.

#include "base/ZString.h"

#include <cstdint>
#include <cstdio>

namespace Zarn
{

// Room added at least each time a memory output stream has to grow.
constexpr int kMemOutputGrowthStep = 8192;

class ZOutputStream
{
public:
    ZOutputStream();
    virtual ~ZOutputStream() = default;

    // Writes all count bytes; false when they could not all be written.
    virtual bool write(const void* buffer, int count) = 0;
    // A hint to make room for totalSize bytes; nothing in the base.
    virtual void reserve(int totalSize);

    bool writeText(const ZString& text);
    // The text followed by the line end (CR LF unless setNewline replaced it).
    bool writeLine(const ZString& text);

    const ZString& getNewline() const { return newline; }
    void setNewline(const ZString& lineEnd) { newline = lineEnd; }

    ZOutputStream(const ZOutputStream&) = delete;
    ZOutputStream& operator=(const ZOutputStream&) = delete;

protected:
    ZString newline;
};

// Writes into a C library file the owner opened ("wb"); closes it when destroyed.
class ZFileOutputStream : public ZOutputStream
{
public:
    ZFileOutputStream() = default;
    // Takes over handle (may be null: every write then fails).
    ZFileOutputStream(const ZString& path, FILE* handle);
    ~ZFileOutputStream() override;

    // Closes any open file, then opens path with mode "wb"; true when open.
    bool open(const ZString& path);
    // Closes any open file and takes over handle.
    void attach(const ZString& path, FILE* handle);
    // Closes the file; false when none was open or the final flush failed.
    bool close();

    // True when the handle is open and all bytes were written; zero bytes always succeed.
    bool write(const void* buffer, int count) override;

    bool isOpen() const { return file != nullptr; }
    FILE* getHandle() const { return file; }
    const ZString& getPath() const { return path; }

private:
    ZString path;
    FILE* file = nullptr;
};

// Collects bytes in a growing heap buffer.
class ZMemOutputStream : public ZOutputStream
{
public:
    explicit ZMemOutputStream(int growthStep = kMemOutputGrowthStep);
    ~ZMemOutputStream() override;

    // Appends; false (nothing written, error logged) when memory cannot be had.
    bool write(const void* buffer, int count) override;
    // Makes room for totalSize bytes.
    void reserve(int totalSize) override;
    // Same as reserve, with the result.
    bool makeRoom(int totalSize);

    // The bytes up to the first NUL or the end; empty when nothing was ever allocated.
    ZString toString() const;

    const uint8_t* getData() const { return data; }
    int getSize() const { return used; }
    int getCapacity() const { return allocated; }

private:
    uint8_t* data = nullptr;
    int used = 0;
    int allocated = 0;
    int step;
};

class ZInputStream
{
public:
    ZInputStream() = default;
    virtual ~ZInputStream() = default;

    // Copies at most maximum bytes into buffer; 0 at the end.
    virtual int read(void* buffer, int maximum) = 0;
    // Bytes left to read.
    virtual int available() const = 0;

    ZInputStream(const ZInputStream&) = delete;
    ZInputStream& operator=(const ZInputStream&) = delete;
};

// Reads from memory the caller provides.
class ZMemInputStream : public ZInputStream
{
public:
    // When ownsData is set, data must come from new uint8_t[] and is deleted with the stream.
    ZMemInputStream(const void* data, int size, bool ownsData = false);
    ~ZMemInputStream() override;

    int read(void* buffer, int maximum) override;
    int available() const override; // size - position, not below 0

private:
    const uint8_t* data;
    int position = 0;
    int size;
    bool ownsData;
};

} // namespace Zarn
