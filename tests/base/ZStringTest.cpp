/*
 * Exercises a reference-counted, copy-on-write text class through its public calls, using block
 * addresses, capacities and reference counts to tell shared storage from replaced storage. Small
 * helpers turn readable literals into native paths or UTF-16 text and back, and the tests compare
 * what the class returns with literal results. Larger groups of cases sit in local tables, whose
 * loops stream the input into the failure message so that a failing row can be found. The tests
 * hand no values to one another and can run in any order; what they share is the library's empty
 * value and a constant copied from it during static initialisation.
 */
#include "base/ZString.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace Zarn
{
namespace
{

// Initialised before the library's shared empty value when this file's statics run first.
const ZString earlyCopy = ZString::empty;

// Writes a path given with backslashes in the platform's own form.
ZString path(const char* backslashed)
{
    // The replacement needs a writable copy, since the argument may be a literal. Expected paths
    // go through this same helper, so one table serves both separator styles.
    std::string text(backslashed);
    for (char& c : text)
        if (c == '\\')
            c = kPathSeparator;
    return ZString(text.c_str());
}

// Returns a copy, so the result stays valid when the argument is a temporary. The cast relies on
// WideChar being 16 bits wide, and the copy ends at the first zero unit.
std::u16string wideOf(const ZString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.toWide()));
}

// Takes plain numbers so that a lone surrogate half can be written as easily as a whole character.
// No terminating zero is added here.
std::u16string units(std::initializer_list<uint16_t> list)
{
    std::u16string result;
    for (uint16_t u : list)
        result.push_back(static_cast<char16_t>(u));
    return result;
}

ZString fromUnits(const std::u16string& wide)
{
    std::vector<WideChar> buffer(wide.begin(), wide.end());
    // The constructor receives a pointer without a length, so the terminator is what stops it from
    // reading past the buffer.
    buffer.push_back(0);
    return ZString(buffer.data());
}

// ---- Blocks, sharing and copy-on-write ---------------------------------------------

TEST(ZStringTest, CopiesShareTheBlockUntilOneChanges)
{
    ZString a("abc");
    EXPECT_EQ(a.capacity(), 3);
    EXPECT_EQ(a.referenceCount(), 1);

    // Copying adds a reference and no text: the count goes from 1 to 2 and both addresses match.
    ZString b = a;
    EXPECT_EQ(a.referenceCount(), 2);
    EXPECT_EQ(a.text(), b.text());

    // Appending to a shared block must first leave it. The count seen through a falls back from 2
    // to 1, and its text stays as it was.
    b.append('d');
    EXPECT_EQ(a.referenceCount(), 1);
    EXPECT_EQ(b.referenceCount(), 1);
    EXPECT_STREQ(a.text(), "abc");
    EXPECT_STREQ(b.text(), "abcd");
    EXPECT_EQ(b.capacity(), 4); // grown to exactly what is needed

    ZString c = a;
    // The block with capacity 3 would be large enough for 2, but it is still shared with a, so
    // clearing it in place would also empty a.
    c.clearAndReserve(2);
    EXPECT_STREQ(a.text(), "abc");
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.referenceCount(), 1);
}

TEST(ZStringTest, ReservedCapacityAvoidsReallocation)
{
    // Capacity counts characters without the terminator: 2 existing, 6 and then 2 appended fill
    // the 10 exactly, so the address must not change until the eleventh character.
    ZString s = ZString("ab").copyWithReserve(10);
    EXPECT_EQ(s.capacity(), 10);
    EXPECT_EQ(s.referenceCount(), 1);
    const char* storage = s.text();
    // The second argument is an upper limit, not a length: the append stops at the terminator
    // after six characters, well short of 100.
    s.append("cdefgh", 100);
    s.append(ZString("ij"));
    EXPECT_STREQ(s.text(), "abcdefghij");
    EXPECT_EQ(s.text(), storage);
    EXPECT_EQ(s.capacity(), 10);

    s.append('k');
    // The old address is only compared, never read, because its block may already have been
    // released.
    EXPECT_NE(s.text(), storage);
    EXPECT_EQ(s.capacity(), 11);

    const char* before = s.text();
    s.clearAndReserve(11);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.text(), before); // unshared and large enough: kept

    // A reserve below the present capacity asks for nothing new, so the result shares the block.
    // Likewise, a reserve of 1 for a text of three characters leaves the capacity at 3.
    ZString shared = s.copyWithReserve(-1);
    EXPECT_EQ(shared.referenceCount(), 2);
    EXPECT_EQ(ZString("abc").copyWithReserve(1).capacity(), 3);
}

TEST(ZStringTest, AppendingItsOwnTextIsSafe)
{
    ZString s("abc");
    // Source and destination are the same block, and growing from 3 to 6 characters replaces it.
    // The source has to stay readable until its characters are copied.
    s.append(s);
    EXPECT_STREQ(s.text(), "abcabc");
    s.append(s.text() + 4, 2); // points into the block that is being replaced
    EXPECT_STREQ(s.text(), "abcabcbc");
}

TEST(ZStringTest, NothingToAppendKeepsTheBlock)
{
    ZString s("abc");
    // The second reference makes a needless detach visible: any append that treated its input as a
    // change would alter the address and drop the count to 1.
    ZString copy = s;
    s.append(ZString());
    s.append(nullptr, 5);
    s.append("xyz", 0);
    s.append("", 5);
    // A zero character would end the text where it already ends, so it counts as nothing to
    // append.
    s.append('\0');
    EXPECT_EQ(s.text(), copy.text());
    EXPECT_EQ(s.referenceCount(), 2);
}

TEST(ZStringTest, EmptyValuesShareOneBlock)
{
    ZString a;
    ZString b;
    // Equal addresses show that default construction refers to the shared empty block instead of
    // allocating one for each value.
    EXPECT_EQ(a.text(), ZString::empty.text());
    EXPECT_EQ(a.text(), b.text());
    EXPECT_TRUE(ZString(static_cast<const char*>(nullptr)).isEmpty());
    // A copy taken before the shared value existed still is a usable empty text.
    EXPECT_TRUE(earlyCopy.isEmpty());
    // Growth is tried on a copy because the constant itself cannot change. Its address is not
    // compared with the shared block, since the order in which statics of different source files
    // are initialised is not fixed.
    ZString grown = earlyCopy;
    grown.append('x');
    EXPECT_STREQ(grown.text(), "x");
    EXPECT_TRUE(earlyCopy.isEmpty());
}

TEST(ZStringTest, MovedFromStringIsEmpty)
{
    ZString a("abc");
    ZString b(std::move(a));
    EXPECT_STREQ(b.text(), "abc");
    EXPECT_TRUE(a.isEmpty()); // a moved-from string still refers to a block
    // Assigning to the moved-from string must work as well, not just reading it.
    a = std::move(b);
    EXPECT_STREQ(a.text(), "abc");
}

TEST(ZStringTest, ConstructionCutsAtNulAndMaximum)
{
    // The limit of 5 reaches beyond the embedded zero, but the text still ends there, leaving two
    // characters.
    EXPECT_STREQ(ZString("ab\0cd", 5).text(), "ab");
    EXPECT_STREQ(ZString("abcdef", 3).text(), "abc");
    // Capacity follows the three characters kept, not the six in the source.
    EXPECT_EQ(ZString("abcdef", 3).capacity(), 3);
    EXPECT_TRUE(ZString("abc", 0).isEmpty());
    // A negative limit gives an empty text here, whereas a length of -1 passed to slice means the
    // rest of the text.
    EXPECT_TRUE(ZString("abc", -1).isEmpty());
}

TEST(ZStringTest, IntegerConstructor)
{
    // The smallest value is the special row: 2147483648 does not fit in int32_t, so its digits
    // cannot be obtained by negating the value in that type.
    const struct
    {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {1234567890, "1234567890"},
                 {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ZString(c.value).text(), c.text) << c.value;
}

TEST(ZStringTest, ConcatenationHasTheSumCapacity)
{
    const ZString a("abc");
    const ZString ab = a + ZString("de");
    EXPECT_STREQ(ab.text(), "abcde");
    EXPECT_EQ(ab.capacity(), 5);
    EXPECT_STREQ((a + "xy").text(), "abcxy");
    EXPECT_STREQ(("xy" + a).text(), "xyabc");
    // The sums are built in blocks of their own, so no reference to the operand remains.
    EXPECT_EQ(a.referenceCount(), 1);
}

TEST(ZStringTest, CopiesAcrossThreadsKeepTheCount)
{
    const ZString shared("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            // Four threads make 80,000 rounds in total, each taking two references to the shared
            // block and giving both back. If the count were not updated atomically, lost updates
            // could leave it wrong or release the block too early.
            for (int i = 0; i < 20000; ++i)
            {
                ZString copy = shared;
                ZString another = copy;
                another.append('!'); // unshares: must never change the shared block
            }
        });
    // Joining comes before the checks because the count is 1 only once the threads' copies are
    // gone, and because the lambdas hold a reference to the local string.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared.referenceCount(), 1);
    EXPECT_STREQ(shared.text(), "shared between threads");
}

// ---- UTF-8 / UTF-16 ----------------------------------------------------------------

TEST(ZStringTest, Utf16RoundTrips)
{
    // The rows include the last code points of the two-, three- and four-byte forms. For U+1F600,
    // subtracting 10000h leaves F600h; its upper ten bits 3Dh give D83Dh and its lower ten bits
    // 200h give DE00h.
    const struct
    {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"A", units({0x41})},
        {"\xC3\xA9", units({0xE9})},
        {"\xDF\xBF", units({0x7FF})},
        {"\xE2\x82\xAC", units({0x20AC})},
        {"\xEF\xBF\xBF", units({0xFFFF})},
        {"\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
        {"\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
        {"a\xC3\xA9\xF0\x9F\x98\x80z", units({0x61, 0xE9, 0xD83D, 0xDE00, 0x7A})},
    };
    for (const auto& c : cases)
    {
        const ZString s(c.utf8);
        EXPECT_EQ(wideOf(s), c.utf16) << c.utf8;
        EXPECT_STREQ(fromUnits(c.utf16).text(), c.utf8);
        // With a null output the converters only measure. The count leaves out the terminator, so
        // the euro sign gives 1 unit one way and 3 bytes the other.
        EXPECT_EQ(utf8ToUtf16(c.utf8, s.length(), nullptr), static_cast<int>(c.utf16.size()));
        EXPECT_EQ(utf16ToUtf8(fromUnits(c.utf16).toWide(), nullptr), s.length());
    }
}

TEST(ZStringTest, LoneSurrogates)
{
    // A half at the end is dropped; a half before any unit is combined with it.
    EXPECT_STREQ(fromUnits(units({0xD83D})).text(), "");
    EXPECT_STREQ(fromUnits(units({0x41, 0xDE00})).text(), "A");
    // The second unit is not checked to be a low half; DC00h is simply subtracted. D83Dh gives
    // 1F400h, and adding 41h - DC00h yields 11841h, which is encoded in these four bytes.
    EXPECT_STREQ(fromUnits(units({0xD83D, 0x41})).text(), "\xF0\x91\xA1\x81");
    // The same arithmetic with DE00h in first place gives 190000h + 41h - DC00h = 182441h. That
    // lies above 10FFFFh, yet it is still written as four bytes.
    EXPECT_STREQ(fromUnits(units({0xDE00, 0x41})).text(), "\xF6\x82\x91\x81");
    // Converting back does not restore the original units: 11841h becomes the proper pair D806h,
    // DC41h.
    EXPECT_EQ(wideOf(ZString("\xF0\x91\xA1\x81")), units({0xD806, 0xDC41}));
}

TEST(ZStringTest, Utf8EncodeLengths)
{
    // Pairs of rows stand on both sides of each step in length, such as 7Fh with one byte and 80h
    // with two. Code point 0 produces no bytes and returns 0.
    const struct
    {
        uint32_t codePoint;
        const char* bytes;
    } cases[] = {{0, ""},
                 {0x7F, "\x7F"},
                 {0x80, "\xC2\x80"},
                 {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"},
                 {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"},
                 {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases)
    {
        char out[5] = {};
        const int n = utf8Encode(c.codePoint, out);
        // Building the string from the returned count checks the length and the bytes together.
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << c.codePoint;
    }
}

TEST(ZStringTest, Utf8DecodeIsNotValidating)
{
    // Payload bits are combined without checking the continuation pattern: C3h and 'A' give (3 <<
    // 6) | 1 = C1h. That literal is split because 'A' would otherwise be read as another hex
    // digit. For E2h 82h the absent third byte counts as zero, giving 2000h | 80h = 2080h.
    const struct
    {
        const char* bytes;
        // Two limits apply: a sequence longer than this count consumes nothing, while a terminator
        // met earlier shortens the sequence to the bytes before it.
        int available;
        int consumed;
        uint32_t codePoint;
    } cases[] = {
        {"", 5, 0, 0},
        {"A", 0, 0, 0},
        {"\x80", 5, 1, 0x80},               // stray continuation byte stands for itself
        {"\xF8", 5, 1, 0xF8},
        {"\xFF", 5, 1, 0xFF},
        {"\xC3\xA9", 5, 2, 0xE9},
        {"\xC3" "A", 5, 2, 0xC1},            // continuation pattern not checked
        {"\xC0\x80", 5, 2, 0},               // overlong accepted
        {"\xE2\x82\xAC", 2, 0, 0},           // longer than available
        {"\xE2\x82\xAC", 3, 3, 0x20AC},
        {"\xC3", 5, 1, 0xC3},                // only the lead before the terminator
        {"\xE2\x82", 5, 2, 0x2080},          // missing bits zero
        {"\xF0\x9F\x98", 5, 3, 0x1F600},
        {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
    };
    for (const auto& c : cases)
    {
        uint32_t codePoint = 0;
        EXPECT_EQ(utf8Decode(c.bytes, c.available, codePoint), c.consumed) << c.bytes;
        // Consuming nothing means no character was decoded, so the code point is not compared in
        // those rows.
        if (c.consumed > 0)
        {
            EXPECT_EQ(codePoint, c.codePoint) << c.bytes;
        }
    }
}

TEST(ZStringTest, ToWideReusesTheBlockBuffer)
{
    ZString s("abc");
    const ZString copy = s;
    const WideChar* first = s.toWide();
    // Both strings refer to one block, so they must get the same converted buffer and not one
    // each.
    EXPECT_EQ(copy.toWide(), first);

    // The source has already been converted to wide text. The new block must deliver all 16
    // characters after the append, not the earlier three.
    ZString longer = s.copyWithReserve(32);
    longer.append("defghijklmnop", 100);
    EXPECT_EQ(wideOf(longer), u"abcdefghijklmnop");
    EXPECT_EQ(wideOf(ZString()), u"");
}

// ---- Formatting --------------------------------------------------------------------

TEST(ZStringTest, FormatConversions)
{
    const ZString s = ZString::format("%d|%02d|%04d|%%|%s|%d", 5, 7, 42, "\xC3\xA9", -3);
    EXPECT_STREQ(s.text(), "5|07|0042|%|\xC3\xA9|-3");
    // The block keeps its first capacity although the result is much shorter; it is not trimmed to
    // fit.
    EXPECT_EQ(s.capacity(), kFormatFirstCapacity);
    // The form of a printed pointer depends on the C library, so only the presence of output can
    // be checked.
    EXPECT_FALSE(ZString::format("%p", static_cast<const void*>(&s)).isEmpty());
}

TEST(ZStringTest, FormatAroundTheFirstBlockSize)
{
    // The steps of one from 511 to 513 would expose an off-by-one in the room for the terminator
    // as a lost last character. The larger sizes need more than a slightly bigger block.
    for (int size : {0, 1, 511, 512, 513, 600, 5000})
    {
        const std::string text(static_cast<size_t>(size), 'x');
        const ZString s = ZString::format("%s", text.c_str());
        EXPECT_EQ(s.length(), size);
        EXPECT_EQ(std::string(s.text()), text);
        EXPECT_GE(s.capacity(), kFormatFirstCapacity);
        EXPECT_GE(s.capacity(), size);
    }
}

TEST(ZStringTest, FormatCutsAtOneMebibyte)
{
    // The three sizes end at the same length, one below the limit: the first fits uncut, the
    // second loses 1 character and the third 101.
    for (size_t size : {size_t(kMaxFormatLength) - 1, size_t(kMaxFormatLength), size_t(kMaxFormatLength) + 100})
    {
        const std::string text(size, 'y');
        const ZString s = ZString::format("%s", text.c_str());
        EXPECT_EQ(s.length(), kMaxFormatLength - 1);
        EXPECT_EQ(std::string(s.text()), text.substr(0, kMaxFormatLength - 1));
    }
}

// ---- Comparison and search ---------------------------------------------------------

TEST(ZStringTest, Compare)
{
    const struct
    {
        const char* a;
        const char* b;
        bool ignoreCase;
        int maxLength;
        // Results are exactly -1, 0 or 1, not just a sign. 'a' (61h) follows 'B' (42h) in an exact
        // comparison, but upper-cased to 41h it precedes it. Byte C3h is 195 unsigned, above 'z',
        // but -61 signed, below 'Z'.
        int expected;
    } cases[] = {
        {"a", "B", true, kNoMaxLength, -1},
        {"a", "B", false, kNoMaxLength, 1},
        {"abc", "ABC", true, kNoMaxLength, 0},
        {"abc", "abc", false, kNoMaxLength, 0},
        {"ab", "abc", false, kNoMaxLength, -1},
        {"abc", "ab", false, kNoMaxLength, 1},
        {"", "", false, kNoMaxLength, 0},
        {"abc", "abd", false, 2, 0},
        {"abc", "ABD", true, 2, 0},
        {"abc", "abd", false, 0, 0},
        {"\xC3\xA9", "z", false, kNoMaxLength, 1},  // unsigned bytes exactly
        {"\xC3\xA9", "z", true, kNoMaxLength, -1},  // signed bytes ignoring case
        {"\xC3\xA9", "\xC3\xA9", true, kNoMaxLength, 0},
        {"_", "a", true, kNoMaxLength, 1},          // '_' (5Fh) after upper-cased 'A' (41h)
        {"_", "a", false, kNoMaxLength, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZString::compare(ZString(c.a), ZString(c.b), c.ignoreCase, c.maxLength), c.expected)
            << c.a << " / " << c.b << " ignoreCase " << c.ignoreCase << " max " << c.maxLength;
}

TEST(ZStringTest, EqualityAndSuffix)
{
    EXPECT_TRUE(ZString("Abc").equalsIgnoreCase(ZString("aBC")));
    EXPECT_FALSE(ZString("Abc").equals(ZString("aBC")));
    EXPECT_TRUE(ZString("abc") == ZString("abc"));
    EXPECT_TRUE(ZString("abc") != ZString("abcd"));

    EXPECT_TRUE(ZString("Project.ZOVP").endsWithIgnoreCase(ZString(".zovp")));
    EXPECT_TRUE(ZString("abc").endsWithIgnoreCase(ZString("ABC")));
    // An empty suffix is no match, although a whole text counts as its own suffix.
    EXPECT_FALSE(ZString("abc").endsWithIgnoreCase(ZString("")));
    EXPECT_FALSE(ZString("bc").endsWithIgnoreCase(ZString("abc")));
    EXPECT_FALSE(ZString("abcx").endsWithIgnoreCase(ZString("abc")));
}

TEST(ZStringTest, Search)
{
    const ZString s("Hello World");
    EXPECT_EQ(s.indexOf('o'), 4);
    EXPECT_EQ(s.indexOf('w'), -1);
    EXPECT_EQ(s.indexOf('w', true), 6);
    EXPECT_EQ(s.indexOf('\0'), -1);
    EXPECT_EQ(s.indexOf(ZString("World")), 6);
    EXPECT_EQ(s.indexOf(ZString("WORLD")), -1);
    EXPECT_EQ(s.indexOf(ZString("WORLD"), true), 6);
    // An empty search text is never found, unlike with strstr, which would report a match at the
    // start.
    EXPECT_EQ(s.indexOf(ZString()), -1);

    const struct
    {
        const char* text;
        const char* sub;
        // The search starts here, but results count from the beginning of the text: from 2, the
        // "bc" at 1 is passed over and 4 is returned. A negative start finds nothing instead of
        // being raised to 0.
        int from;
        int expected;
    } cases[] = {{"abcabc", "bc", 0, 1}, {"abcabc", "bc", 2, 4}, {"abcabc", "bc", 5, -1},
                 {"abc", "c", 2, 2},     {"abc", "c", -1, -1},   {"", "a", 0, -1},
                 {"abc", "", 0, -1},     {"abc", "abcd", 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ZString(c.text).indexOfFrom(ZString(c.sub), c.from), c.expected)
            << c.text << " / " << c.sub << " from " << c.from;
}

// ---- Transformations ---------------------------------------------------------------

TEST(ZStringTest, Slice)
{
    const ZString s("abcd");
    // A length of -1 runs to the end, but a position of -1 gives an empty text. Too long a length
    // is cut: from position 2, a length of 100 yields the two characters left.
    const struct
    {
        int pos;
        int len;
        const char* expected;
    } cases[] = {{0, -1, "abcd"}, {1, -1, "bcd"}, {4, -1, ""}, {-1, 3, ""}, {2, 100, "cd"},
                 {1, 2, "bc"},    {0, 0, ""},     {3, 1, "d"}};
    for (const auto& c : cases)
        EXPECT_STREQ(s.slice(c.pos, c.len).text(), c.expected) << c.pos << "," << c.len;
    EXPECT_EQ(s.slice(0, -1).text(), s.text()); // whole text shared
}

TEST(ZStringTest, TrimAndUnquote)
{
    // Blanks go first, so quotes inside outer blanks are still found. One matching pair is then
    // removed; mixed quotes stay, and so does a single quote, which must not serve as both ends of
    // a pair.
    const struct
    {
        const char* text;
        const char* trimmed;
        const char* unquoted;
    } cases[] = {
        {"  a b \t\r\n", "a b", "a b"},
        {" \x01\x1F ", "", ""},
        {"", "", ""},
        {"\"\"", "\"\"", ""},
        {"''", "''", ""},
        {"'abc\"", "'abc\"", "'abc\""},
        {"  \"a b\"  ", "\"a b\"", "a b"},
        {"'x'", "'x'", "x"},
        {"\"", "\"", "\""},
        {"\xC3\xA9 ", "\xC3\xA9", "\xC3\xA9"}, // bytes above 7Fh are not blank
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(ZString(c.text).trim().text(), c.trimmed) << c.text;
        EXPECT_STREQ(ZString(c.text).trimAndUnquote().text(), c.unquoted) << c.text;
    }
    const ZString clean("abc");
    // With nothing to trim, the result shares the original block.
    EXPECT_EQ(clean.trim().text(), clean.text());
}

TEST(ZStringTest, CaseWhitespaceAndReplace)
{
    // Only ASCII letters change case. The bytes of a multi-byte character pass through untouched,
    // which keeps the UTF-8 sequence intact.
    EXPECT_STREQ(ZString("AbC\xC3\x84z").toLowerCase().text(), "abc\xC3\x84z");
    EXPECT_STREQ(ZString("AbC\xC3\xA4z").toUpperCase().text(), "ABC\xC3\xA4Z");
    EXPECT_STREQ(ZString(" a\tb\r\nc \x01").removeWhitespace().text(), "abc");

    // Matches are taken from the left without overlap, so "aaa" with "aa" leaves its last 'a'. The
    // search goes on behind the inserted text: replacing "a" by "aa" gives six characters instead
    // of matching its own output again.
    const struct
    {
        const char* text;
        const char* sub;
        const char* with;
        const char* expected;
    } cases[] = {{"aaaa", "aa", "b", "bb"},   {"aaa", "aa", "b", "ba"},
                 {"a.b.c", ".", "::", "a::b::c"}, {"aaa", "a", "aa", "aaaaaa"},
                 {"abc", "", "x", "abc"},     {"abc", "x", "y", "abc"},
                 {"abc", "abc", "", ""},      {"xabcx", "abc", "", "xx"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ZString(c.text).replace(ZString(c.sub), ZString(c.with)).text(), c.expected)
            << c.text << " " << c.sub << " -> " << c.with;
}

// ---- Numbers -----------------------------------------------------------------------

TEST(ZStringTest, ParseInt64)
{
    // Blanks after the digits end the number and the rest is ignored, whereas a letter directly
    // after a digit fails. Too large values wrap modulo 2^64 without failing: 2^63 becomes
    // INT64_MIN and 2^64 + 1 becomes 1.
    const struct
    {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"", false, 0},
        {"   ", true, 0},
        {"-", true, 0},
        {" 42 x", true, 42},
        {"12ab", false, 0},
        {"-12", true, -12},
        {"+12", false, 0},
        {"\t7\r\n", true, 7},
        {"1\xC3\xA9", false, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", true, INT64_MIN},
        {"18446744073709551617", true, 1},
    };
    for (const auto& c : cases)
    {
        // No row expects 99, so a successful parse that left the output unwritten would show, even
        // where the expected result is 0.
        int64_t value = 99;
        EXPECT_EQ(ZString(c.text).parseInt64(value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
        // The fallback -5 is no row's value, so it cannot be mistaken for a parsed number.
        EXPECT_EQ(ZString(c.text).getIntValue(-5), c.ok ? c.value : -5) << c.text;
    }
}

// ---- Paths -------------------------------------------------------------------------

TEST(ZStringTest, PathParts)
{
    // A trailing separator means an empty file name, and the parent then drops the last folder
    // too: "C:\dir\" gives "C:". Only a dot behind the last separator starts an extension, so
    // "my.dir" has no effect, while ".hidden" is all extension and has an empty base name.
    const struct
    {
        const char* path;
        const char* fileName;
        const char* parent;
        const char* extension;
        const char* withoutExtension;
        const char* baseName;
    } cases[] = {
        {"C:\\dir\\file.zovp", "file.zovp", "C:\\dir", ".zovp", "C:\\dir\\file", "file"},
        {"C:\\dir\\sub\\", "", "C:\\dir", "", "C:\\dir\\sub\\", ""},
        {"C:\\dir\\", "", "C:", "", "C:\\dir\\", ""},
        {"\\name", "name", "\\", "", "\\name", "name"},
        {"name", "name", "", "", "name", "name"},
        {"name.tar.gz", "name.tar.gz", "", ".gz", "name.tar", "name.tar"},
        {".hidden", ".hidden", "", ".hidden", "", ""},
        {"C:\\my.dir\\file", "file", "C:\\my.dir", "", "C:\\my.dir\\file", "file"},
        {"", "", "", "", "", ""},
        {"\\", "", "", "", "\\", ""},
    };
    for (const auto& c : cases)
    {
        const ZString p = path(c.path);
        EXPECT_STREQ(p.getFileName().text(), path(c.fileName).text()) << c.path;
        EXPECT_STREQ(p.getParentFolder().text(), path(c.parent).text()) << c.path;
        EXPECT_STREQ(p.getExtension().text(), path(c.extension).text()) << c.path;
        EXPECT_STREQ(p.withoutExtension().text(), path(c.withoutExtension).text()) << c.path;
        EXPECT_STREQ(p.getBaseName().text(), path(c.baseName).text()) << c.path;
    }
}

TEST(ZStringTest, PathBuilding)
{
    EXPECT_STREQ(path("C:\\dir\\file.zovp").withExtension(ZString(".zove")).text(),
                 path("C:\\dir\\file.zove").text());
    // The dot belongs to a folder, so the new extension is appended and the folder name is not
    // cut.
    EXPECT_STREQ(path("C:\\my.dir\\file").withExtension(ZString(".zove")).text(),
                 path("C:\\my.dir\\file.zove").text());
    EXPECT_STREQ(path("C:\\dir").withTrailingBackslash().text(), path("C:\\dir\\").text());
    // An existing separator is not doubled, so the call can be repeated without changing the path
    // further.
    EXPECT_STREQ(path("C:\\dir\\").withTrailingBackslash().text(), path("C:\\dir\\").text());
    EXPECT_STREQ(ZString().withTrailingBackslash().text(), path("\\").text());
}

TEST(ZStringTest, RandomNames)
{
    bool sawLetter = false;
    bool sawDigit = false;
    const ZString first = ZString::randomName();
    bool allSame = true;
    for (int i = 0; i < 200; ++i)
    {
        const ZString name = ZString::randomName();
        // The fatal form of the check ends the test at the first bad name instead of reporting up
        // to 200 of them.
        ASSERT_EQ(name.length(), 6);
        for (const char* p = name.text(); *p != 0; ++p)
        {
            ASSERT_TRUE((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) << name.text();
            sawLetter = sawLetter || (*p >= 'A' && *p <= 'Z');
            sawDigit = sawDigit || (*p >= '0' && *p <= '9');
        }
        // Stays true only while each new name equals the first. Occasional repeats are accepted;
        // what must not happen is a generator that returns one constant name.
        allSame = allSame && name == first;
    }
    // The loop looks at 1200 characters, so with letters and digits drawn at anything like even
    // odds, missing either kind by chance is practically impossible.
    EXPECT_TRUE(sawLetter);
    EXPECT_TRUE(sawDigit);
    EXPECT_FALSE(allSame);
}

} // namespace
} // namespace Zarn
