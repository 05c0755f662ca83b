// zarnsign's --files-from, run as a program: paths from a list file or standard input, by line
// or NUL-separated, after the operands, by the same rules as operands; a list that cannot be
// read, or one given twice, is a usage error.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zarn::test
{
namespace
{

// The "file" of each JSON record, then "signed".
std::vector<std::string> signedFiles(const CliRun& run)
{
    std::vector<std::string> files;
    for (const ZVar& record : run.fileRecords())
        files.push_back(member(record, "file") + (member(record, "signed") == "1" ? " signed" : " not signed"));
    return files;
}

// path with '/' between its parts, as a list written by a POSIX tool or by hand has it.
std::string withSlashes(const ZString& path)
{
    std::string text = path.text();
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

class CliFileList : public ::testing::Test
{
protected:
    CliFileList()
    {
        key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
        platform::createFolder(home.files().file("dir"));
        for (const ZString& project : { a(), b(), c() })
            writeFile(project, projectText(0));
    }

    std::vector<std::string> sign(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), { "sign", "--json", "--key", key.text(), "--signer", "Pat Doe" });
        return arguments;
    }
    ZString a() const { return home.files().file("a.zovp"); }
    ZString b() const { return home.files().file("b.zovp"); }
    ZString folder() const { return home.files().file("dir"); }
    ZString c() const { return folder().withTrailingBackslash() + "c.zovp"; }
    std::string expect(const ZString& path, bool done = true) const
    {
        return std::string(path.text()) + (done ? " signed" : " not signed");
    }

    CliHome home;
    ZString key;
};

TEST_F(CliFileList, TakesListedPathsAfterTheOperands)
{
    const ZString list = home.files().file("list.txt");
    const ZString missing = home.files().file("gone.zovp");
    struct Case
    {
        const char* name;
        std::string listText;     // written to list.txt, or given on standard input
        std::vector<std::string> options;
        bool fromInput;
        int exitCode;
        std::vector<std::string> files;
    };
    const std::string A = a().text(), B = b().text(), dir = folder().text();
    const Case cases[] = {
        { "lines with CR LF and empty lines, a folder entry", A + "\r\n\r\n" + dir + "\n\n" + B, {}, false, 0,
          { expect(a()), expect(c()), expect(b()) } },
        { "NUL-separated", A + std::string(1, '\0') + B + std::string(1, '\0'), { "-0" }, false, 0,
          { expect(a()), expect(b()) } },
        { "standard input after an operand", B + "\n" + dir + "\n", { "--null", "--files-from", "-" }, true, 0,
          { expect(a()), expect(b()), expect(c()) } },
        { "a missing entry fails alone", std::string(missing.text()) + "\n" + B + "\n", {}, false, 1,
          { expect(missing, false), expect(b()) } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const ZString& project : { a(), b(), this->c() })
            writeFile(project, projectText(0));
        std::vector<std::string> arguments = c.options;
        if (c.fromInput)
        {
            // NUL-separated on standard input: the list's bytes pass untouched.
            std::string text = c.listText;
            for (char& ch : text)
                if (ch == '\n')
                    ch = '\0';
            arguments.push_back(A);
            const CliRun run = runCliWithInput(sign(arguments), text);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_EQ(signedFiles(run), c.files) << run.out;
            continue;
        }
        ASSERT_TRUE(writeFile(list, c.listText));
        arguments.insert(arguments.end(), { "--files-from", list.text() });
        const CliRun run = runCli(sign(arguments));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(signedFiles(run), c.files) << run.out;
        if (c.exitCode == 1)
        {
            EXPECT_NE(run.err.find(std::string(missing.text()) + ": project file or dir does not exist"),
                      std::string::npos)
                << run.err;
        }
    }
}

TEST_F(CliFileList, AListThatCannotBeReadOrIsGivenTwiceIsAUsageError)
{
    const ZString list = home.files().file("list.txt");
    ASSERT_TRUE(writeFile(list, std::string(a().text()) + "\n"));
    const std::string missing = home.files().file("no-list.txt").text();
    const std::vector<std::vector<std::string>> cases = {
        { "--files-from", missing },
        { "--files-from", folder().text() },
        { "--files-from", list.text(), "--files-from", list.text() },
        { "--null", a().text() },
    };
    for (const std::vector<std::string>& arguments : cases)
    {
        SCOPED_TRACE(arguments[1]);
        const CliRun run = runCli(sign(arguments));
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(a()), projectText(0)) << "signed despite the usage error";
    }
    const CliRun unreadable = runCli(sign({ "--files-from", missing }));
    EXPECT_NE(unreadable.err.find("cannot read file list " + missing), std::string::npos) << unreadable.err;
    for (const char* command : { "verify", "inspect" })
    {
        const CliRun run = runCli({ command, "--files-from", missing });
        EXPECT_EQ(run.exitCode, 2) << command << ": " << run.err;
    }
}

// Lists made by POSIX tools, or typed, separate folders with '/': on Windows too they must name
// the files, which are signed where they are and reported in the system's form.
TEST_F(CliFileList, PathsWithSlashesAreSignedOnEverySystem)
{
    const ZString list = home.files().file("list.txt");
    ASSERT_TRUE(writeFile(list, withSlashes(c()) + "\n" + withSlashes(folder()) + "\n"));
    writeFile(folder().withTrailingBackslash() + "d.zovp", projectText(1));
    const CliRun run = runCli(sign({ "--encrypt", withSlashes(a()), "--files-from", list.text() }));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const ZString d = folder().withTrailingBackslash() + "d.zovp";
    std::vector<std::string> files = signedFiles(run);
    // A folder's files come in the system's listing order.
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = { expect(a()), expect(c()), expect(c()), expect(d) };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    for (const ZString& project : { a(), c(), d })
    {
        EXPECT_NE(readFile(project), projectText(0)) << project.text();
        EXPECT_EQ(decryptedSummary(project.withExtension(".zove")).rfind("demokey|Pat Doe|", 0), 0u) << project.text();
    }
    const CliRun verified = runCli({ "verify", "--key", key.text(), "--files-from", list.text() });
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // c, then the folder's two projects and two containers.
    ASSERT_EQ(verified.outLines().size(), 5u) << verified.out;
    for (const std::string& line : verified.outLines())
        EXPECT_NE(line.find(": OK (key 'demokey', signed by 'Pat Doe')"), std::string::npos) << line;
}

} // namespace
} // namespace Zarn::test
