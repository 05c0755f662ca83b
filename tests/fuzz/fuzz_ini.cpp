// Reads arbitrary bytes as an INI document, from a file and from a stream. The stream's line
// splitter must agree with ZStringList::addTextChunk on every cut of the input; whatever reads
// must write as text that reads back to the same text; a stream must give the same lines
// whatever the size of its pieces; file and stream agree on refusing XML and JSON; lookups of
// every line's key and a fresh setValue must behave.

#include "base/Files.h"
#include "base/ZStreams.h"
#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "project/IniLineSplitter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

using Zarn::ZString;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "ini: %s\n", what);
    std::abort();
}

// Hands out at most pieceSize bytes per read.
class PiecewiseStream : public Zarn::ZInputStream
{
public:
    PiecewiseStream(const uint8_t* data, size_t size, int pieceSize)
        : data(data), size(static_cast<int>(size)), pieceSize(pieceSize)
    {
    }
    int read(void* buffer, int maximum) override
    {
        const int count = std::min({ size - position, maximum, pieceSize });
        std::memcpy(buffer, data + position, static_cast<size_t>(count));
        position += count;
        return count;
    }
    int available() const override { return size - position; }

private:
    const uint8_t* data;
    int size;
    int position = 0;
    int pieceSize;
};

std::string written(const IniFile& document)
{
    Zarn::ZMemOutputStream out;
    if (!document.writeTo(out))
        fail("writing to memory failed");
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getSize()));
}

std::string allLines(const IniFile& document)
{
    Zarn::ZStringList lines;
    document.getAllLines(lines, ZString::empty);
    return lines.join().text();
}

// What a document writes must read back (as a stream) to a document that writes the same.
void checkWrittenTextIsStable(const IniFile& document)
{
    const std::string text = written(document);
    IniFile again(ZString::empty);
    PiecewiseStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 4096);
    if (!again.loadFromStream(stream))
        fail("written text does not read back");
    if (written(again) != text)
        fail("written text changes when read and written again");
}

void exerciseLookups(IniFile& document)
{
    const Zarn::ZStringList names = document.getSectionNames();
    for (int s = 0; s < names.count(); ++s)
    {
        for (int i = 0; i < document.lineCount(names[s]); ++i)
        {
            const ZString key = document.keyAt(names[s], i);
            const ZString a = document.getValue(names[s], key, "a");
            const ZString b = document.getValue(names[s], key, "b");
            if (document.hasKey(names[s], key) ? !a.equals(b) : !(a.equals("a") && b.equals("b")))
                fail("hasKey and getValue disagree");
        }
        document.setValue(names[s], "fuzz key", "fuzz value");
        if (!document.getValue(names[s], "fuzz key", ZString::empty).equals("fuzz value"))
            fail("a value just set is not read back");
        document.removeKey(names[s], "fuzz key");
    }
}

// The stream splitter must give the lines of ZStringList::addTextChunk for the same pieces.
void checkSplitterAgainstTextChunks(const uint8_t* data, size_t size)
{
    Zarn::ZStringList expected;
    Zarn::ZStringList actual;
    IniLineSplitter splitter(actual);
    char pending = 0;
    for (size_t pos = 0, i = 0; pos < size; ++i)
    {
        const size_t piece = std::min(size - pos, size_t(data[i % size] % 7 + 1));
        const char* text = reinterpret_cast<const char*>(data + pos);
        expected.addTextChunk(text, int(piece), pending);
        splitter.addPiece(text, int(piece));
        pos += piece;
    }
    splitter.finish();
    expected.setSeparator("|");
    actual.setSeparator("|");
    if (expected.count() != actual.count() || !expected.join().equals(actual.join()))
        fail("the line splitter differs from addTextChunk");
}

const ZString& inputPath()
{
    static const ZString path = Zarn::getTempFolder() + "fuzz_ini_" + ZString::randomName() + ".ini";
    // Registered after path exists, so it runs before path is destroyed.
    static const bool removedAtExit = std::atexit([] { Zarn::platform::deleteFile(inputPath()); }) == 0;
    (void) removedAtExit;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    const bool hasNul = std::memchr(data, 0, size) != nullptr;
    checkSplitterAgainstTextChunks(data, size);

    // From a file: leading blanks of lines go, a NUL ends the text.
    FILE* file = Zarn::platform::openFile(inputPath(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        fail("cannot write the input file");
    IniFile fromFile(inputPath());
    const bool fileLoaded = fromFile.load();
    if (fileLoaded)
    {
        const std::string lines = allLines(fromFile);
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == '\n' && static_cast<unsigned char>(lines[i + 1]) <= 32)
                fail("a line read from a file is empty or begins with a blank");
        checkWrittenTextIsStable(fromFile);
        exerciseLookups(fromFile);
    }

    // From a stream: indentation stays; the pieces must not matter (a NUL ends only its piece).
    IniFile fromStream(ZString::empty);
    PiecewiseStream whole(data, size, 4096);
    const bool streamLoaded = fromStream.loadFromStream(whole);
    if (!hasNul && (streamLoaded != fileLoaded || fromStream.isXml() != fromFile.isXml() ||
                    fromStream.isJson() != fromFile.isJson()))
        fail("file and stream disagree on refusing the text");
    if (streamLoaded)
    {
        if (!hasNul)
        {
            IniFile fromPieces(ZString::empty);
            PiecewiseStream pieces(data, size, size > 0 ? data[0] % 13 + 1 : 1);
            if (!fromPieces.loadFromStream(pieces) || allLines(fromPieces) != allLines(fromStream))
                fail("the size of the pieces changes the lines");
        }
        checkWrittenTextIsStable(fromStream);
        exerciseLookups(fromStream);
    }
    return 0;
}
