/*
 * Parses "key=value" lines and answers lookups for one section. The lines are the source of truth:
 * find parses them into a map when it has none, while addLine and removeKey change the lines and
 * drop the map, so the next find rebuilds it. Lookup and removal both decode through parseIniEntry
 * and so agree on what a line's key is.
 */
#include "project/IniSection.h"

using Zarn::ZString;

namespace
{

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// There are no numeric escapes: \x41 gives the text x41.
char unescape(char c)
{
    switch (c)
    {
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return c; // also a backslash or a double quote itself
    }
}

// Decodes the quoted text that begins after the opening quote at text[start]. Returns the
// position of the closing quote, or -1 when it is missing or a backslash ends the text.
int decodeQuoted(const char* text, int length, int start, ZString& out)
{
    out.clearAndReserve(length - start); // one allocation: the decoded text is never longer
    for (int i = start; i < length; ++i)
    {
        if (text[i] == '"')
            return i;
        // The escaped byte is consumed together with its backslash, so an escaped quote cannot end
        // the text: a\"b" decodes to a"b.
        if (text[i] == '\\')
        {
            if (++i >= length)
                return -1;
            out.append(unescape(text[i]));
        }
        else
        {
            out.append(text[i]);
        }
    }
    return -1;
}

int findFrom(const char* text, int length, int from, char c)
{
    for (int i = from; i < length; ++i)
        if (text[i] == c)
            return i;
    return -1;
}

} // namespace

bool parseIniEntry(const ZString& line, ZString& key, ZString& value)
{
    return parseIniEntry(std::string_view(line.text(), static_cast<size_t>(line.length())), key, value);
}

bool parseIniEntry(std::string_view line, ZString& key, ZString& value)
{
    const char* text = line.data();
    const int length = static_cast<int>(line.size());
    int pos = 0;
    while (pos < length && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    if (pos >= length || text[pos] == ';')
        return false;

    int equals;
    if (text[pos] == '"')
    {
        const int closing = decodeQuoted(text, length, pos + 1, key);
        if (closing < 0)
            return false;
        // The search starts at the closing quote, so "a=b"=1 gives the key a=b and the value 1;
        // bytes between the quote and the "=" are ignored.
        equals = findFrom(text, length, closing, '=');
    }
    else
    {
        equals = findFrom(text, length, pos, '=');
        int end = equals;
        // Without a "=" end starts at -1, so the loop does not run and the key becomes empty,
        // which the test below refuses.
        while (end > pos && isBlank(text[end - 1]))
            --end;
        key = equals < 0 ? ZString() : ZString(text + pos, end - pos);
    }
    if (equals < 0 || key.isEmpty())
        return false;

    const int valueStart = equals + 1;
    // Only a quote directly after the "=" opens a quoted value: k= "v" keeps its space and both
    // quotes. On a missing closing quote, key and value have already been overwritten although the
    // result is false.
    if (valueStart < length && text[valueStart] == '"')
        return decodeQuoted(text, length, valueStart + 1, value) >= 0;
    value = ZString(text + valueStart, length - valueStart);
    return true;
}

void IniSection::addLine(std::string_view line)
{
    lines.push_back(line);
    index.clear();
}

bool IniSection::hasContent() const
{
    for (std::string_view line : lines)
        for (char c : line)
            if (!isBlank(c))
                return true;
    return false;
}

bool IniSection::find(const ZString& key, ZString& value) const
{
    // A section without entries leaves the index empty, so its lines are parsed again on each
    // call. This const method may write the index, so threads sharing a section need a lock around
    // it.
    if (index.empty())
    {
        ZString lineKey;
        ZString lineValue;
        for (std::string_view line : lines)
            if (parseIniEntry(line, lineKey, lineValue))
                index[lineKey] = lineValue; // a later line wins
    }
    const auto found = index.find(key);
    if (found == index.end())
        return false;
    value = found->second;
    return true;
}

bool IniSection::removeKey(const ZString& key)
{
    ZString lineKey;
    ZString lineValue;
    for (size_t position = 0; position < lines.size(); ++position)
    {
        // Removal takes the first match while find reports the last: with k=1 and k=2, one call
        // removes k=1 and find still gives 2. Call until false to drop the key entirely.
        if (parseIniEntry(lines[position], lineKey, lineValue) && lineKey.equals(key))
        {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(position));
            index.clear();
            return true;
        }
    }
    return false;
}
