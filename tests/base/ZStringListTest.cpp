/*
 * Checks a list of strings from splitting text into elements, through searching, sorting and
 * appending, to joining and saving. linesOf and listOf convert to and from plain vectors so that
 * whole lists can be compared at once. The splitting tests pass one pending byte to successive
 * addTextChunk calls; it carries the state between pieces and starts at 0.
 */
#include "base/ZStringList.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zarn
{
namespace
{

using Lines = std::vector<std::string>;

Lines linesOf(const ZStringList& list)
{
    Lines lines;
    for (const ZString& element : list)
        lines.emplace_back(element.text());
    return lines;
}

ZStringList listOf(const Lines& lines)
{
    ZStringList list;
    for (const std::string& line : lines)
        list.add(ZString(line.c_str()));
    return list;
}

// Feeds text in pieces that end at the given positions (and at the text's end).
Lines splitInPieces(const std::string& text, const std::vector<size_t>& cuts)
{
    ZStringList list;
    // Shared by all pieces of the text: it lets a CR that ends one piece and an LF that starts the
    // next count as a single break.
    char pending = 0;
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(text.size());
    for (size_t end : ends)
    {
        list.addTextChunk(text.data() + start, static_cast<int>(end - start), pending);
        start = end;
    }
    return linesOf(list);
}

TEST(ZStringListTest, Join)
{
    EXPECT_STREQ(listOf({"a", "b"}).join().text(), "a\nb\n");
    // The separator follows every element, the last one too. That keeps an empty list, which joins
    // to nothing, apart from a list with one empty element, which joins to "\n".
    EXPECT_STREQ(listOf({}).join().text(), "");
    EXPECT_STREQ(listOf({""}).join().text(), "\n");

    ZStringList list = listOf({"a", "", "c"});
    list.setSeparator(ZString(", "));
    EXPECT_STREQ(list.join().text(), "a, , c, ");
}

// Joining lines whose total passes 2 GiB stops cleanly instead of wrapping the size around and
// copying past the block (the lines share one 512 MiB text, so little memory is used).
TEST(ZStringListDeathTest, JoiningPast2GiBAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 29 doublings make 2^29 bytes, or 512 MiB, and five such lines need over 2.5 GiB, more than a
    // signed 32-bit size can hold.
    EXPECT_DEATH({
        ZString big("x");
        for (int i = 0; i < 29; ++i)
            big.append(big);
        ZStringList lines;
        for (int i = 0; i < 5; ++i)
            lines.add(big);
        lines.join();
    }, "ZStringList: size overflow");
}

TEST(ZStringListTest, TextChunkExamples)
{
    // CR LF is one break, but CR CR LF is two: the first CR ends "a" and the pair ends an empty
    // line. A break at the very end opens no further line, and unfinished text is continued by the
    // next chunk.
    const struct
    {
        std::vector<const char*> chunks;
        Lines expected;
    } cases[] = {
        {{"ab\r", "\ncd"}, {"ab", "cd"}},
        {{"a", "bbb", "c\n"}, {"abbbc"}},
        {{"a\n\nb"}, {"a", "", "b"}},
        {{"a\r\r\nb"}, {"a", "", "b"}},
        {{"x\r", "\r", "\n", "y"}, {"x", "", "y"}},
        {{"one\n"}, {"one"}},
        {{"\n"}, {""}},
        {{"", "a"}, {"a"}},
    };
    for (const auto& c : cases)
    {
        ZStringList list;
        char pending = 0;
        for (const char* chunk : c.chunks)
            list.addTextChunk(chunk, -1, pending);
        EXPECT_EQ(linesOf(list), c.expected) << c.chunks[0];
    }
}

TEST(ZStringListTest, TextChunkLengthLimitsTheScan)
{
    ZStringList list;
    char pending = 0;
    list.addTextChunk("ab\ncdXYZ", 5, pending);
    // Length 5 stops after "cd". pending now holds the last byte scanned, which is no line break,
    // so the next chunk continues that line and gives "cde".
    EXPECT_EQ(pending, 'd');
    list.addTextChunk("e\0fg\n", 5, pending); // a NUL ends the chunk's text
    EXPECT_EQ(linesOf(list), (Lines{"ab", "cde"}));
    list.addTextChunk("zzz", 0, pending);
    EXPECT_EQ(linesOf(list), (Lines{"ab", "cde"}));
}

TEST(ZStringListTest, PiecesGiveTheSameLinesAsTheWholeText)
{
    const struct
    {
        std::string text;
        Lines expected;
    } cases[] = {
        {"first\r\nsecond\n\nthird\rfourth\r\n\r\nlast line", {"first", "second", "", "third", "fourth", "", "last line"}},
        {"\r\nx\r\n", {"", "x"}},
        {"a\r\r\nb\n\r", {"a", "", "b", ""}},
        {"no break at all", {"no break at all"}},
    };
    for (const auto& c : cases)
    {
        const std::string& text = c.text;
        ASSERT_EQ(splitInPieces(text, {}), c.expected) << text;

        std::vector<size_t> everyByte;
        for (size_t i = 1; i < text.size(); ++i)
            everyByte.push_back(i);
        EXPECT_EQ(splitInPieces(text, everyByte), c.expected) << text;

        // Tries every pair of cuts. With i equal to j the middle piece is empty, which must not
        // disturb the state carried in pending.
        for (size_t i = 1; i < text.size(); ++i)
            for (size_t j = i; j < text.size(); ++j)
                ASSERT_EQ(splitInPieces(text, {i, j}), c.expected) << text << " cut at " << i << ", " << j;
    }
}

TEST(ZStringListTest, IndexOf)
{
    const ZStringList list = listOf({"Alpha", "beta", "ALPHA"});
    EXPECT_EQ(list.indexOf(ZString("ALPHA")), 2);
    EXPECT_EQ(list.indexOf(ZString("alpha")), -1);
    // Elements 0 and 2 both match when case is ignored; the first one wins.
    EXPECT_EQ(list.indexOfIgnoreCase(ZString("alpha")), 0);
    EXPECT_EQ(list.indexOfIgnoreCase(ZString("BETA")), 1);
    EXPECT_EQ(list.indexOfIgnoreCase(ZString("gamma")), -1);
}

TEST(ZStringListTest, AddAllMakesRoomOnce)
{
    ZStringList target = listOf({"a", "b", "c"});
    Lines more;
    for (int i = 0; i < 20; ++i)
        more.push_back(std::to_string(i));
    target.addAll(listOf(more));
    EXPECT_EQ(target.count(), 23);
    EXPECT_EQ(target.capacity(), 23);
    EXPECT_STREQ(target[3].text(), "0");
    EXPECT_STREQ(target[22].text(), "19");

    ZStringList self = listOf({"x", "y"});
    // The source is the list being extended, so only the two elements it had at the start may be
    // copied.
    self.addAll(self);
    EXPECT_EQ(linesOf(self), (Lines{"x", "y", "x", "y"}));
}

TEST(ZStringListTest, SortIsUnsignedByteOrder)
{
    ZStringList list = listOf({"b", "a", "\xC3\xA9", "B", "Z", "", "ab", "_", "a"});
    list.sort();
    // 0xC3 is 195 as an unsigned byte and sorts after "b"; as a signed char it would be -61 and
    // come before the letters.
    EXPECT_EQ(linesOf(list), (Lines{"", "B", "Z", "_", "a", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(ZStringListTest, SaveToFileWritesEveryElementAndSeparator)
{
    test::TempFolder folder;
    const ZString file = folder.file("lines.txt");

    ZStringList list = listOf({"a", "\xC3\xA9", "", "last"});
    list.setSeparator(ZString("\r\n"));
    ASSERT_TRUE(list.saveToFile(file));
    EXPECT_EQ(test::readFile(file), "a\r\n\xC3\xA9\r\n\r\nlast\r\n");

    ZStringList reread;
    char pending = 0;
    const std::string bytes = test::readFile(file);
    reread.addTextChunk(bytes.data(), static_cast<int>(bytes.size()), pending);
    // The empty third element survives the round trip because its separator is written too and
    // each CR LF reads back as one break.
    EXPECT_EQ(linesOf(reread), linesOf(list));

    ASSERT_TRUE(ZStringList().saveToFile(file)); // truncates
    EXPECT_EQ(test::readFile(file), "");
}

TEST(ZStringListTest, SaveToFileFailures)
{
    test::TempFolder folder;
    const ZStringList list = listOf({"a"});
    EXPECT_FALSE(list.saveToFile(ZString()));
    EXPECT_FALSE(list.saveToFile(folder.path())); // a folder
    EXPECT_FALSE(list.saveToFile(folder.file("missing").withTrailingBackslash() + "x.txt"));
#ifdef __linux__
    // Opens fine, but the buffered bytes cannot be written when the file is closed.
    EXPECT_FALSE(list.saveToFile(ZString("/dev/full")));
#endif
}

} // namespace
} // namespace Zarn
