#pragma once

// Helpers of the IniFile tests: documents loaded from bytes by each entry point, and a dump of a
// document as its section headers and lines.

#include "base/ZStreams.h"
#include "project/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace initest
{

// An input stream over bytes that hands out at most pieceSize bytes per read, or fails with -1
// once failAfter bytes are gone (failAfter < 0: never).
class PiecewiseStream : public Zarn::ZInputStream
{
public:
    PiecewiseStream(const std::string& bytes, int pieceSize, int failAfter = -1)
        : bytes(bytes), pieceSize(pieceSize), failAfter(failAfter)
    {
    }

    int read(void* buffer, int maximum) override
    {
        if (failAfter >= 0 && position >= failAfter)
            return -1;
        const int left = static_cast<int>(bytes.size()) - position;
        const int count = std::min({ left, maximum, pieceSize });
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(count));
        position += count;
        return count;
    }
    int available() const override { return static_cast<int>(bytes.size()) - position; }

private:
    std::string bytes;
    int position = 0;
    int pieceSize;
    int failAfter;
};

// Every header and line as getAllLines gives them, each followed by LF.
inline std::string dump(const IniFile& document)
{
    Zarn::ZStringList lines;
    document.getAllLines(lines, Zarn::ZString::empty);
    return lines.join().text();
}

inline bool loadStream(IniFile& document, const std::string& bytes, int pieceSize = 4096)
{
    PiecewiseStream stream(bytes, pieceSize);
    return document.loadFromStream(stream);
}

inline std::string writtenText(const IniFile& document)
{
    Zarn::ZMemOutputStream out;
    EXPECT_TRUE(document.writeTo(out));
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getSize()));
}

} // namespace initest
