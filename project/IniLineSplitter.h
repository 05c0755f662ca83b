#pragma once

// Splits text that arrives in pieces into lines: LF, CR and CR LF end a line, also when a piece
// boundary cuts the pair, and a NUL byte ends the text of the piece that holds it. The lines are
// exactly those of ZStringList::addTextChunk fed the same pieces. A line inside one piece is
// handed on as a view into that piece; only a line spanning pieces is gathered in a buffer that
// grows geometrically, so it costs time linear in its length.

#include "base/ZStringList.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// The first position from pos on that holds a byte below 14 (where NUL, LF and CR lie), or a
// position at most 7 bytes before length: eight bytes at a time, as lines run for dozens of
// bytes between breaks. The caller looks at the bytes from there one by one.
inline int skipToLineBreakCandidate(const char* text, int pos, int length)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    while (pos + 8 <= length)
    {
        uint64_t word;
        std::memcpy(&word, text + pos, sizeof word);
        // Non-zero exactly when some byte of the word is below 14.
        if (((word - kOnes * 14) & ~word & kHighBits) != 0)
            break;
        pos += 8;
    }
    return pos;
}

// Receives each completed line; the bytes live only during the call.
class IniLineSink
{
public:
    virtual ~IniLineSink() = default;
    virtual void addLine(const char* text, int length) = 0;
};

class IniLineSplitter
{
public:
    // Lines are added to target as they are completed.
    explicit IniLineSplitter(Zarn::ZStringList& target);
    explicit IniLineSplitter(IniLineSink& target);

    void addPiece(const char* piece, int length);
    // Adds the unfinished last line, if any.
    void finish();

private:
    class ListSink;

    void closeOpenLine();

    std::unique_ptr<IniLineSink> ownSink; // only for a list target
    IniLineSink& lines;
    bool anyLine = false;
    std::string openLine; // the line the next piece may continue
    bool lineIsOpen = false;
    char pendingLastByte = 0; // last byte scanned in the previous piece
};
