/*
 * Cuts text arriving in pieces of any size into lines and hands them to a sink without their line
 * ends. A line that starts and ends in one piece goes straight from the caller's buffer; any other
 * is gathered in openLine. pendingLastByte carries the end of one piece over to the next, and
 * finish() has to follow the last piece, or an unended last line is not delivered.
 */
#include "project/IniLineSplitter.h"

using Zarn::ZString;

class IniLineSplitter::ListSink : public IniLineSink
{
public:
    explicit ListSink(Zarn::ZStringList& target) : list(target) {}
    void addLine(const char* text, int length) override { list.add(ZString(text, length)); }

private:
    Zarn::ZStringList& list;
};

// lines binds to *ownSink, so the class has to declare ownSink before lines: members are
// initialised in declaration order.
IniLineSplitter::IniLineSplitter(Zarn::ZStringList& target) : ownSink(new ListSink(target)), lines(*ownSink)
{
    anyLine = !target.isEmpty();
}

IniLineSplitter::IniLineSplitter(IniLineSink& target) : lines(target)
{
}

void IniLineSplitter::addPiece(const char* piece, int length)
{
    if (piece == nullptr || length <= 0)
        return;

    int pos = 0;
    // "a\r" followed by "\nb" gives the lines "a" and "b", with no empty line between them.
    if (pendingLastByte == '\r' && piece[0] == '\n')
        pos = 1; // the CR before the boundary has already ended the line
    if (pendingLastByte == '\r' || pendingLastByte == '\n' || (!anyLine && !lineIsOpen))
        pendingLastByte = 0;

    int lineStart = pos;
    char lastScanned = 0;
    for (; pos < length; ++pos)
    {
        const int plainEnd = skipToLineBreakCandidate(piece, pos, length);
        if (plainEnd > pos)
        {
            lastScanned = piece[plainEnd - 1];
            pos = plainEnd;
        }
        if (pos == length)
            break;
        const char c = piece[pos];
        if (c == 0)
            break;
        lastScanned = c;
        if (c != '\r' && c != '\n')
            continue;
        if (lineIsOpen)
        {
            openLine.append(piece + lineStart, static_cast<size_t>(pos - lineStart));
            closeOpenLine();
        }
        else
        {
            lines.addLine(piece + lineStart, pos - lineStart);
            anyLine = true;
        }
        if (c == '\r' && pos + 1 < length && piece[pos + 1] == '\n')
            lastScanned = piece[++pos];
        lineStart = pos + 1;
    }
    // The unfinished tail is copied because the caller may reuse its buffer. With "ab" then
    // "c\nde", openLine grows to "abc", is delivered at the LF, and then holds "de".
    if (pos > lineStart)
    {
        if (!lineIsOpen)
            openLine.clear();
        openLine.append(piece + lineStart, static_cast<size_t>(pos - lineStart));
        lineIsOpen = true;
    }
    pendingLastByte = lastScanned;
    // Only a piece that ends inside a line lets the next one continue it.
    if (pendingLastByte == 0 || pendingLastByte == '\r' || pendingLastByte == '\n')
        closeOpenLine();
}

void IniLineSplitter::finish()
{
    closeOpenLine();
}

void IniLineSplitter::closeOpenLine()
{
    if (!lineIsOpen)
        return;
    lines.addLine(openLine.data(), static_cast<int>(openLine.size()));
    anyLine = true;
    openLine.clear();
    lineIsOpen = false;
}
