/*
 * Checks how IniFile turns text into sections and lines, once through load from a file and once
 * through loadFromStream with the text cut into pieces. Results are compared as the text
 * initest::dump makes of a document. The two ways differ on purpose in how they treat leading
 * blanks, so the table holds an expected dump for each, while the tests on long lines use input on
 * which both must agree. Further tests cover text refused as XML or JSON, failing reads, and a
 * sample file written back and read again.
 */
#include "IniTestSupport.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace std::string_literals;
using Zarn::ZString;
using Zarn::test::TempFolder;

namespace
{

// The input is a std::string so that it can hold a NUL; the case that does needs the s suffix on
// its literal, or the text would end there.
struct ReadCase
{
    const char* name;
    std::string input;
    std::string fromFile;   // dump after load
    std::string fromStream; // dump after loadFromStream
};

// Files lose the leading blanks of every line; streams keep them.
const ReadCase kReadCases[] = {
    { "indented header and key", "  [Keys]  \n  Name = Alpha  \n", "[Keys]\nName = Alpha  \n", "" },
    { "header without lines makes no section", "[Empty]\n[Full]\na=1\n[Trailing]\n", "[Full]\na=1\n",
      "[Full]\na=1\n" },
    { "header forms", "[ A ]x\n[]\n[B\n; note\n\n#hash\nplain\n", "[A]\n[]\n[B\n#hash\nplain\n",
      "[A]\n[]\n[B\n#hash\nplain\n" },
    { "name trimmed, text after the bracket ignored", "[\tSec tion \x01]\x20junk]\nk=v", "[Sec tion]\nk=v\n",
      "[Sec tion]\nk=v\n" },
    { "orphans, blank name, repeated header", "orphan=1\n[S]\na=1\n[ ]\nlost=1\n[T]\nt=1\n[S]\nb=2\n",
      "[S]\na=1\nb=2\n[T]\nt=1\n", "[S]\na=1\nb=2\n[T]\nt=1\n" },
    { "comments and indentation", "[S]\n;c\n  ;indented\n\tx=1\n   \n", "[S]\nx=1\n",
      "[S]\n  ;indented\n\tx=1\n   \n" },
    { "CR, LF, CR LF and LF CR", "[S]\ra=1\r\nb=2\nc=3\n\rd=4", "[S]\na=1\nb=2\nc=3\nd=4\n",
      "[S]\na=1\nb=2\nc=3\nd=4\n" },
    { "NUL ends the text", "[S]\na=1\0\nb=2\n"s, "[S]\na=1\n", "[S]\na=1\n" },
    { "byte-order mark stays part of the first line", "\xEF\xBB\xBF[S]\na=1\n", "", "" },
    { "control bytes are blanks, high bytes are not", "[S]\n\t\x01\x1Fx=1\n\xA0y=2\n", "[S]\nx=1\n\xA0y=2\n",
      "[S]\n\t\x01\x1Fx=1\n\xA0y=2\n" },
    { "empty text", "", "", "" },
    { "only blank lines", " \n\t\r\n\n", "", "" },
};

// Indentation makes the clearest difference. From a file "  [Keys]  " loses its leading blanks and
// opens a section; from a stream the line does not start with a bracket, so no section opens, the
// key after it has no home and the dump is empty.
TEST(IniFileReading, FilesAndStreamsFollowTheirLineRules)
{
    TempFolder folder;
    const ZString path = folder.file("case.ini");
    for (const ReadCase& c : kReadCases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Zarn::test::writeFile(path, c.input));
        IniFile fromFile(path);
        EXPECT_TRUE(fromFile.load());
        // Trailing blanks survive in both ways of reading: "Name = Alpha  " keeps its last two.
        EXPECT_EQ(initest::dump(fromFile), c.fromFile);
        EXPECT_FALSE(fromFile.isXml() || fromFile.isJson());

        // A NUL ends only the piece that holds it, so that case is read whole.
        const bool hasNul = c.input.find('\0') != std::string::npos;
        // Small pieces put cuts inside headers, names and CR LF pairs. The result must not depend
        // on where a cut falls, so one expected dump serves all sizes.
        for (const int pieceSize : { 4096, 1, 2, 3, 7 })
        {
            // In pieces of 3 the NUL case would come as "[S]", "\na=", "1\0\n" and "b=2", and the
            // last piece would still be read although the whole text ends at the NUL.
            if (hasNul && pieceSize != 4096)
                continue;
            IniFile fromStream(ZString::empty);
            EXPECT_TRUE(initest::loadStream(fromStream, c.input, pieceSize));
            EXPECT_EQ(initest::dump(fromStream), c.fromStream) << "pieces of " << pieceSize;
        }
    }
}

// The first line that is not blank decides: "<?xml" in either letter case or an opening brace
// refuses the text, and the flags tell which it was.
TEST(IniFileReading, OnlyTheFirstNonBlankLineCanRefuseTheText)
{
    struct Case
    {
        std::string input;
        bool loads, xml, json;
        std::string lines;
    };
    // A comment counts as that first line, so "<?xml" after ";comment" no longer refuses; it
    // stands before any section and is dropped. Inside a section such a line is kept like any
    // other. A byte-order mark or a NUL in front also prevents the match, and the NUL leaves an
    // empty text that loads.
    const Case cases[] = {
        { "<?xml version=\"1.0\"?>\n<a/>\n", false, true, false, "" },
        { "\n  \r\n  <?XML version\n[S]\na=1\n", false, true, false, "" },
        { "{\"a\": 1}", false, false, true, "" },
        { "\n\t { \n[S]\na=1\n", false, false, true, "" },
        { "[A]\n<?xml version\nx=1\n", true, false, false, "[A]\n<?xml version\nx=1\n" },
        { "[A]\n{\n", true, false, false, "[A]\n{\n" },
        { ";comment\n<?xml\n[A]\nx=1\n", true, false, false, "[A]\nx=1\n" },
        { "<?xm\n[A]\nx=1\n", true, false, false, "[A]\nx=1\n" },
        { "\xEF\xBB\xBF<?xml version\n[A]\nx=1\n", true, false, false, "[A]\nx=1\n" },
        { "\0<?xml"s, true, false, false, "" },
    };
    TempFolder folder;
    const ZString path = folder.file("refuse.ini");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        ASSERT_TRUE(Zarn::test::writeFile(path, c.input));
        IniFile fromFile(path);
        fromFile.setValue("Old", "k", "v"); // a refused text leaves no section at all
        EXPECT_EQ(fromFile.load(), c.loads);
        EXPECT_EQ(fromFile.isXml(), c.xml);
        EXPECT_EQ(fromFile.isJson(), c.json);
        // Only a refusal is checked for an empty dump here; the lines of accepted texts are
        // compared on the stream below.
        if (!c.loads)
        {
            EXPECT_EQ(initest::dump(fromFile), "");
        }

        IniFile fromStream(ZString::empty);
        EXPECT_EQ(initest::loadStream(fromStream, c.input), c.loads);
        EXPECT_EQ(fromStream.isXml(), c.xml);
        EXPECT_EQ(fromStream.isJson(), c.json);
        EXPECT_EQ(initest::dump(fromStream), c.lines);
    }
}

TEST(IniFileReading, LinesCrossPieceBoundariesIntact)
{
    // Streams are read 4096 bytes at a time: one line crosses the first boundary, a CR LF pair
    // is cut by the second, one line spans three pieces, and the text ends on a boundary
    // without a line break.
    const std::string a = "a=" + std::string(4998, 'x');
    // The text is now 4 + 5000 + 1 = 5005 bytes, so the line of a covers offset 4096, the first
    // boundary.
    std::string text = "[S]\n" + a + "\n";
    // The length is chosen so that b ends at offset 8191: 5005 + 2 + 3184. The CR is then the last
    // byte of the second piece and the LF the first of the third.
    const std::string b = "b=" + std::string(8191 - text.size() - 2, 'y');
    text += b + "\r\n";
    ASSERT_EQ(text.size(), 8193u);
    ASSERT_EQ(text[8191], '\r');
    // This line starts at 8193 and has 9002 bytes, so it runs through the third and fourth pieces
    // into the fifth.
    const std::string c = "c=" + std::string(9000, 'z');
    text += c + "\r";
    // The size is 17196 here, so the unsigned subtraction wraps below zero and the final 4096
    // brings it back to 3282. With "d=" the text reaches 20480 bytes, five full pieces.
    const std::string d = "d=" + std::string(4 * 4096 - text.size() - 2 + 4096, 'w');
    text += d;
    ASSERT_EQ(text.size() % 4096, 0u);
    const std::string expected = "[S]\n" + a + "\n" + b + "\n" + c + "\n" + d + "\n";

    TempFolder folder;
    const ZString path = folder.file("big.ini");
    ASSERT_TRUE(Zarn::test::writeFile(path, text));
    IniFile fromFile(path);
    ASSERT_TRUE(fromFile.load());
    EXPECT_EQ(initest::dump(fromFile), expected);

    IniFile fromStream(ZString::empty);
    ASSERT_TRUE(initest::loadStream(fromStream, text));
    EXPECT_EQ(initest::dump(fromStream), expected);
    // A CR left over from the cut pair would make the value one longer than the 3184 characters
    // put in.
    EXPECT_EQ(fromStream.getValue("S", "b", ZString::empty).length(), static_cast<int>(b.size()) - 2);

    // The zero fill after the last cipher block of a decrypted payload adds nothing.
    IniFile padded(ZString::empty);
    ASSERT_TRUE(initest::loadStream(padded, text + std::string(13, '\0')));
    EXPECT_EQ(initest::dump(padded), expected);
}

TEST(IniFileReading, FilesAndStreamsAgreeOnLongLinesWithBreaksAtAnyOffset)
{
    // Lines that start with no blank read the same from a file and from a stream; their lengths
    // put every line end at every offset of the words a file's bytes are scanned in, and their
    // values hold the bytes nearest the line-break ones.
    std::mt19937 random(20261216);
    // Tab, 0x0c and 0x0e lie close to LF (0x0a) and CR (0x0d), and the high bytes are negative
    // where char is signed.
    const char valueBytes[] = { 'v', ' ', '\t', '\x0c', '\x0e', '\x7f', '\x80', '\xff' };
    const char* const ends[] = { "\n", "\r", "\r\n" };
    TempFolder folder;
    const ZString path = folder.file("offsets.ini");
    for (int round = 0; round < 300; ++round)
    {
        std::string text = "[S]\n";
        for (int line = 0; line < 20; ++line)
        {
            text += "k" + std::to_string(line) + "=";
            // Values have 0 to 29 bytes, so an empty one such as "k3=" occurs too and must still
            // count as a line.
            for (int length = random() % 30; length > 0; --length)
                text += valueBytes[random() % sizeof valueBytes];
            text += ends[random() % 3];
        }
        ASSERT_TRUE(Zarn::test::writeFile(path, text));
        IniFile fromFile(path);
        ASSERT_TRUE(fromFile.load());
        IniFile fromStream(ZString::empty);
        ASSERT_TRUE(initest::loadStream(fromStream, text));
        ASSERT_EQ(initest::dump(fromFile), initest::dump(fromStream)) << "round " << round;
        // Equal dumps alone would not show a line that both readers lost or split, so the count is
        // checked as well.
        ASSERT_EQ(fromFile.lineCount("S"), 20) << "round " << round;
    }
}

TEST(IniFileReading, FailedStreamReadOrMissingFileLeavesNoSections)
{
    IniFile fromStream(ZString::empty);
    fromStream.setValue("Old", "k", "v");
    // Neither the section set before nor anything read ahead of the failure may remain, so a
    // caller does not get half a document.
    initest::PiecewiseStream failing("[S]\na=1\n[T]\nb=2\n", 4, 8);
    EXPECT_FALSE(fromStream.loadFromStream(failing));
    EXPECT_EQ(fromStream.getSectionNames().count(), 0);

    TempFolder folder;
    IniFile missing(folder.file("missing.ini"));
    missing.setValue("Old", "k", "v");
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.getSectionNames().count(), 0);
    // With both flags false a caller can tell a file that could not be read from one refused for
    // its format.
    EXPECT_FALSE(missing.isXml() || missing.isJson());
}

TEST(IniFileReading, GoldenFileIsWrittenBackWithoutCommentsAndIndentation)
{
    IniFile document(Zarn::test::dataFile("ini/sample.ini"));
    ASSERT_TRUE(document.load());
    const std::string written = initest::writtenText(document);
    EXPECT_EQ(written, Zarn::test::readFile(Zarn::test::dataFile("ini/sample.expected")));

    // What was written reads back to the same text.
    IniFile again(ZString::empty);
    // Indentation is gone after the first load, so reading by the stream rules, which keep it,
    // gives the same lines.
    ASSERT_TRUE(initest::loadStream(again, written));
    EXPECT_EQ(initest::writtenText(again), written);
}

} // namespace
