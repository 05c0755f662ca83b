/*
 * Reads, queries, changes and writes an INI document whose sections hold only views of their
 * lines, while storage owns the bytes behind them. A whole file is cut into lines in place by
 * loadBytes; a stream runs through splitter, sink and parser to the Builder, which copies each
 * line. Bytes have to stay in storage as long as a section views them, so loading and setting add
 * to it and clear() drops both together. Lookups go through findSection, which creates no section.
 */
#include "project/IniFile.h"

#include "base/Files.h"
#include "base/ZStreams.h"
#include "project/IniLineSplitter.h"
#include "project/IniParser.h"

#include <algorithm>
#include <cstring>
#include <memory>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Streams are read in pieces of this size; lines may span any number of them.
constexpr int kStreamPieceSize = 4096;
// Copied stream lines are kept in blocks of this size (the first one of the stream's own size
// when it tells it, which holds all its lines), so a block holds many lines and never moves.
constexpr size_t kMinTextBlock = 64 * 1024;

bool hasNonBlank(std::string_view line)
{
    for (char c : line)
        if (!isIniBlank(c))
            return true;
    return false;
}

} // namespace

// Puts the parser's sections and lines into a document: as views of the text when it stays
// (a loaded file), else as copies in blocks the document keeps.
class IniFile::Builder : public IniParseTarget
{
public:
    Builder(IniFile& target, bool copyLines, size_t blockHint)
        : document(target), copy(copyLines), nextBlockSize(blockHint > 0 ? blockHint : kMinTextBlock)
    {
    }

    // A name met again continues its existing section. The pointer stays valid while further
    // sections are added, because map elements do not move.
    void startSection(const ZString& name) override { current = &document.sections[name]; }

    void addLine(std::string_view line) override
    {
        current->addLine(copy ? store(line) : line);
    }

private:
    // Copies the line into the current block and returns a view of the copy, since a stream's
    // piece buffer is overwritten by the next read.
    std::string_view store(std::string_view line)
    {
        if (line.size() > blockLeft)
        {
            // A line has to be contiguous, so the rest of the old block is left unused. With a
            // hint of 10, a first line of 11 bytes gets a block of max(11, 10) = 11; the next
            // block has at least 65536.
            const size_t size = std::max(line.size(), nextBlockSize);
            std::shared_ptr<char[]> block(new char[size]);
            blockFree = block.get();
            blockLeft = size;
            nextBlockSize = kMinTextBlock;
            document.storage.push_back(std::move(block));
        }
        // An empty line can come before any block exists; blockFree is then null, which memcpy
        // must not be given even for zero bytes.
        if (!line.empty())
            std::memcpy(blockFree, line.data(), line.size());
        const std::string_view stored(blockFree, line.size());
        blockFree += line.size();
        blockLeft -= line.size();
        return stored;
    }

    IniFile& document;
    const bool copy;
    // Null until startSection is called, which therefore has to happen before the first addLine.
    IniSection* current = nullptr;
    size_t nextBlockSize;
    char* blockFree = nullptr;
    size_t blockLeft = 0;
};

namespace
{

// Feeds a splitter's lines to the parser until the text is refused.
class ParsingSink : public IniLineSink
{
public:
    explicit ParsingSink(IniParser& lineParser) : parser(lineParser) {}
    void addLine(const char* text, int length) override
    {
        // One piece can hold many lines and the splitter does not stop by itself, so lines after
        // the refusal are dropped here.
        if (!refused)
            refused = !parser.feed(text, length);
    }
    bool refused = false;

private:
    IniParser& parser;
};

} // namespace

IniFile::IniFile(const ZString& filePath) : path(filePath)
{
}

bool IniFile::load()
{
    uint8_t* data = nullptr;
    int length = 0;
    if (!Zarn::loadFile(path, data, length))
    {
        // Resetting the flags keeps a refusal from an earlier load from being taken for the reason
        // of this failure. Sections loaded earlier are dropped too.
        refusedAsXml = false;
        refusedAsJson = false;
        clear();
        return false;
    }
    return loadBytes(data, length);
}

// Sections already present stay and gain the new lines, unless the text is refused: then the
// earlier ones go as well. Storage takes the bytes before parsing, so they are freed on every way
// out.
bool IniFile::loadBytes(uint8_t* data, int length)
{
    refusedAsXml = false;
    refusedAsJson = false;
    // The lines point into the file's bytes, which the document keeps.
    storage.push_back(std::shared_ptr<const uint8_t[]>(data));
    const char* text = reinterpret_cast<const char*>(data);

    // LF, CR and CR LF end a line; a NUL byte ends the text.
    Builder builder(*this, false, 0);
    IniParser parser(builder, true);
    int lineStart = 0;
    for (int i = 0;; ++i)
    {
        i = skipToLineBreakCandidate(text, i, length);
        if (i == length || text[i] == 0)
        {
            // Text that ends with a line break leaves i == lineStart here, so no empty last line
            // is fed.
            if (i == lineStart || parser.feed(text + lineStart, i - lineStart))
                return true;
            refuse(parser.refusal() == IniParser::Refusal::kXml);
            return false;
        }
        // The skip may stop at a byte that ends no line; the line then goes on.
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        if (!parser.feed(text + lineStart, i - lineStart))
        {
            refuse(parser.refusal() == IniParser::Refusal::kXml);
            return false;
        }
        // In "a=1\r\nb=2" the CR at 3 ends the first line, i moves on to the LF at 4 and the next
        // line starts at 5. Without this step the LF would end an extra empty line.
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
}

bool IniFile::loadFromStream(Zarn::ZInputStream& stream)
{
    refusedAsXml = false;
    refusedAsJson = false;
    clear();

    // A negative available() becomes 0, which makes the Builder start with its standard block
    // size.
    Builder builder(*this, true, static_cast<size_t>(std::max(stream.available(), 0)));
    IniParser parser(builder, false);
    ParsingSink sink(parser);
    IniLineSplitter splitter(sink);
    char piece[kStreamPieceSize];
    for (;;)
    {
        const int got = stream.read(piece, kStreamPieceSize);
        if (got == 0)
            break;
        if (got < 0)
        {
            // Lines of earlier pieces may already be in the sections; a partly read document must
            // not remain.
            clear();
            return false;
        }
        splitter.addPiece(piece, got);
        if (sink.refused)
            break;
    }
    // A last line without a line end reaches the parser only now, so it can still be refused and
    // the flag is tested again below.
    if (!sink.refused)
        splitter.finish();
    if (sink.refused)
    {
        refuse(parser.refusal() == IniParser::Refusal::kXml);
        return false;
    }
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
            const std::string_view line = section.lineAt(i);
            // Blank lines kept from reading are left out, so the blank line after each section is
            // the only one written.
            if (hasNonBlank(line) && (!stream.write(line.data(), static_cast<int>(line.size())) ||
                                      !stream.write(&kLineEnd, 1)))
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
    // A key found with an empty value gives the empty text, not defaultValue.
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
    // Creates the section when it is missing, unlike removeKey.
    IniSection& target = sections[section];
    // Removal has to come first: done after adding, it would take away the new line itself when
    // the key was not there before.
    target.removeKey(key);
    // The text object lives on the heap, so the view stays good when the pointer moves into
    // storage. The bytes of a replaced line stay in storage until clear().
    auto line = std::make_shared<const ZString>(key + "=" + value);
    target.addLine(std::string_view(line->text(), static_cast<size_t>(line->length())));
    storage.push_back(std::move(line));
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
    // Only the first byte counts: "yes" and "10" are true, "on" and " 1" are false.
    switch (value.text()[0])
    {
        case '1': case 'T': case 't': case 'Y': case 'y': return true;
        default: return false;
    }
}

void IniFile::setBool(const ZString& section, const ZString& key, bool value)
{
    // False is stored as "0" because an empty value would read back as the caller's default.
    setValue(section, key, value ? "1" : "0");
}

void IniFile::getAllLines(ZStringList& target, const ZString& excludedSection) const
{
    forEachLine(excludedSection, [&target](std::string_view line, bool) {
        target.add(ZString(line.data(), static_cast<int>(line.size())));
    });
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
    const std::string_view text = found->lineAt(position);
    const ZString line(text.data(), static_cast<int>(text.size()));
    const int equals = line.indexOf('=');
    // A line without "=" counts as a key as a whole. For "  a = 1" the "=" is at 4, and the four
    // bytes before it trim to "a".
    if (equals < 0)
        return line.trim();
    return line.slice(0, equals).trim(); // "=" first gives the empty text
}

// Names are matched byte for byte, so "Main" and "main" are two sections, though one
// excludedSection leaves out both.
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

// clear() does not touch the flags, so the loaders reset them at their start and only a refusal
// sets one.
void IniFile::refuse(bool xml)
{
    clear();
    refusedAsXml = xml;
    refusedAsJson = !xml;
}

void IniFile::clear()
{
    sections.clear();
    storage.clear();
}

// Keeps a reference to the document and an iterator into its map, so the document must outlive the
// cursor and must not be cleared or reloaded meanwhile.
IniFile::LineCursor::LineCursor(const IniFile& source, const ZString& excludedSection)
    : document(source), excluded(excludedSection), section(source.sections.begin())
{
}

bool IniFile::LineCursor::next(std::string_view& line, bool& isHeader)
{
    for (;;)
    {
        if (section == document.sections.end())
            return false;
        if (position < 0 && !excluded.isEmpty() && section->first.equalsIgnoreCase(excluded))
        {
            ++section;
            continue;
        }
        if (position < 0)
        {
            const ZString& name = section->first;
            header.assign(1, '[').append(name.text(), static_cast<size_t>(name.length())).append(1, ']');
            line = header;
            isHeader = true;
            position = 0;
            return true;
        }
        // A section with two lines takes three calls: its header, then positions 0 and 1. The call
        // after that finds position 2, moves to the next section and loops, so an excluded one is
        // skipped at once.
        if (position < section->second.lineCount())
        {
            line = section->second.lineAt(position++);
            isHeader = false;
            return true;
        }
        ++section;
        position = -1;
    }
}
