/*
 * Checks writeJson, mostly through toJson(), which collects the text in memory with CR LF line
 * breaks. The first tests compare exact text for kinds, escapes, member names and the layouts
 * chosen by the option bits. The last one writes random nested values, reads them back with
 * parseJson and demands an equal value and the same text again. For that, RandomValues must make
 * only values that survive the trip, so its limits follow those of the reader and the writer and
 * have to change with them.
 */
#include "settings/JsonReader.h"
#include "settings/JsonWriter.h"
#include "tests/settings/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace Zarn::test
{
namespace
{

ZVar arrayOf(std::initializer_list<ZVar> items)
{
    ZVar v(ZVar::Array);
    for (const ZVar& item : items)
        v.addItem(item);
    return v;
}

ZString utf8(uint32_t codePoint)
{
    // Four bytes are the longest UTF-8 form, so the fifth stays zero and ends the string. Code
    // point 0 would give an empty string, which is why callers start at 1.
    char bytes[5] = {};
    utf8Encode(codePoint, bytes);
    return ZString(bytes);
}

TEST(JsonWriter, WritesEachKind)
{
    // ZVar(42) is a value of kind 42, which doesn't exist, not the integer 42; it writes as
    // nothing at all. Empty containers stay on one line even in the indented form.
    const struct
    {
        ZVar value;
        const char* json;
    } cases[] = {
        {ZVar(ZVar::Null), "null"},
        {ZVar(ZVar::Unset), "null"},
        {ZVar(ZVar::Undefined), "undefined"},
        {ZVar::fromBool(true), "true"},
        {ZVar::fromBool(false), "false"},
        {ZVar::fromInt(-12), "-12"},
        {ZVar::fromInt64(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {ZVar::fromDouble(1.5), "1.50000000000000000000"},
        {ZVar::fromString("a/b'c"), "\"a/b'c\""},
        {ZVar(ZVar::Array), "[]"},
        {ZVar(ZVar::Object), "{}"},
        {ZVar(42), ""},
    };
    for (const auto& c : cases)
        for (int options : {0, 1, 4, 7})
            EXPECT_EQ(toJson(c.value, 0, options), c.json) << c.json << " options " << options;
    // An unknown kind leaves its place empty but keeps its comma.
    EXPECT_EQ(toJson(arrayOf({ZVar(42), ZVar::fromInt(1)}), 0, kJsonShortest), "[,1]");
}

TEST(JsonWriter, EscapesEveryCodePointAsTheTableSays)
{
    // Above FFFF a code point is written as two surrogates: 1F600 less 10000 is F600, whose upper
    // ten bits 3D give D83D and lower ten bits 200 give DE00. A lone D800 is written as it is.
    const struct
    {
        uint32_t codePoint;
        const char* written;
    } cases[] = {
        {1, "\\u0001"},       {6, "\\u0006"},       {7, "\\a"},           {8, "\\b"},
        {9, "\\t"},           {10, "\\n"},          {11, "\\u000B"},      {12, "\\f"},
        {13, "\\r"},          {14, "\\u000E"},      {31, "\\u001F"},      {32, " "},
        {'"', "\\\""},        {'\\', "\\\\"},       {'/', "/"},           {'\'', "'"},
        {'~', "~"},           {127, "\\u007F"},     {128, "\\u0080"},     {0xE9, "\\u00E9"},
        {0x20AC, "\\u20AC"},  {0xD800, "\\uD800"},  {0xFFFF, "\\uFFFF"},  {0x10000, "\\uD800\\uDC00"},
        {0x1F600, "\\uD83D\\uDE00"},                {0x10FFFF, "\\uDBFF\\uDFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toJson(ZVar::fromString(utf8(c.codePoint)), 0, 7), std::string("\"") + c.written + "\"")
            << c.codePoint;

    EXPECT_EQ(toJson(ZVar::fromString("\t\"\xC3\xA9"), 0, 1), "\"\\t\\\"\\u00E9\"");
    // Broken UTF-8 is decoded leniently, never passed through.
    EXPECT_EQ(toJson(ZVar::fromString("\xC3" "a\x80\xFF"), 0, 7), "\"\\u0003a\\u0080\\u00FF\"");
    // C0 80 decodes to code point 0 and is written as an escape instead of ending the text. The
    // literal is split because a hex escape would take the b as one more digit.
    EXPECT_EQ(toJson(ZVar::fromString("\xC0\x80" "b"), 0, 7), "\"\\u0000b\"");
}

TEST(JsonWriter, MemberNamesKeepTheirBytesButQuoteAndBackslashAreEscaped)
{
    // Unlike string values, names keep their tab and non-ASCII bytes. An unescaped quote would end
    // the name early when read back, and a lone backslash would start an escape.
    ZVar v(ZVar::Object);
    v.addMember("\xC3\xA9\t", ZVar::fromInt(1));
    v.addMember("a\"b\\c", ZVar::fromInt(2));
    const std::string json = toJson(v, 0, 7);
    EXPECT_EQ(json, "{\"\xC3\xA9\t\":1,\"a\\\"b\\\\c\":2}");

    ZVar back;
    ASSERT_FALSE(parseJson(json.c_str(), back).failed);
    EXPECT_STREQ(back.memberName(0).text(), "\xC3\xA9\t");
    EXPECT_STREQ(back.memberName(1).text(), "a\"b\\c");
}

TEST(JsonWriter, IndentedTightAndCompactForms)
{
    // Bit 0 drops all breaks and blanks and wins over bit 2, so 5 gives the same as 1. Bit 2 alone
    // drops the break between items but keeps their indentation, and removes the blanks around the
    // colon.
    const ZVar pair = arrayOf({ZVar::fromInt(1), ZVar::fromInt(2)});
    EXPECT_EQ(toJson(pair, 0, 0), "[\r\n  1,\r\n  2\r\n]");
    EXPECT_EQ(toJson(pair, 0, 4), "[\r\n  1,  2\r\n]");
    EXPECT_EQ(toJson(pair, 0, 1), "[1,2]");
    EXPECT_EQ(toJson(pair, 0, 5), "[1,2]");
    EXPECT_EQ(toJson(pair, 0, 2), toJson(pair, 0, 0)); // bit 1 means nothing
    // The opening bracket is not indented, only the lines after it: items stand at 3 + 2 = 5
    // columns and the closing bracket at 3.
    EXPECT_EQ(toJson(pair, 3, 0), "[\r\n     1,\r\n     2\r\n   ]");

    ZVar object(ZVar::Object);
    object.addMember("a", ZVar::fromInt(1));
    object.addMember("b", arrayOf({ZVar::fromBool(true), ZVar(ZVar::Object)}));
    EXPECT_EQ(toJson(object, 0, 0),
              "{\r\n  \"a\" : 1,\r\n  \"b\" : [\r\n    true,\r\n    {}\r\n  ]\r\n}");
    EXPECT_EQ(toJson(object, 0, 4), "{\r\n  \"a\":1,  \"b\":[\r\n    true,    {}\r\n  ]\r\n}");
    EXPECT_EQ(toJson(object, 0, 1), "{\"a\":1,\"b\":[true,{}]}");

    // The stream's own line break is used.
    ZMemOutputStream lf;
    lf.setNewline("\n");
    writeJson(lf, pair, 0, 0);
    EXPECT_STREQ(lf.toString().text(), "[\n  1,\n  2\n]");

    // Deep indentation is written in full.
    ZVar deep = ZVar::fromInt(7);
    // Each of the 40 arrays adds two columns, which puts the 7 behind 80 blanks.
    for (int i = 0; i < 40; ++i)
        deep = arrayOf({deep});
    const std::string text = toJson(deep, 0, 0);
    EXPECT_NE(text.find(std::string(80, ' ') + "7\r\n"), std::string::npos);
}

TEST(JsonWriter, ShortestFormOfAStringList)
{
    EXPECT_EQ(toJson(arrayOf({ZVar::fromString("a"), ZVar::fromString("b")}), 0, kJsonShortest), "[\"a\",\"b\"]");
}

// ---- Round trip --------------------------------------------------------------------------

class RandomValues
{
public:
    explicit RandomValues(uint32_t seed) : random(seed) {}

    // Each container hands depth - 1 to its contents, and at 0 only the scalar cases 0 to 6 can be
    // picked, so the recursion ends. Unset and Undefined are left out: the first is written as
    // null and would come back as Null, the second as a word the reader refuses.
    ZVar value(int depth)
    {
        switch (pick(depth > 0 ? 9 : 7))
        {
        case 0: return ZVar(ZVar::Null);
        case 1: return ZVar::fromBool(pick(2) == 1);
        case 2: return ZVar::fromInt(static_cast<int32_t>(random()));
        case 3: return ZVar::fromInt64(static_cast<int64_t>(wide()));
        case 4: return ZVar::fromDouble(number());
        case 5:
        case 6: return ZVar::fromString(text(pick(12)));
        case 7:
        {
            ZVar array(ZVar::Array);
            for (int i = pick(5); i > 0; --i)
                array.addItem(value(depth - 1));
            return array;
        }
        default:
        {
            ZVar object(ZVar::Object);
            for (int i = pick(5); i > 0; --i)
            {
                // At least one code point, because the reader refuses an empty member name.
                const ZString name = text(1 + pick(6));
                if (object.indexOfMember(name) < 0) // the reader folds repeated names
                    object.addMember(name, value(depth - 1));
            }
            return object;
        }
        }
    }

private:
    std::mt19937 random;

    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    // Joins two 32-bit draws. The first is widened before the shift, as 32 bits could not be
    // shifted by 32.
    uint64_t wide() { return (static_cast<uint64_t>(random()) << 32) | random(); }

    // Finite doubles whose 20-decimal text reads back exactly: not too close to zero.
    double number()
    {
        switch (pick(4))
        {
        case 0: return static_cast<double>(static_cast<int32_t>(random())) / 1024.0;
        // Exponents run from -9 to 1023. At 2^-9 neighbouring doubles are 2^-61 apart, about
        // 4e-19, which 20 decimals still tell apart; much smaller numbers would not read back
        // exactly.
        case 1: return (pick(2) ? -1.0 : 1.0) * std::ldexp(1.0 + static_cast<double>(random()) / 4294967296.0, pick(1033) - 9);
        case 2: return (pick(2) ? -1.0 : 1.0) * std::numeric_limits<double>::max();
        // Uses 53 random bits over 2^53, the full precision of a double, for values from 0.5 to
        // 1.5.
        default: return 0.5 + static_cast<double>(wide() >> 11) / 9007199254740992.0;
        }
    }

    // Any code point but NUL and the surrogate halves (a high half followed by a low one
    // would read back joined).
    ZString text(int length)
    {
        static const uint32_t special[] = {'"', '\\', '/', '\'', 7, 8, 9, 10, 11, 12, 13, 127, 0xFFFF};
        ZString out;
        for (int i = 0; i < length; ++i)
        {
            uint32_t c;
            switch (pick(4))
            {
            case 0: c = special[pick(static_cast<int>(sizeof(special) / sizeof(special[0])))]; break;
            case 1: c = 32 + static_cast<uint32_t>(pick(95)); break;
            case 2: c = 1 + static_cast<uint32_t>(pick(0xD7FF)); break;
            default: c = 0xE000 + static_cast<uint32_t>(pick(0x10FFFF - 0xE000 + 1)); break;
            }
            out.append(utf8(c));
        }
        return out;
    }
};

TEST(JsonWriter, RandomValuesReadBackEqualInEveryForm)
{
    RandomValues generator(20261215);
    for (int round = 0; round < 400; ++round)
    {
        // The root alternates between array and object, as the reader accepts nothing else at the
        // top level.
        const ZVar root = round % 2 == 0 ? ZVar(ZVar::Array) : ZVar(ZVar::Object);
        ZVar value = root;
        for (int i = 0; i < 4; ++i)
        {
            if (root.isArray())
                value.addItem(generator.value(3));
            else
                value.addMember(ZString::format("m%d", i), generator.value(3));
        }
        for (int options : {0, 1, 4, 5, 7})
        {
            const std::string json = toJson(value, round % 3, options);
            ZVar back;
            // Must be the lenient reading: code point 7 is written as \a, which strict syntax
            // refuses.
            const JsonResult result = parseJson(json.c_str(), back);
            ASSERT_FALSE(result.failed) << result.message.text() << "\n" << json;
            ASSERT_TRUE(back == value) << json << "\n" << toJson(back, 0, 0);
            ASSERT_EQ(toJson(back, round % 3, options), json);
        }
    }
}

} // namespace
} // namespace Zarn::test
