/*
 * Chains callbacks on one object: addPiece feeds the splitter, whose lines come back to addLine
 * and go on to the parser, whose section starts and kept lines end in expect, which takes one
 * expected line for each. The first mismatch sets differs for good, and later input is ignored.
 * finish must come last, as it flushes the open line and then looks for expected lines left over.
 */
#include "project/IniReadBack.h"

#include <cstring>

using Zarn::ZString;

bool IniDocumentLines::next(std::string_view& line)
{
    bool isHeader = false;
    return cursor.next(line, isHeader);
}

bool IniListLines::next(std::string_view& line)
{
    if (position >= lines.count())
        return false;
    const ZString& text = lines[position++];
    line = std::string_view(text.text(), static_cast<size_t>(text.length()));
    return true;
}

IniReadBack::IniReadBack(IniLineSource& expectedLines, bool asFile)
    : expected(expectedLines), file(asFile), splitter(static_cast<IniLineSink&>(*this)),
      parser(static_cast<IniParseTarget&>(*this), asFile)
{
}

void IniReadBack::addPiece(const char* piece, int length)
{
    if (ended || differs || length <= 0)
        return;
    if (file)
    {
        // A file's text ends at its first NUL byte, whatever follows.
        if (const void* nul = std::memchr(piece, 0, static_cast<size_t>(length)))
        {
            length = static_cast<int>(static_cast<const char*>(nul) - piece);
            ended = true;
        }
    }
    splitter.addPiece(piece, length);
}

bool IniReadBack::finish()
{
    if (!differs)
        splitter.finish();
    std::string_view extra;
    // differs is read again because the line just flushed may itself have mismatched; a line still
    // left in expected means the text was too short.
    return !differs && !expected.next(extra);
}

void IniReadBack::addLine(const char* text, int length)
{
    if (!differs && !parser.feed(text, length))
        differs = true; // refused as XML or JSON: no document at all
}

void IniReadBack::startSection(const ZString& name)
{
    // Rebuilt from the trimmed name, so "[ Main ]" in the text matches an expected "[Main]".
    header.assign(1, '[').append(name.text(), static_cast<size_t>(name.length())).append(1, ']');
    expect(header);
}

void IniReadBack::addLine(std::string_view line)
{
    expect(line);
}

void IniReadBack::expect(std::string_view line)
{
    std::string_view wanted;
    if (!differs && (!expected.next(wanted) || wanted != line))
        differs = true;
}
