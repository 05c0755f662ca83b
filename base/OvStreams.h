#pragma once

// Read-write byte streams with a position: whole files and containers held in memory.

#include "base/ZString.h"

#include <cstdint>
#include <cstdio>

namespace Ov
{

// Capacity of a memory stream grows in whole units of this size.
constexpr int kMemoryStreamGranularity = 4096;

class TStream
{
public:
    TStream() = default;
    virtual ~TStream() = default;

    // Each returns 0 in the base.
    virtual int read(void* buffer, int count);        // bytes read
    virtual int write(const void* buffer, int count); // bytes written
    virtual int seek(int position);                   // from the start

    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
};

// A C library file opened in binary mode. Operations other than open/close/isOpen need an open
// file: callers open and test first.
class TFileStream : public TStream
{
public:
    TFileStream() = default;
    ~TFileStream() override;

    // Closes any open file, then opens path with mode ("rb", "wb", ...) and measures it.
    // Test isOpen afterwards.
    void open(const Zarn::ZString& path, const char* mode);
    // Closes the file if open; false when the close (with its final flush) failed.
    bool close();

    int read(void* buffer, int count) override;        // fread of count single bytes
    int write(const void* buffer, int count) override; // fwrite of count single bytes
    int seek(int position) override;                   // fseek's result: 0 on success

    bool isOpen() const { return file != nullptr; }
    FILE* getHandle() const { return file; }
    int getFileSize() const { return fileSize; } // size when opened; 0 when closed

private:
    FILE* file = nullptr;
    int fileSize = 0;
};

// A growing heap buffer; size is the highest position ever written.
class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    // Copies min(size - position, count) bytes from the position; 0 at the end.
    int read(void* buffer, int count) override;
    // Copies at the position, growing the buffer; count, or 0 when memory cannot be had or
    // the position is negative.
    int write(const void* buffer, int count) override;
    // Sets the position (a position past the size is allowed); returns it.
    int seek(int position) override;
    virtual int getPosition() const;

    // Resizes the buffer to exactly n bytes, keeping what fits; size is cut to n. False when
    // memory cannot be had (the stream is then unchanged).
    bool reserve(int n);

    const uint8_t* getData() const { return data; }
    int getSize() const { return size; }
    int getCapacity() const { return capacity; }

private:
    bool resizeBuffer(int n);

    uint8_t* data = nullptr;
    int capacity = 0;
    int size = 0;
    int position = 0;
};

} // namespace Ov
