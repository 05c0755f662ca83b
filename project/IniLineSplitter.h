#pragma once

// Splits text that arrives in pieces into lines: LF, CR and CR LF end a line, also when a piece
// boundary cuts the pair, and a NUL byte ends the text of the piece that holds it. The lines are
// exactly those of ZStringList::addTextChunk fed the same pieces; the unfinished line is kept in
// a buffer that grows geometrically, so a line spanning many pieces costs time linear in its
// length (appending to a ZString measures and regrows the whole line each time).

#include "base/ZStringList.h"

#include <string>

class IniLineSplitter
{
public:
    // Lines are added to target as they are completed.
    explicit IniLineSplitter(Zarn::ZStringList& target);

    void addPiece(const char* piece, int length);
    // Adds the unfinished last line, if any.
    void finish();

private:
    void closeOpenLine();

    Zarn::ZStringList& lines;
    std::string openLine; // the line the next piece may continue
    bool lineIsOpen = false;
    char pendingLastByte = 0; // last byte scanned in the previous piece
};
