#include "project/IniReadBack.h"

#include "tests/TestSupport.h"
#include "tests/project/IniTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Zarn::ZString;
using Zarn::ZStringList;
using Zarn::test::TempFolder;
using Zarn::test::writeFile;

namespace
{

// The text fed to a read-back in pieces of pieceSize bytes.
bool readsBackAs(const std::string& text, int pieceSize, bool asFile, const ZStringList& lines)
{
    IniListLines expected(lines);
    IniReadBack readBack(expected, asFile);
    for (size_t at = 0; at < text.size(); at += size_t(pieceSize))
        readBack.addPiece(text.data() + at, int(std::min(text.size() - at, size_t(pieceSize))));
    return readBack.finish();
}

// The lines a document of the text has, read as a file or as a stream in pieces of pieceSize.
ZStringList linesOf(const std::string& text, bool asFile, int pieceSize = 4096)
{
    IniFile document("unused.ini");
    if (asFile)
    {
        TempFolder folder;
        const ZString path = folder.file("t.ini");
        EXPECT_TRUE(writeFile(path, text));
        document = IniFile(path);
        document.load();
    }
    else
    {
        initest::loadStream(document, text, pieceSize);
    }
    ZStringList lines;
    document.getAllLines(lines, ZString::empty);
    return lines;
}

using namespace std::string_literals;
const std::string kTexts[] = {
    "[A]\ny=2\n[B]\nx=1\n",
    "; comment\n  [S]  \n\tk = v \r\n\r\n; c\n[Empty]\n[T]\rz=\"q\"\r",
    "[S]\na=1\0[T]\nb=2\n"s, // a file ends at the NUL byte; a stream only the piece that holds it
    "[ S ]\nline without end",
    "<?xml version=\"1.0\"?>\n[S]\na=1\n",
    "\n  {\"json\": 1}\n",
    "[S]\nvery long line 0123456789012345678901234567890123456789012345678901234567890123456789\n",
};

} // namespace

// Whatever the pieces, a text reads back as exactly the lines a document loaded from it has.
TEST(IniReadBack, AgreesWithTheDocumentReadFromTheSameText)
{
    for (const std::string& text : kTexts)
        for (bool asFile : {true, false})
            for (int pieceSize : {1, 2, 7, 4096})
            {
                SCOPED_TRACE(testing::Message() << text << (asFile ? " as file, pieces of " : " as stream, pieces of ")
                                                << pieceSize);
                const ZStringList lines = linesOf(text, asFile, pieceSize);
                if (lines.isEmpty())
                {
                    // A refused or empty text reads back as no lines, and never as any line.
                    ZStringList one;
                    one.add("[S]");
                    EXPECT_FALSE(readsBackAs(text, pieceSize, asFile, one));
                    continue;
                }
                EXPECT_TRUE(readsBackAs(text, pieceSize, asFile, lines));

                ZStringList fewer;
                for (int i = 0; i + 1 < lines.count(); ++i)
                    fewer.add(lines[i]);
                EXPECT_FALSE(readsBackAs(text, pieceSize, asFile, fewer));
                ZStringList more;
                more.addAll(lines);
                more.add("w=4");
                EXPECT_FALSE(readsBackAs(text, pieceSize, asFile, more));
                for (int changed = 0; changed < lines.count(); ++changed)
                {
                    ZStringList other;
                    for (int i = 0; i < lines.count(); ++i)
                        other.add(i == changed ? lines[i] + "x" : lines[i]);
                    EXPECT_FALSE(readsBackAs(text, pieceSize, asFile, other)) << "line " << changed;
                }
            }
}

// A read-back proves the text is exactly the lines in their order, as we write them: sections out
// of order or a section that comes twice (which loading sorts and merges) are refused.
TEST(IniReadBack, RefusesSectionsOutOfOrderOrRepeated)
{
    for (const std::string text : {"[B]\nx=1\n[A]\ny=2\n", "[A]\ny=2\n[B]\nx=1\n[A]\nz=3\n"})
    {
        SCOPED_TRACE(text);
        const ZStringList lines = linesOf(text, true);
        ASSERT_EQ(lines[0], ZString("[A]"));
        EXPECT_FALSE(readsBackAs(text, 4096, true, lines));
    }
}

// Lines are views into bytes the document keeps: copies and moved documents keep them valid after
// the original is gone, also for lines set later.
TEST(IniReadBack, DocumentLinesOutliveTheDocumentTheyWereCopiedFrom)
{
    TempFolder folder;
    const ZString path = folder.file("p.ini");
    ASSERT_TRUE(writeFile(path, "[S]\na=1\nb=2\n"));
    std::unique_ptr<IniFile> original(new IniFile(path));
    ASSERT_TRUE(original->load());
    original->setValue("T", "c", "3");
    IniFile copy = *original;
    IniFile moved = std::move(*original);
    original.reset();
    copy.setValue("S", "a", "9");
    EXPECT_EQ(initest::dump(copy), "[S]\nb=2\na=9\n[T]\nc=3\n");
    EXPECT_EQ(initest::dump(moved), "[S]\na=1\nb=2\n[T]\nc=3\n");
}
