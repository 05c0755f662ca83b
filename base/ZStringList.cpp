/*
 * Keeps an ordered list of strings that can be filled from text arriving in pieces and written out
 * again as one text. addTextChunk splits at CR, LF or CR LF and uses addLine to continue a line
 * begun in an earlier piece. The link between pieces is one byte held by the caller, which must
 * pass the same variable for successive pieces. join and saveToFile put the separator after each
 * element, the last included.
 */
#include "base/ZStringList.h"

#include "base/SizeCheck.h"
#include "base/ZStreams.h"
#include "base/platform/Platform.h"

#include <algorithm>

namespace Zarn
{

ZStringList::ZStringList() : separator("\n")
{
}

void ZStringList::addAll(const ZStringList& other)
{
    const int adding = other.count(); // other may be this list
    if (adding == 0)
        return;
    const int needed = checkedSizeSum(count(), adding, "ZStringList");
    // Room is made once, before the first element is added.
    if (capacity() < needed)
        elements.setCapacity(needed, true);
    for (int i = 0; i < adding; ++i)
        elements.add(other[i]);
}

int ZStringList::indexOf(const ZString& s) const
{
    return elements.indexOf(s);
}

int ZStringList::indexOfIgnoreCase(const ZString& s) const
{
    for (int i = 0; i < count(); ++i)
        if (ZString::compare(elements[i], s, true, kNoMaxLength) == 0)
            return i;
    return -1;
}

bool ZStringList::equals(const ZStringList& other) const
{
    // Order counts; the separators are not compared.
    if (count() != other.count())
        return false;
    for (int i = 0; i < count(); ++i)
        if (!elements[i].equals(other.elements[i]))
            return false;
    return true;
}

ZString ZStringList::join() const
{
    if (isEmpty())
        return ZString();
    const int separatorLength = separator.length();
    int total = 0;
    for (const ZString& element : elements)
        total = checkedSizeSum(total, checkedSizeSum(element.length(), separatorLength, "ZStringList"), "ZStringList");
    ZString result;
    // Reserving the full size gives result a private block, so the appends below stay in place.
    // "a" and "b" with "\n" need 4 bytes.
    result.clearAndReserve(total);
    for (const ZString& element : elements)
    {
        result.append(element);
        result.append(separator);
    }
    return result;
}

void ZStringList::addLine(const char* start, int length, char& pendingLastByte)
{
    // A nonzero byte means the last element is still an unfinished line, so this text extends it.
    if (pendingLastByte != 0 && !isEmpty())
        elements[count() - 1].append(start, length);
    else
        elements.add(ZString(start, length));
    pendingLastByte = 0;
}

void ZStringList::addTextChunk(const char* chunk, int chunkLength, char& pendingLastByte)
{
    // A negative length means the piece runs to its NUL.
    if (chunk == nullptr || chunkLength == 0 || (chunkLength < 0 && chunk[0] == 0))
        return;

    int pos = 0;
    // A CR LF pair cut by the piece boundary: its CR has already ended the line.
    if (pendingLastByte == '\r' && chunk[0] == '\n')
        pos = 1;
    // After a line break, or with nothing to extend, the next text starts a new element. "ab\r"
    // followed by "\nc" gives "ab" and "c".
    if (pendingLastByte == '\r' || pendingLastByte == '\n' || isEmpty())
        pendingLastByte = 0;

    auto inChunk = [&](int i) { return (chunkLength < 0 || i < chunkLength) && chunk[i] != 0; };
    int lineStart = pos;
    // Stays 0 if the piece held only the LF of a cut pair, so the next piece starts a new line.
    char lastScanned = 0;
    for (; inChunk(pos); ++pos)
    {
        const char c = chunk[pos];
        lastScanned = c;
        if (c != '\r' && c != '\n')
            continue;
        addLine(chunk + lineStart, pos - lineStart, pendingLastByte);
        if (c == '\r' && inChunk(pos + 1) && chunk[pos + 1] == '\n')
            lastScanned = chunk[++pos];
        lineStart = pos + 1;
    }
    // The unfinished rest becomes an element at once; a later piece may extend it.
    if (pos > lineStart)
        addLine(chunk + lineStart, pos - lineStart, pendingLastByte);
    pendingLastByte = lastScanned;
}

bool ZStringList::saveToFile(const ZString& path) const
{
    if (path.isEmpty())
        return false;
    ZFileOutputStream out(path, platform::openFile(path, "wb"));
    if (!out.isOpen())
        return false;
    bool written = true;
    // Stops at the first failed write.
    for (int i = 0; written && i < count(); ++i)
        written = out.writeText(elements[i]) && out.writeText(separator);
    // Buffered bytes reach the file only on closing: a failure there is a failed save.
    return out.close() && written;
}

void ZStringList::sort()
{
    // Exact byte order puts capitals before small letters.
    std::sort(begin(), end(), [](const ZString& a, const ZString& b) {
        return ZString::compare(a, b, false, kNoMaxLength) < 0;
    });
}

} // namespace Zarn
