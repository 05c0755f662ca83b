/*
 * Loads small texts into an IniFile, or builds one with setValue and setBool, and checks what
 * lookups, edits and output make of them. Two views of a document are compared: dump lists the
 * lines as held, with the headers of empty sections, while writtenText gives the bytes writeTo
 * produces. Lookups decode the lines without changing them. Reads take the last line with a key
 * and edits take the first, which decides the results wherever a key comes twice.
 */
#include "IniTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// A document whose section "S" holds the given lines as they are (a stream keeps indentation).
IniFile sectionOf(const std::string& lines)
{
    IniFile document(ZString::empty);
    EXPECT_TRUE(initest::loadStream(document, "[S]\n" + lines));
    return document;
}

std::string names(const IniFile& document)
{
    // join puts the separator after the last name too, so a lone section S gives "S,".
    ZStringList list = document.getSectionNames();
    list.setSeparator(",");
    return list.join().text();
}

// Handed to getValue as the default, which tells a missing key from an empty value: "a=" gives ""
// while a line without "=" gives this text.
constexpr const char* kAbsent = "<absent>";

TEST(IniFileIndex, DecodesKeysAndValuesOfEachLine)
{
    struct Case
    {
        const char* line;
        const char* key;
        const char* value; // kAbsent: no entry
    };
    // Quotes in a value count only as its first byte: Q="x"y reads as x, but in Q= "x" the blank
    // comes first and the quotes stay. A key or value whose opening quote is not closed gives no
    // entry. An escape without a meaning of its own gives its second character, so \q reads as q.
    const Case cases[] = {
        { "  Name = Alpha  ", "Name", " Alpha  " },
        { "P=\"C:\\\\new\\tdir\"", "P", "C:\\new\tdir" },
        { "E=\"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\q\"", "E", "\a\b\f\n\r\t\v\\\"q" },
        { "\"Odd Key\"=1", "Odd Key", "1" },
        { "\"Odd Key\"=1", "\"Odd Key\"", kAbsent },
        { "\"a\"  = b", "a", " b" },
        { "\"a\"x=1", "a", "1" },
        { "\"a\\\"b\"=1", "a\"b", "1" },
        { "\"a\"", "a", kAbsent },
        { "\"open=1", "\"open", kAbsent },
        { "\"open=1", "open", kAbsent },
        { "V=\"never closed", "V", kAbsent },
        { "K=\"ends in a backslash\\", "K", kAbsent },
        { "Q=\"x\"y", "Q", "x" },
        { "Q= \"x\"", "Q", " \"x\"" },
        { "\"\"=1", "", kAbsent },
        { "=x", "", kAbsent },
        { " \t key\x01\t =v", "key", "v" },
        { "\x01key=v", "\x01key", "v" },
        { "key\xA0=v", "key\xA0", "v" },
        { "  ;x=1", ";x", kAbsent },
        { "  ;x=1", "x", kAbsent },
        { "#x=1", "#x", "1" },
        { "no equals sign", "no equals sign", kAbsent },
        { "a=b=c", "a", "b=c" },
        { "a=", "a", "" },
        { "A=1", "a", kAbsent },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const IniFile document = sectionOf(std::string(c.line) + "\n");
        const bool present = std::string(c.value) != kAbsent;
        EXPECT_EQ(document.hasKey("S", c.key), present);
        EXPECT_STREQ(document.getValue("S", c.key, kAbsent).text(), c.value);
        EXPECT_EQ(document.lineCount("S"), 1); // the index never changes the lines
    }
}

TEST(IniFileIndex, KeyAtGivesTheRawTrimmedKey)
{
    // keyAt leaves quotes in place and needs no "=": a line without one gives its whole trimmed
    // text. It counts lines rather than entries, so "=x" takes index 2 although its empty key
    // cannot be looked up.
    const IniFile document = sectionOf("  Name = Alpha  \n\"Odd Key\"=1\n=x\n plain words \na=b=c\n");
    const char* expected[] = { "Name", "\"Odd Key\"", "", "plain words", "a" };
    ASSERT_EQ(document.lineCount("S"), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(document.keyAt("S", i).text(), expected[i]) << i;
    // An index out of range or a missing section gives an empty string, the same as "=x" above;
    // lineCount is what tells them apart.
    EXPECT_TRUE(document.keyAt("S", 5).isEmpty());
    EXPECT_TRUE(document.keyAt("S", -1).isEmpty());
    EXPECT_TRUE(document.keyAt("Missing", 0).isEmpty());
    EXPECT_EQ(document.lineCount("Missing"), 0);
}

TEST(IniFileIndex, MissingSectionOrKeyGivesTheDefault)
{
    IniFile document = sectionOf("a=1\n");
    EXPECT_STREQ(document.getValue("T", "a", "dflt").text(), "dflt");
    EXPECT_STREQ(document.getValue("s", "a", "dflt").text(), "dflt"); // names are case-sensitive
    EXPECT_STREQ(document.getValue("S", "b", "dflt").text(), "dflt");
    EXPECT_FALSE(document.hasKey("T", "a"));
    document.removeKey("T", "a"); // no effect, creates nothing
    EXPECT_EQ(names(document), "S,");
}

TEST(IniFileValues, DuplicateKeysReadTheLastAndReplaceTheFirst)
{
    IniFile document = sectionOf("A=1\nB=x\nA=2\n");
    EXPECT_STREQ(document.getValue("S", "A", "").text(), "2");

    document.setValue("S", "A", "3"); // the first A goes, the new line comes last
    EXPECT_EQ(initest::dump(document), "[S]\nB=x\nA=2\nA=3\n");
    EXPECT_STREQ(document.getValue("S", "A", "").text(), "3");

    // One call takes out one line, the first match: A=2 goes and A=3 stays, so the key can still
    // be read after its removal.
    document.removeKey("S", "A");
    EXPECT_EQ(initest::dump(document), "[S]\nB=x\nA=3\n");
    EXPECT_STREQ(document.getValue("S", "A", "").text(), "3");
}

TEST(IniFileValues, SetValueWritesTextUnquotedAndRemoveKeyDecodesQuotedKeys)
{
    IniFile document(ZString::empty);
    // The text is stored as given, with no quotes or escapes added, so set and get need not agree:
    // "x"y goes in and x comes out.
    document.setValue("New", "Q", "\"x\"y");
    EXPECT_EQ(initest::dump(document), "[New]\nQ=\"x\"y\n");
    EXPECT_STREQ(document.getValue("New", "Q", "").text(), "x");

    IniFile quoted = sectionOf("\"Odd Key\"=1\n  Name = a\nOdd Key=2\n");
    quoted.removeKey("S", "Odd Key"); // the quoted line is the first with that key
    EXPECT_EQ(initest::dump(quoted), "[S]\n  Name = a\nOdd Key=2\n");
    // The old line is not edited in place: its indentation and the blanks around "=" go with it,
    // and a plain Name=b is added at the end.
    quoted.setValue("S", "Name", "b");
    EXPECT_EQ(initest::dump(quoted), "[S]\nOdd Key=2\nName=b\n");
}

TEST(IniFileValues, RemovingTheLastLineKeepsAnEmptySection)
{
    IniFile document = sectionOf("a=1\n");
    document.setValue("T", "b", "2");
    document.removeKey("S", "a");
    EXPECT_EQ(document.lineCount("S"), 0);
    EXPECT_EQ(names(document), "S,T,");
    EXPECT_EQ(initest::dump(document), "[S]\n[T]\nb=2\n");
    EXPECT_EQ(initest::writtenText(document), "[T]\nb=2\n\n"); // nothing to write for S
}

TEST(IniFileValues, BooleansReadTheFirstByte)
{
    struct Case
    {
        const char* value;
        bool whenDefaultFalse, whenDefaultTrue;
    };
    // A blank in front makes " 1" false, and "2" is false whatever the default. The default counts
    // just for an empty value or a missing key.
    const Case cases[] = {
        { "yes", true, true },  { "True", true, true }, { "1", true, true },    { "Y", true, true },
        { "t", true, true },    { "no", false, false }, { "0", false, false },  { "2", false, false },
        { " 1", false, false }, { "", false, true },    { nullptr, false, true },
    };
    for (const Case& c : cases)
    {
        IniFile document(ZString::empty);
        if (c.value != nullptr)
            document.setValue("S", "flag", c.value);
        const char* label = c.value != nullptr ? c.value : "(missing)";
        EXPECT_EQ(document.getBool("S", "flag", false), c.whenDefaultFalse) << label;
        EXPECT_EQ(document.getBool("S", "flag", true), c.whenDefaultTrue) << label;
    }

    IniFile document(ZString::empty);
    document.setBool("S", "on", true);
    document.setBool("S", "off", false);
    EXPECT_EQ(initest::dump(document), "[S]\non=1\noff=0\n");
}

TEST(IniFileSections, AreOrderedByUnsignedBytes)
{
    IniFile document(ZString::empty);
    for (const char* name : { "alpha", "\xC3\xA9t\xC3\xA9", "Zeta", "keys", "Keys", "_", "B", "10", "9" })
        document.setValue(name, "k", "v");
    // Byte order puts 10 before 9, upper case before "_" and that before lower case; the name
    // starting with C3h comes last, where a comparison of signed chars would put it first.
    const char* ordered[] = { "10", "9", "B", "Keys", "Zeta", "_", "alpha", "keys", "\xC3\xA9t\xC3\xA9" };
    std::string listed;
    std::string written;
    for (const char* name : ordered)
    {
        listed += std::string(name) + ",";
        written += "[" + std::string(name) + "]\nk=v\n\n";
    }
    EXPECT_EQ(names(document), listed);
    EXPECT_EQ(initest::writtenText(document), written);
}

TEST(IniFileSections, GetAllLinesSkipsOneSectionIgnoringCase)
{
    IniFile document = sectionOf("a=1\n[Signatures]\nSigName1=x\n[Zeta]\nz=1\n");
    struct Case
    {
        const char* excluded;
        const char* lines;
    };
    // The excluded name must match in full, so Signature leaves out nothing, and neither does an
    // empty name.
    const Case cases[] = {
        { "", "[S]\na=1\n[Signatures]\nSigName1=x\n[Zeta]\nz=1\n" },
        { "signatures", "[S]\na=1\n[Zeta]\nz=1\n" },
        { "SIGNATURES", "[S]\na=1\n[Zeta]\nz=1\n" },
        { "Signature", "[S]\na=1\n[Signatures]\nSigName1=x\n[Zeta]\nz=1\n" },
    };
    for (const Case& c : cases)
    {
        ZStringList lines;
        // An entry put in beforehand shows that getAllLines appends to the list instead of
        // clearing it.
        lines.add("kept");
        document.getAllLines(lines, c.excluded);
        EXPECT_EQ(std::string(lines.join().text()), std::string("kept\n") + c.lines) << c.excluded;
    }
}

} // namespace
