/*
 * Sorts each line by a fixed run of tests: refusal as XML or JSON, empty, comment, header, outside
 * a section, kept. The current section name carries over from line to line, and startSection is
 * held back until that section's first kept line, so a section without lines never reaches it.
 * Lines must be fed in text order, since the meaning of a line depends on the header before it.
 */
#include "project/IniParser.h"

#include <algorithm>

using Zarn::ZString;

namespace
{

int findFrom(const char* text, int length, int from, char c)
{
    for (int i = from; i < length; ++i)
        if (text[i] == c)
            return i;
    return -1;
}

bool startsWithXmlDeclaration(const char* text, int length)
{
    static const char kDeclaration[] = "<?xml";
    const int declarationLength = static_cast<int>(sizeof kDeclaration) - 1;
    if (length < declarationLength)
        return false;
    for (int i = 0; i < declarationLength; ++i)
    {
        char c = text[i];
        // Only ASCII capitals are folded, so "<?XML" matches too, whatever the locale.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kDeclaration[i])
            return false;
    }
    return true;
}

} // namespace

IniParser::IniParser(IniParseTarget& parseTarget, bool stripLeadingBlanks)
    : target(parseTarget), strip(stripLeadingBlanks)
{
}

bool IniParser::feed(const char* text, int length)
{
    int start = 0;
    // With strip, a line of spaces shrinks to length 0 and is dropped below; without it, the same
    // line inside a section is kept.
    if (strip)
        while (start < length && isIniBlank(text[start]))
            ++start;
    if (!firstLineChecked && !checkFirstLine(text + start, length - start))
        return false;

    const char* line = text + start;
    const int lineLength = length - start;
    const std::string_view view(line, static_cast<size_t>(std::max(lineLength, 0)));
    if (lineLength == 0)
        return true;
    if (line[0] == ';')
    {
        target.unkeptLine(view, IniParseTarget::Unkept::kComment);
        return true;
    }
    if (line[0] == '[')
    {
        const int closing = findFrom(line, lineLength, 1, ']');
        // The brackets must hold at least one byte: "[]" gives 1 and falls through as an ordinary
        // line, "[ ]" gives 2 and an empty name, "[A]x" gives 2 and the name "A", the rest
        // ignored.
        if (closing >= 2)
        {
            currentName = ZString(line + 1, closing - 1).trim();
            sectionStarted = false; // told when the section gets its first line
            target.unkeptLine(view, currentName.isEmpty() ? IniParseTarget::Unkept::kUnnamedHeader
                                                          : IniParseTarget::Unkept::kHeader);
            return true;
        }
    }
    if (currentName.isEmpty())
    {
        target.unkeptLine(view, IniParseTarget::Unkept::kOutsideSection);
        return true;
    }
    if (!sectionStarted)
    {
        target.startSection(currentName);
        sectionStarted = true;
    }
    target.addLine(std::string_view(line, static_cast<size_t>(lineLength)));
    return true;
}

// Only the first line that is not blank decides whether the text is INI text at all.
bool IniParser::checkFirstLine(const char* text, int length)
{
    int start = 0;
    while (start < length && isIniBlank(text[start]))
        ++start;
    // A blank line leaves firstLineChecked false, so the next line is judged instead.
    if (start == length)
        return true;
    firstLineChecked = true;
    if (startsWithXmlDeclaration(text + start, length - start))
        refused = Refusal::kXml;
    else if (text[start] == '{')
        refused = Refusal::kJson;
    return refused == Refusal::kNone;
}
