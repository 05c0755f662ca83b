#include "project/IniFile.h"

#include "base/Files.h"
#include "base/ZStreams.h"
#include "project/IniLineSplitter.h"

#include <memory>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Streams are read in pieces of this size; lines may span any number of them.
constexpr int kStreamPieceSize = 4096;

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

bool hasNonBlank(const ZString& line)
{
    for (const char* c = line.text(); *c != 0; ++c)
        if (!isBlank(*c))
            return true;
    return false;
}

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
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kDeclaration[i])
            return false;
    }
    return true;
}

} // namespace

// Turns lines into sections. Files lose each line's leading blanks; streams keep them, so an
// indented header there is an ordinary line.
class IniFile::Parser
{
public:
    Parser(IniFile& document, bool stripLeadingBlanks) : document(document), strip(stripLeadingBlanks) {}

    // False when this line refuses the whole text (XML or JSON); the document is cleared then.
    // source, when given, is the line as a string, stored as it is when nothing is stripped.
    bool feed(const char* text, int length, const ZString* source = nullptr)
    {
        int start = 0;
        if (strip)
            while (start < length && isBlank(text[start]))
                ++start;
        if (!firstLineChecked && !checkFirstLine(text + start, length - start))
            return false;

        const char* line = text + start;
        const int lineLength = length - start;
        if (lineLength == 0 || line[0] == ';')
            return true;
        if (line[0] == '[')
        {
            const int closing = findFrom(line, lineLength, 1, ']');
            if (closing >= 2)
            {
                currentName = ZString(line + 1, closing - 1).trim();
                current = nullptr; // looked up when the section gets its first line
                return true;
            }
        }
        if (currentName.isEmpty())
            return true;
        if (current == nullptr)
            current = &document.sections[currentName];
        current->addLine(source != nullptr && start == 0 ? *source : ZString(line, lineLength));
        return true;
    }

private:
    // Only the first line that is not blank decides whether the text is INI text at all.
    bool checkFirstLine(const char* text, int length)
    {
        int start = 0;
        while (start < length && isBlank(text[start]))
            ++start;
        if (start == length)
            return true;
        firstLineChecked = true;
        if (startsWithXmlDeclaration(text + start, length - start))
        {
            document.refuse(true);
            return false;
        }
        if (text[start] == '{')
        {
            document.refuse(false);
            return false;
        }
        return true;
    }

    IniFile& document;
    const bool strip;
    bool firstLineChecked = false;
    ZString currentName;
    IniSection* current = nullptr;
};

IniFile::IniFile(const ZString& filePath) : path(filePath)
{
}

bool IniFile::load()
{
    refusedAsXml = false;
    refusedAsJson = false;
    uint8_t* data = nullptr;
    int length = 0;
    if (!Zarn::loadFile(path, data, length))
    {
        sections.clear();
        return false;
    }
    const std::unique_ptr<uint8_t[]> owner(data);
    const char* text = reinterpret_cast<const char*>(data);

    // LF, CR and CR LF end a line; a NUL byte ends the text.
    Parser parser(*this, true);
    int lineStart = 0;
    for (int i = 0;; ++i)
    {
        if (i == length || text[i] == 0)
            return i == lineStart || parser.feed(text + lineStart, i - lineStart);
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        if (!parser.feed(text + lineStart, i - lineStart))
            return false;
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
}

bool IniFile::loadFromStream(Zarn::ZInputStream& stream)
{
    refusedAsXml = false;
    refusedAsJson = false;
    sections.clear();

    ZStringList lines;
    IniLineSplitter splitter(lines);
    char piece[kStreamPieceSize];
    for (;;)
    {
        const int got = stream.read(piece, kStreamPieceSize);
        if (got == 0)
            break;
        if (got < 0)
        {
            sections.clear();
            return false;
        }
        splitter.addPiece(piece, got);
    }
    splitter.finish();

    Parser parser(*this, false);
    for (int i = 0; i < lines.count(); ++i)
        if (!parser.feed(lines[i].text(), lines[i].length(), &lines[i]))
            return false;
    return true;
}

bool IniFile::writeTo(Zarn::ZOutputStream& stream) const
{
    static const char kLineEnd = '\n';
    for (const auto& [name, section] : sections)
    {
        if (!section.hasContent())
            continue;
        const ZString header = "[" + name + "]";
        if (!stream.writeText(header) || !stream.write(&kLineEnd, 1))
            return false;
        for (int i = 0; i < section.lineCount(); ++i)
        {
            const ZString& line = section.lineAt(i);
            if (hasNonBlank(line) && (!stream.writeText(line) || !stream.write(&kLineEnd, 1)))
                return false;
        }
        if (!stream.write(&kLineEnd, 1))
            return false;
    }
    return true;
}

ZString IniFile::getValue(const ZString& section, const ZString& key, const ZString& defaultValue) const
{
    ZString value;
    const IniSection* found = findSection(section);
    return found != nullptr && found->find(key, value) ? value : defaultValue;
}

bool IniFile::hasKey(const ZString& section, const ZString& key) const
{
    ZString value;
    const IniSection* found = findSection(section);
    return found != nullptr && found->find(key, value);
}

void IniFile::setValue(const ZString& section, const ZString& key, const ZString& value)
{
    IniSection& target = sections[section];
    target.removeKey(key);
    target.addLine(key + "=" + value);
}

void IniFile::removeKey(const ZString& section, const ZString& key)
{
    if (IniSection* found = findSection(section))
        found->removeKey(key);
}

bool IniFile::getBool(const ZString& section, const ZString& key, bool defaultValue) const
{
    const ZString value = getValue(section, key, ZString::empty);
    if (value.isEmpty())
        return defaultValue;
    switch (value.text()[0])
    {
        case '1': case 'T': case 't': case 'Y': case 'y': return true;
        default: return false;
    }
}

void IniFile::setBool(const ZString& section, const ZString& key, bool value)
{
    setValue(section, key, value ? "1" : "0");
}

void IniFile::getAllLines(ZStringList& target, const ZString& excludedSection) const
{
    forEachLine(excludedSection, [&target](const ZString& line, bool) { target.add(line); });
}

ZStringList IniFile::getSectionNames() const
{
    ZStringList names;
    for (const auto& entry : sections)
        names.add(entry.first);
    return names;
}

int IniFile::lineCount(const ZString& section) const
{
    const IniSection* found = findSection(section);
    return found != nullptr ? found->lineCount() : 0;
}

ZString IniFile::keyAt(const ZString& section, int position) const
{
    const IniSection* found = findSection(section);
    if (found == nullptr || position < 0 || position >= found->lineCount())
        return ZString();
    const ZString& line = found->lineAt(position);
    const int equals = line.indexOf('=');
    if (equals < 0)
        return line.trim();
    return line.slice(0, equals).trim(); // "=" first gives the empty text
}

const IniSection* IniFile::findSection(const ZString& name) const
{
    const auto found = sections.find(name);
    return found != sections.end() ? &found->second : nullptr;
}

IniSection* IniFile::findSection(const ZString& name)
{
    const auto found = sections.find(name);
    return found != sections.end() ? &found->second : nullptr;
}

void IniFile::refuse(bool xml)
{
    sections.clear();
    refusedAsXml = xml;
    refusedAsJson = !xml;
}
