/*
 * Holds parseJson to tables of texts: accepted ones are compared with the picture describe() draws
 * of the resulting ZVar, refused ones with the whole error message. Calls that name no syntax must
 * behave leniently; the later tables pass JsonSyntax::strict to the same reader, first to show
 * equal results on standard JSON, then to show which lenient extras it refuses. Texts too long for
 * a table, for the nesting limit and for oversized integers, are built in loops. Each reading gets
 * a ZVar of its own, so no case depends on another.
 */
#include "settings/JsonReader.h"
#include "tests/settings/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace Zarn::test
{
namespace
{

// One readable text and the value it must give. The strict tests further down use the type too.
struct Accepted
{
    const char* input;
    const char* value; // as describe() shows it
};

// The integer rows fix where the kind changes: 2147483647 and -2147483647 are Int, but -2147483648
// is already Int64, so the Int range is the same on both sides of zero. Doubles show 20 decimals,
// hence 2E-1 appears as 0.20000000000000001110, the double nearest to 0.2. A repeated name takes
// the later value but keeps its first position: b, a, b gives {b=String z,a=...}. Text after the
// closing bracket is ignored, and a comma before it is allowed.
const Accepted acceptedCases[] = {
    {"", "Unset"},
    {"   ", "Unset"},
    {"\t\n\v\f\r [1]", "[Int 1]"},
    {R"([1, 2.5, -3, "x", 'y', true, false, null])",
     "[Int 1,Double 2.50000000000000000000,Int -3,String x,String y,Bool 1,Bool 0,Null null]"},
    {"[- 4]", "[Int -4]"},
    {"[3000000000]", "[Int64 3000000000]"},
    {"[2147483647]", "[Int 2147483647]"},
    {"[-2147483647]", "[Int -2147483647]"},
    {"[-2147483648]", "[Int64 -2147483648]"},
    {"[9223372036854775807]", "[Int64 9223372036854775807]"},
    {"[-9223372036854775808]", "[Int64 -9223372036854775808]"},
    {"[007, -0]", "[Int 7,Int 0]"},
    {"[1.5e3, 2E-1, 1., -0.5]",
     "[Double 1500.00000000000000000000,Double 0.20000000000000001110,Double 1.00000000000000000000,"
     "Double -0.50000000000000000000]"},
    {"[1e999, -1e999, 1e-999, 0.000e999]", "[Double inf,Double -inf,Double 0.00000000000000000000,"
                                           "Double 0.00000000000000000000]"},
    {"[1] trailing", "[Int 1]"},
    {"{} [", "{}"},
    {"[]", "[]"},
    {"[1,]", "[Int 1]"},
    {"[ [ ] , { } ]", "[[],{}]"},
    {R"({"a":1,"a":2})", "{a=Int 2}"},
    {R"({"b":1,"a":[true],"b":"z",})", "{b=String z,a=[Bool 1]}"},
    {"{ \"k\" :\n\"v\" }", "{k=String v}"},
    {R"(["a\u00e9"])", "[String a\xC3\xA9]"},
    {R"(["\q"])", "[String q]"},
    {R"(["\a\b\f\n\r\t\/\\\"\'"])", "[String \x07\x08\x0C\n\r\t/\\\"']"},
    {R"(['a"b', "c'd"])", "[String a\"b,String c'd]"},
    {R"(["\u00411\u20AC"])", "[String A1\xE2\x82\xAC]"},
    // A pair of escaped surrogates is one code point; a lone half is kept on its own.
    {R"(["\uD83D\uDE00"])", "[String \xF0\x9F\x98\x80]"},
    {R"(["\uD83Dx\uDE00"])", "[String \xED\xA0\xBDx\xED\xB8\x80]"},
    {R"(["\uDE00\uD83D"])", "[String \xED\xB8\x80\xED\xA0\xBD]"},
    // Lenient UTF-8: a lead byte cut short keeps its own bits and leaves the next byte alone.
    {"[\"\xC3\"]", "[String \x03]"},
    {"[\"\xF0\x9F\x98\x80\"]", "[String \xF0\x9F\x98\x80]"},
    {"[\"\x80\xFF\"]", "[String \xC2\x80\xC3\xBF]"},
};

TEST(JsonReader, AcceptsTheseTextsWithTheseKinds)
{
    for (const Accepted& c : acceptedCases)
    {
        // Starts as an Int so that the blank rows, which expect Unset, prove that the reader
        // replaces the caller's old value even when the text holds none.
        ZVar v(ZVar::Int);
        const JsonResult result = parseJson(c.input, v);
        EXPECT_FALSE(result.failed) << c.input << " -> " << result.message.text();
        EXPECT_TRUE(result.message.isEmpty()) << c.input;
        EXPECT_EQ(describe(v), c.value) << c.input;
    }
}

struct Rejected
{
    const char* input;
    // The entire message. Quoted input is not escaped inside it, so the text "a" appears with
    // doubled quotes, and the quote runs for at most 20 bytes.
    const char* message;
};

// The quote shows where reading stopped. A letter right after integer digits is a number error
// quoted from the first digit, past any sign: [-12a] gives 12a]. In [1.5.5] and [1e] a number is
// read first, and the rest, .5] or e], then fails as an array item. An escaped NUL gets the same
// message as an unclosed string. In the long row, x and nine two-byte letters make 19 bytes, so
// only the first byte of the tenth letter fits.
const Rejected rejectedCases[] = {
    {"5", R"(Expected '{' or '[': "5")"},
    {"  x23456789012345678901234", R"(Expected '{' or '[': "x2345678901234567890")"},
    {"\"a\"", R"(Expected '{' or '[': ""a"")"},
    {"[+4]", R"(Syntax error: "+4]")"},
    {"[.5]", R"(Syntax error: ".5]")"},
    {"[-x]", R"(Syntax error: "-x]")"},
    {"[- ]", R"(Syntax error: "- ]")"},
    {"[,1]", R"(Syntax error: ",1]")"},
    {"[tru]", R"(Syntax error: "tru]")"},
    {"[nul, 1]", R"(Syntax error: "nul, 1]")"},
    {"[fals]", R"(Syntax error: "fals]")"},
    {"[undefined]", R"(Syntax error: "undefined]")"},
    {"[1x]", R"(Syntax error in number: "1x]")"},
    {"[-12a]", R"(Syntax error in number: "12a]")"},
    {"[0x10]", R"(Syntax error in number: "0x10]")"},
    {"[1 x]", R"(Expected object array item, but found: "x]")"},
    {"[truex]", R"(Expected object array item, but found: "x]")"},
    {"[1.5.5]", R"(Expected object array item, but found: ".5]")"},
    {"[1e]", R"(Expected object array item, but found: "e]")"},
    {R"(["\u12G4"])", "Syntax error in unicode escape sequence"},
    {R"(["\u12)", "Syntax error in unicode escape sequence"},
    {R"(["abc)", "Unexpected end-of-input in string constant"},
    {R"(["abc\)", "Unexpected end-of-input in string constant"},
    {R"(["a\u0000b"])", "Unexpected end-of-input in string constant"},
    {R"(['abc"])", "Unexpected end-of-input in string constant"},
    {"[1,", "Unexpected end-of-input in array declaration"},
    {"[", "Unexpected end-of-input in array declaration"},
    {"[[1]", R"(Expected object array item, but found: "")"},
    {"{", "Unexpected end-of-input in object declaration"},
    {R"({"a":1,)", "Unexpected end-of-input in object declaration"},
    {R"({"a":)", R"(Syntax error: "")"},
    {R"({'a':1})", R"(Expected object member declaration, but found: "'a':1}")"},
    {R"({a:1})", R"(Expected object member declaration, but found: "a:1}")"},
    {R"({"":1})", R"(Expected object member declaration, but found: """:1}")"},
    {R"({"a":1 "b":2})", R"(Expected object member declaration, but found: ""b":2}")"},
    {R"({"a":1]})", R"(Expected object member declaration, but found: "]}")"},
    {R"({"a" 1})", R"(Expected ':', but found: "1}")"},
    {R"({"a" 123456789012345678901234})", R"(Expected ':', but found: "12345678901234567890")"},
    {R"({"a"})", R"(Expected ':', but found: "}")"},
    {R"({"a\"b)", "Unexpected end-of-input in string constant"},
    // The quote is cut after 20 bytes even inside a UTF-8 sequence.
    {"[1 x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9]",
     "Expected object array item, but found: \"x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\""},
    // The first error ends the reading, however deep.
    {R"({"a":[{"b":[1,2x]}]})", R"(Syntax error in number: "2x]}]}")"},
};

TEST(JsonReader, RejectsTheseTextsWithExactlyThisMessage)
{
    for (const Rejected& c : rejectedCases)
    {
        // Not looked at after the failure, so these rows promise nothing about what a refused text
        // leaves in the variable.
        ZVar v;
        const JsonResult result = parseJson(c.input, v);
        EXPECT_TRUE(result.failed) << c.input;
        // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(result.message.text(), c.message) << c.input;
    }
}

TEST(JsonReader, NullIsACopyOfTheSharedConstant)
{
    ZVar v;
    ASSERT_FALSE(parseJson("[null]", v).failed);
    EXPECT_EQ(v[0].getKind(), ZVar::nullValue.getKind());
    // The line above would hold for whatever kind nullValue had, so the kinds of the shared
    // constants are pinned here as well.
    EXPECT_EQ(ZVar::nullValue.getKind(), static_cast<uint32_t>(ZVar::Null));
    EXPECT_EQ(ZVar::unsetValue.getKind(), static_cast<uint32_t>(ZVar::Unset));
    EXPECT_EQ(ZVar::undefinedValue.getKind(), static_cast<uint32_t>(ZVar::Undefined));
}

TEST(JsonReader, AcceptsNestingUpToTheLimit)
{
    for (const auto& brackets : {std::pair<char, char>{'[', ']'}, std::pair<char, char>{'{', '}'}})
    {
        std::string text;
        // Opens exactly kMaxJsonNesting containers; two levels would read [[1]] or {"k":{"k":1}}.
        for (int i = 0; i < kMaxJsonNesting; ++i)
            text += brackets.first == '[' ? "[" : "{\"k\":";
        text += "1";
        for (int i = 0; i < kMaxJsonNesting; ++i)
            text += brackets.second;
        ZVar v;
        const JsonResult result = parseJson(text.c_str(), v);
        ASSERT_FALSE(result.failed) << result.message.text();
        int depth = 0;
        const ZVar* level = &v;
        while (level->isArray() || level->isObject())
        {
            // An ASSERT, because the next line takes item 0 and an empty level has none.
            ASSERT_EQ(level->count(), 1);
            level = &(*level)[0];
            ++depth;
        }
        EXPECT_EQ(depth, kMaxJsonNesting);
        EXPECT_EQ(describe(*level), "Int 1");
    }
}

TEST(JsonReader, RejectsDeeperNestingWithAQuote)
{
    // The quote starts at the bracket that is one too many.
    const struct
    {
        int depth;
        // With one bracket too many, that bracket is followed by the closing ones, so the quote is
        // [ and 19 times ]. With 100000, the first refused bracket still has thousands of opening
        // ones behind it, so all 20 quoted bytes are [.
        std::string quote;
    } cases[] = {{kMaxJsonNesting + 1, "[" + std::string(19, ']')}, {100000, std::string(20, '[')}};
    for (const auto& c : cases)
    {
        const std::string text = std::string(static_cast<size_t>(c.depth), '[') + std::string(static_cast<size_t>(c.depth), ']');
        ZVar v;
        const JsonResult result = parseJson(text.c_str(), v);
        EXPECT_TRUE(result.failed) << c.depth;
        EXPECT_EQ(std::string(result.message.text()), "Nesting too deep: \"" + c.quote + "\"") << c.depth;
    }

    // Objects count too.
    std::string objects;
    // Never closed, which doesn't matter: the depth error comes long before the end of the text.
    // Each opening is 5 bytes, so the 20-byte quote holds exactly four of them.
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    ZVar v;
    const JsonResult result = parseJson(objects.c_str(), v);
    EXPECT_TRUE(result.failed);
    EXPECT_STREQ(result.message.text(), R"(Nesting too deep: "{"a":{"a":{"a":{"a":")");
}

TEST(JsonReader, IntegersBeyondSixtyFourBitsReadWithoutFault)
{
    const std::string huge(1000, '9');
    // The first value is 2^64 - 1, the largest that 64 unsigned bits hold, and the second is the
    // first to need 65 bits. The sign loop adds the lenient form with a space after the minus.
    for (const std::string& digits :
         {std::string("18446744073709551615"), std::string("18446744073709551616"),
          std::string("99999999999999999999999999"), huge})
    {
        for (const char* sign : {"", "-", "- "})
        {
            const std::string text = "[" + std::string(sign) + digits + "]";
            ZVar v;
            const JsonResult result = parseJson(text.c_str(), v);
            ASSERT_FALSE(result.failed) << text;
            ASSERT_EQ(v.count(), 1);
            const uint32_t kind = v[0].getKind();
            // Fixes only that the result stays an integer kind and never becomes a Double; the
            // number it holds is left open.
            EXPECT_TRUE(kind == ZVar::Int || kind == ZVar::Int64) << text;
        }
    }
}

TEST(JsonReader, ReadsTheZStringOverloadTheSame)
{
    ZVar a, b;
    ASSERT_FALSE(parseJson(ZString("{\"x\":[1,'y']}"), a).failed);
    ASSERT_FALSE(parseJson("{\"x\":[1,'y']}", b).failed);
    // Equality alone would also pass if both overloads went wrong in the same way, so the value is
    // spelled out below.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(describe(a), "{x=[Int 1,String y]}");
}


// Standard JSON reads the same in both modes.
const Accepted strictCases[] = {
    {" \t\r\n{\"a\":[1,-2,0,-0.5,1.5e3,2E-1,1e+2],\"b\":\"x\\u00e9\\/\\\"\"} \r\n",
     "{a=[Int 1,Int -2,Int 0,Double -0.50000000000000000000,Double 1500.00000000000000000000,"
     "Double 0.20000000000000001110,Double 100.00000000000000000000],b=String x\xC3\xA9/\"}"},
    {R"(["\uD83D\uDE00", "\b\f\n\r\t\\"])", "[String \xF0\x9F\x98\x80,String \x08\x0C\n\r\t\\]"},
    {"[\"\xC3\xA9\xF0\x9F\x98\x80\", true, false, null, {}, []]",
     "[String \xC3\xA9\xF0\x9F\x98\x80,Bool 1,Bool 0,Null null,{},[]]"},
};

// Each row is read once per mode against one expected value. The first row ends in blanks and a
// line break, which strict reading allows after the value although it refuses other text there.
TEST(JsonReader, StrictReadsStandardJsonAsTheLenientReaderDoes)
{
    for (const Accepted& c : strictCases)
        for (const JsonSyntax syntax : {JsonSyntax::lenient, JsonSyntax::strict})
        {
            ZVar v;
            const JsonResult result = parseJson(c.input, v, syntax);
            EXPECT_FALSE(result.failed) << c.input << " -> " << result.message.text();
            EXPECT_EQ(describe(v), c.value) << c.input;
        }
}

// What only the lenient reader takes: each is read leniently and refused when strict.
const Rejected strictOnlyRejectedCases[] = {
    {"", R"(Expected '{' or '[': "")"},
    {"\v[1]", R"(Expected '{' or '[': ")" "\v" R"([1]")"},
    {"[1] trailing", R"(Text after the value: "trailing")"},
    {"{} {}", R"(Text after the value: "{}")"},
    {"[1,]", R"(Expected object array item, but found: "]")"},
    {R"({"a":1,})", R"(Expected object member declaration, but found: "}")"},
    {R"({"a":1,"a":2})", R"(Member name repeated: ""a":2}")"},
    {R"({"ok":false,"ok":true})", R"(Member name repeated: ""ok":true}")"},
    {"['y']", R"(Syntax error: "'y']")"},
    {"[- 4]", R"(Syntax error: "- 4]")"},
    {"[007]", R"(Syntax error in number: "007]")"},
    {"[1.]", R"(Syntax error in number: "1.]")"},
    {"[1.e5]", R"(Syntax error in number: "1.e5]")"},
    {R"(["\q"])", "Syntax error in escape sequence"},
    {R"(["\a"])", "Syntax error in escape sequence"},
    {R"(["\'"])", "Syntax error in escape sequence"},
    {R"(["\uD83D"])", "Syntax error in unicode escape sequence"},
    {R"(["\uDE00\uD83D"])", "Syntax error in unicode escape sequence"},
    {"[\"a\tb\"]", "Control character in string constant"},
    {"[\"\xC3\"]", "Text is not well-formed UTF-8"},
    {"[\"\x80\"]", "Text is not well-formed UTF-8"},
    {"[\"\xC0\xAF\"]", "Text is not well-formed UTF-8"},
    {"[\"\xED\xA0\xBD\"]", "Text is not well-formed UTF-8"},
    {"[\"\xF4\x90\x80\x80\"]", "Text is not well-formed UTF-8"},
};

// The UTF-8 rows cover a lead byte without its continuation (C3), a continuation on its own (80),
// an overlong form (C0 AF is a slash spread over two bytes), an encoded surrogate (ED A0 BD is
// D83D) and a value past the last code point (F4 90 80 80 is 110000 hex, the limit being 10FFFF).
TEST(JsonReader, StrictRefusesWhatOnlyTheLenientReaderTakes)
{
    for (const Rejected& c : strictOnlyRejectedCases)
    {
        ZVar lenient;
        // Proves that the row belongs in this table: a text both modes refuse would say nothing
        // about the difference. Leaving out the syntax also holds the default to lenient.
        EXPECT_FALSE(parseJson(c.input, lenient).failed) << c.input;
        ZVar v;
        const JsonResult result = parseJson(c.input, v, JsonSyntax::strict);
        EXPECT_TRUE(result.failed) << c.input;
        EXPECT_STREQ(result.message.text(), c.message) << c.input;
    }
}

} // namespace
} // namespace Zarn::test
