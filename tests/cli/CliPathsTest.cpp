// zarnsign, run as a program, works on the paths the user wrote: a folder is read where the
// system finds its name ("link/.." is where the link leads, "~" is a name), its files are named
// by the operand joined with theirs, relative names stay relative in every output, and "-" is
// no path but a hint at --files-from.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"
#include "project/ProjectSigner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace Zarn::test
{
namespace
{

// "a" + separator + "b" + ..., in the platform's form.
std::string joined(std::initializer_list<const char*> parts)
{
    std::string path;
    for (const char* part : parts)
        path += (path.empty() ? "" : std::string(1, kPathSeparator)) + part;
    return path;
}

#ifndef _WIN32 // only the tests that plant links use it
bool isSigned(const ZString& path)
{
    return readFile(path).rfind(kSignedFileHeader, 0) == 0;
}
#endif

// work/ holds proj/a.zovp, a folder named "~" with x.zovp, and (POSIX) link -> ../other/inner;
// other/proj/a.zovp is the file "link/../proj" names. The test runs in work/.
class CliPaths : public ::testing::Test
{
protected:
    CliPaths()
        : work(home.files().file("work")), other(home.files().file("other")),
          key(writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey"))
    {
        for (const ZString& folder : { work, other, in(other, "inner"), in(other, "proj"), in(work, "proj"),
                                       in(work, "~") })
            platform::createFolder(folder);
        writeFile(in(in(work, "proj"), "a.zovp"), projectText(0));
        writeFile(in(in(other, "proj"), "a.zovp"), projectText(1));
        writeFile(in(in(work, "~"), "x.zovp"), projectText(2));
    }

    static ZString in(const ZString& folder, const char* name) { return folder.withTrailingBackslash() + name; }
    std::vector<std::string> sign(std::vector<std::string> words) const
    {
        words.insert(words.begin(), { "sign", "--key", key.text(), "--signer", "Pat Doe" });
        return words;
    }

    CliHome home;
    const ZString work;
    const ZString other;
    const ZString key;
};

#ifndef _WIN32
TEST_F(CliPaths, TheFolderNamedIsTheFolderSigned)
{
    ASSERT_EQ(::symlink("../other/inner", in(work, "link").text()), 0);
    // The shell leaves a quoted '~' alone: that folder is meant, not the home folder.
    const ZString homeProject = in(std::getenv("HOME"), "x.zovp");
    writeFile(homeProject, projectText(3));
    const CurrentFolder inWork(work);

    const CliRun run = runCli(sign({ "--encrypt", "link/../proj", "~" }));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.outLines(), (std::vector<std::string> {
                                  "link/../proj/a.zovp: signed with key 'demokey', encrypted to link/../proj/a.zove",
                                  "~/x.zovp: signed with key 'demokey', encrypted to ~/x.zove" }));
    EXPECT_TRUE(isSigned(in(in(other, "proj"), "a.zovp")));
    EXPECT_TRUE(platform::fileExists(in(in(other, "proj"), "a.zove")));
    EXPECT_TRUE(isSigned(in(in(work, "~"), "x.zovp")));
    // What a text-normalised copy of the operands names stays as it was.
    EXPECT_EQ(readFile(in(in(work, "proj"), "a.zovp")), projectText(0));
    EXPECT_FALSE(platform::fileExists(in(in(work, "proj"), "a.zove")));
    EXPECT_EQ(readFile(homeProject), projectText(3));
    EXPECT_FALSE(platform::fileExists(homeProject.withExtension(".zove")));

    // A list's entries and a key path are taken as written too.
    const ZString list = home.files().file("list.txt");
    ASSERT_TRUE(writeFile(list, "link/../proj\n"));
    const CliRun verified = runCli({ "verify", "--key", "../k.zovk", "--files-from", list.text() });
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_NE(verified.out.find("link/../proj/a.zovp: OK"), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find("link/../proj/a.zove: OK"), std::string::npos) << verified.out;
    writeTestKeyFile(in(std::getenv("HOME"), "k.zovk"), 0, "demokey");
    const CliRun tildeKey = runCli({ "verify", "--key", "~/k.zovk", "~" });
    EXPECT_EQ(tildeKey.exitCode, 2);
    EXPECT_NE(tildeKey.err.find("key file does not exist: ~/k.zovk"), std::string::npos) << tildeKey.err;
}
#endif

// Relative operands and list entries come out as given, joined with the names of a folder's
// files, in plain output and JSON alike, containers included: two machines' reports compare.
TEST_F(CliPaths, RelativeNamesStayRelativeInEveryOutput)
{
    const CurrentFolder inWork(work);
    const std::string folderFile = joined({ "proj", "a.zovp" });
    const std::string container = joined({ "proj", "a.zove" });
    const std::string tildeFile = joined({ "~", "x.zovp" });

    const CliRun json = runCli(sign({ "--json", "--encrypt", "proj", tildeFile }));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::vector<ZVar> records = json.fileRecords();
    ASSERT_EQ(records.size(), 2u) << json.out;
    EXPECT_EQ(member(records[0], "file"), folderFile);
    EXPECT_EQ(member(records[0], "container"), container);
    EXPECT_EQ(member(records[1], "file"), tildeFile);
    EXPECT_TRUE(platform::fileExists(in(in(work, "proj"), "a.zove")));

    const ZString list = home.files().file("list.txt");
    ASSERT_TRUE(writeFile(list, "proj\n" + tildeFile + "\n"));
    for (const std::vector<std::string>& paths :
         { std::vector<std::string> { "proj", tildeFile }, std::vector<std::string> { "--files-from", list.text() } })
    {
        SCOPED_TRACE(paths[0]);
        std::vector<std::string> words = { "verify", "--key", key.text() };
        words.insert(words.end(), paths.begin(), paths.end());
        const CliRun plain = runCli(words);
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        // The folder's two files come in the order the system lists them.
        std::vector<std::string> names;
        for (const std::string& line : plain.outLines())
            names.push_back(line.substr(0, line.find(": OK (")));
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected = { folderFile, container, tildeFile };
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names, sorted) << plain.out;

        words.push_back("--json");
        std::vector<std::string> files;
        for (const ZVar& record : runCli(words).fileRecords())
            files.push_back(member(record, "file"));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, sorted);
    }
}

// "-" names standard input to many programs: here it is a usage error pointing at --files-from -,
// unless something has that name.
TEST_F(CliPaths, ADashOperandPointsAtFilesFromStandardInput)
{
    const CurrentFolder inWork(work);
    const ZString project = in(in(work, "proj"), "a.zovp");
    for (const char* command : { "sign", "verify", "inspect" })
    {
        SCOPED_TRACE(command);
        std::vector<std::string> words = { command, "--key", key.text(), project.text(), "-" };
        if (std::string(command) == "sign")
            words.insert(words.begin() + 1, { "--signer", "Pat Doe" });
        const CliRun run = runCli(words);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("'-' is not a file: to read paths from standard input use --files-from -"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_EQ(readFile(project), projectText(0));

    // A folder named "-" is a folder like any other.
    ASSERT_TRUE(platform::createFolder(in(work, "-")));
    writeFile(in(in(work, "-"), "d.zovp"), projectText(4));
    const CliRun named = runCli(sign({ "-" }));
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, joined({ "-", "d.zovp" }) + ": signed with key 'demokey'\n");
}

// A record of a path that was not worked on says why in "reason", as failed verify records do,
// so a reader that looks it up finds it.
TEST_F(CliPaths, ARecordOfAPathNotWorkedOnHasItsReason)
{
    const std::string missing = in(work, "missing.zovp").text();
    const std::string gone = in(work, "gone").text();
    const std::string empty = in(other, "inner").text();
    struct Case
    {
        std::vector<std::string> words;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        { sign({ "--json", missing }), missing, "project file or dir does not exist" },
        { sign({ "--json", "-n", gone }), gone, "project file or dir does not exist" },
        { sign({ "--json", empty }), empty, "no project files in folder" },
        { { "verify", "--json", missing }, missing, "file or folder does not exist" },
        { { "verify", "--json", empty }, empty, "no project or encrypted project files in folder" },
        { { "inspect", "--json", gone }, gone, "file or folder does not exist" },
        { { "verify", "--json", key.text() }, key.text(), "not a recognized file type" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.words[0] + " " + c.path);
        const CliRun run = runCli(c.words);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<ZVar> records = run.fileRecords();
        ASSERT_EQ(records.size(), 1u) << run.out;
        EXPECT_EQ(member(records[0], "file"), c.path);
        EXPECT_EQ(member(records[0], "ok"), "0");
        EXPECT_EQ(member(records[0], "reason"), c.reason);
        EXPECT_NE(run.err.find(c.path + ": " + c.reason), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace Zarn::test
