// zarnsign --json, run as a program: every line reads with a strict parser, and texts that are
// not UTF-8 (file names, texts from inside files) come back byte for byte from the hex member
// beside them, never as some other valid name.

#include "CliTestSupport.h"
#include "StrictJson.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"
#include "encrypted/FileReport.h"
#include "keys/KeyFile.h"

#include <gtest/gtest.h>

#include <set>

namespace Zarn::test
{
namespace
{

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// The exact bytes of a text member: from "<name>Hex" when the record has it.
std::string exactText(const ZVar& record, const char* name)
{
    const std::string hexName = std::string(name) + "Hex";
    return hasMember(record, hexName.c_str()) ? bytesFromHex(member(record, hexName.c_str())) : member(record, name);
}

// The exact bytes of each item of a list member, by the same rule ("<name>Hex" has a hex text
// for each item that is not UTF-8 and null for the others).
std::vector<std::string> exactList(const ZVar& record, const char* name)
{
    std::vector<std::string> texts;
    const int index = record.indexOfMember(name);
    if (index < 0)
        return texts;
    const ZVar& list = record[index];
    const int hexIndex = record.indexOfMember((std::string(name) + "Hex").c_str());
    for (int i = 0; i < list.count(); ++i)
    {
        const bool hasHex = hexIndex >= 0 && i < record[hexIndex].count()
                            && record[hexIndex][i].getKind() == ZVar::String;
        texts.push_back(hasHex ? bytesFromHex(record[hexIndex][i].getText().text()) : list[i].toString().text());
    }
    return texts;
}

TEST(CliJson, TheTestsStrictReaderRefusesWhatStrictParsersRefuse)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        { R"({"a":"x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","b":[true,false,null,-1.5e+3,0]})", true },
        { "{\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}", true },
        { R"({"a":"\a"})", false },
        { R"({"a":"\x41"})", false },
        { "{\"a\":\"\x07\"}", false },
        { "{\"a\":\"\x7F\"}", true },
        { "{\"a\":\"caf\xE9\"}", false },
        { "{\"a\":\"\xC0\xAF\"}", false },
        { "{\"a\":\"\xED\xA0\x80\"}", false },
        { "{\"a\":\"\xF4\x90\x80\x80\"}", false },
        { R"({"a":"\ud83d"})", false },
        { R"({"a":"\ude00"})", false },
        { R"({"a":undefined})", false },
        { R"({"a":01})", false },
        { R"({a:1})", false },
        { R"({"a":1} x)", false },
        { R"({"a":1,})", false },
    };
    for (const Case& c : cases)
    {
        ZVar value;
        std::string error;
        EXPECT_EQ(parseStrictJson(c.text, value, error), c.accepted) << c.text << " " << error;
    }
    ZVar value;
    std::string error;
    ASSERT_TRUE(parseStrictJson(cases[0].text, value, error)) << error;
    EXPECT_EQ(member(value, "a"), "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(bytesFromHex("00ff7A"), std::string("\0\xFF\x7A", 3));
}

#ifndef _WIN32
// POSIX names are bytes: each byte (but '/' and NUL) in a name, and sequences that only look
// like UTF-8.
TEST(CliJson, EveryNameComesOutAsStrictJsonAndComesBackExactly)
{
    CliHome home;
    const ZString folder = home.files().file("names");
    ASSERT_TRUE(platform::createFolder(folder));
    const std::string prefix = std::string(folder.text()) + "/";
    std::set<std::string> names;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '/')
            names.insert("n" + std::string(1, char(byte)) + ".zovp");
    for (const char* bytes : { "\xC3\xA9", kReplacementCharacter, "\xF0\x9F\x98\x80", "\xC0\xAF", "\xED\xA0\x80",
                               "\xE2\x82", "\xF4\x90\x80\x80", "\xE9t", "\\u0007" })
        names.insert(std::string("u") + bytes + ".zovp");
    for (const std::string& name : names)
        ASSERT_TRUE(writeFile((prefix + name).c_str(), projectText(0))) << name;

    const CliRun run = runCli({ "verify", "--json", folder.text() });
    EXPECT_EQ(run.exitCode, 1); // nothing is signed
    const std::vector<std::string> lines = run.outLines();
    const std::vector<ZVar> records = run.fileRecords();
    ASSERT_EQ(records.size(), names.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < records.size(); ++i)
    {
        ZVar record;
        std::string error;
        ASSERT_TRUE(parseStrictJson(lines[i], record, error)) << error << ": " << lines[i];
        const std::string path = exactText(record, "file");
        ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << lines[i];
        const std::string name = path.substr(prefix.size());
        EXPECT_EQ(names.count(name), 1u) << lines[i];
        EXPECT_TRUE(seen.insert(name).second) << lines[i];
        // A name that is UTF-8 is the text itself; another has U+FFFD where its bytes are not.
        const bool utf8 = isStrictUtf8(name);
        EXPECT_EQ(hasMember(record, "fileHex"), !utf8) << lines[i];
        if (utf8)
            EXPECT_EQ(member(record, "file"), path);
        else
            EXPECT_NE(member(record, "file").find(kReplacementCharacter), std::string::npos) << lines[i];
    }
    EXPECT_EQ(seen, names);

    // Error messages carry the path: the list of errors keeps its bytes the same way.
    const std::string missing = prefix + "gone\xE9\x07.zovp";
    const CliRun failed = runCli({ "verify", "--json", missing, prefix + "u\xC3\xA9.zovp" });
    const std::vector<ZVar> failures = failed.fileRecords();
    ASSERT_EQ(failures.size(), 2u) << failed.out;
    EXPECT_EQ(exactText(failures[0], "file"), missing);
    EXPECT_EQ(exactList(failures[0], "errors"),
              std::vector<std::string> { missing + ": file or folder does not exist" });
    EXPECT_FALSE(hasMember(failures[1], "errorsHex"));
    EXPECT_FALSE(hasMember(failures[1], "fileHex"));
}
#endif

// Texts read from a file's content (signer and key names) reach the report with their bytes.
TEST(CliJson, TextsFromInsideFilesComeBackExactly)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString crafted = home.files().file("crafted.zovp");
    writeFile(crafted, "[Project]\nName=A\n[Signatures]\nSigName-1=k\x07\xE9y\nSignedBy-1=b\x1b[2K\xFFz \xC3\xA9\n"
                       "Signature-1=AAAA\n");
    ZList<TKey*> keys;
    loadKeyFile(keyFile, KeyLoadMode {}, keys, nullptr);
    struct Lines final : ReportLog
    {
        void logLine(const ZString& line) override { texts.push_back(line.text()); }
        std::vector<std::string> texts;
    } expected;
    inspectFile(crafted, keys, expected, nullptr);
    for (TKey* key : keys)
        delete key;

    const CliRun run = runCli({ "inspect", "--json", "--key", keyFile.text(), crafted.text() });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ZVar> records = run.fileRecords();
    ASSERT_EQ(records.size(), 1u) << run.out;
    ASSERT_EQ(records[0].getKind(), ZVar::Object) << "not strict JSON: " << run.out;
    EXPECT_EQ(exactText(records[0], "file"), crafted.text());
    EXPECT_EQ(exactList(records[0], "report"), expected.texts);
    // The readable text has U+FFFD where a byte was not UTF-8; the hex list has the bytes.
    ASSERT_TRUE(hasMember(records[0], "report"));
    const ZVar& report = records[0][records[0].indexOfMember("report")];
    ASSERT_EQ(report.count(), 4);
    EXPECT_NE(std::string(report[2].toString().text()).find(kReplacementCharacter), std::string::npos);
    EXPECT_TRUE(hasMember(records[0], "reportHex"));
}

} // namespace
} // namespace Zarn::test
