// zarnsign's plain output, run as a program: names from files and folders are escaped so that
// one name is never two lines or a terminal command, and on a terminal the progress line never
// runs into a line of output.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zarn::test
{
namespace
{

#ifndef _WIN32
size_t countOf(const std::string& text, char c)
{
    return size_t(std::count(text.begin(), text.end(), c));
}

// A control byte other than the line end and the tab that separates fields.
bool isStrayControlByte(char byte)
{
    return ((byte >= 0 && byte < 32) || byte == 127) && byte != '\n' && byte != '\t';
}

// The text with its control bytes visible, for failure messages.
std::string visible(const std::string& text)
{
    std::string shown;
    for (const char c : text)
        shown += (c >= 0 && c < 32) || c == 127 ? "<" + std::to_string(int(c)) + ">" : std::string(1, c);
    return shown;
}

// POSIX file names may hold any byte but '/': a crafted name must not fake a line of its own.
TEST(CliOutput, NamesFromFilesNeverBreakOrColourALine)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const std::string folder = std::string(home.files().path().text()) + "/";
    const std::string crafted = folder + "ok\nx.zovp: OK (key 'demokey', signed by 'Pat Doe')\x1b[2K.zovp";
    writeFile(crafted.c_str(), projectText(0));
    const std::string container = crafted.substr(0, crafted.size() - 5) + ".zove";
    const ZString documents = platform::userDocumentsFolder();
    platform::createFolder(documents);
    const ZString storedKey = documents.withTrailingBackslash() + "tab\tkey\r.zovk";
    writeKeyFile(storedKey, { { "ctlkey", "Shown\x1b[31mRed", rsaTestKey(1).privateKeyText } });

    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        size_t outLines;
        size_t errLines;
        const char* shown; // the escaped form that must appear
    };
    const Case cases[] = {
        { { "sign", "--encrypt", "--key", keyFile.text(), "--signer", "Pat Doe", crafted }, 0, 1, 0, "ok\\nx.zovp" },
        { { "verify", "--key", keyFile.text(), crafted, container }, 0, 2, 0, "Pat Doe')\\x1b[2K.zove" },
        { { "inspect", "--key", keyFile.text(), crafted }, 0, 4, 0, "\\x1b[2K.zovp:" },
        { { "keys" }, 0, 1, 0, "Shown\\x1b[31mRed" },
        { { "verify", folder + "gone\n.zovp" }, 1, 0, 1, "gone\\n.zovp: file or folder does not exist" },
        { { "sign", "--key", folder + "no\x1b[2Jkey.zovk", crafted }, 2, 0, 2, "no\\x1b[2Jkey.zovk" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0]);
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << visible(run.err);
        EXPECT_EQ(countOf(run.out, '\n'), c.outLines) << visible(run.out);
        EXPECT_EQ(countOf(run.err, '\n'), c.errLines) << visible(run.err);
        EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << visible(run.out + run.err);
        // Only line ends, and the tabs between the fields of 'keys', are control bytes.
        const size_t tabs = c.arguments[0] == "keys" ? 3 * c.outLines : 0;
        EXPECT_EQ(countOf(run.out, '\t'), tabs) << visible(run.out);
        for (const std::string* text : { &run.out, &run.err })
            EXPECT_EQ(std::count_if(text->begin(), text->end(), isStrayControlByte), 0) << visible(*text);
    }
    platform::deleteFile(storedKey);
}

TEST(CliOutput, TheProgressLineIsClearedBeforeEveryLine)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("p");
    platform::createFolder(folder);
    std::vector<std::string> projects;
    for (int i = 0; i < 6; ++i)
    {
        projects.push_back(std::string(folder.text()) + "/p" + std::to_string(i) + ".zovp");
        writeFile(projects.back().c_str(), projectText(i));
    }

    const CliRun run = runCliOnTerminal({ "sign", "-j", "1", "--key", keyFile.text(), "--signer", "Pat Doe",
                                          folder.text() });
    ASSERT_EQ(run.exitCode, 0) << visible(run.out);
    const std::string progressEnd = " files/s ";
    size_t drawn = 0;
    for (size_t at = run.out.find(progressEnd); at != std::string::npos; at = run.out.find(progressEnd, at + 1))
    {
        ++drawn;
        // The next thing on the terminal is a carriage return: a redraw, or the clearing.
        const size_t next = at + progressEnd.size();
        EXPECT_TRUE(next < run.out.size() && run.out[next] == '\r') << visible(run.out.substr(at, 80));
    }
    EXPECT_GT(drawn, 0u) << "no progress shown: " << visible(run.out);
    for (const std::string& project : projects)
    {
        const size_t at = run.out.find(project + ": signed with key 'demokey'\n");
        ASSERT_NE(at, std::string::npos) << project << " in " << visible(run.out);
        EXPECT_TRUE(at == 0 || run.out[at - 1] == '\r' || run.out[at - 1] == '\n') << visible(run.out);
    }
}

// At the end, a terminal on standard error gets the counts and the time, digits grouped; a
// file or pipe does not, nor does a quiet run.
TEST(CliOutput, ASummaryEndsTheRunOnATerminal)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("p");
    platform::createFolder(folder);
    for (int i = 0; i < 2; ++i)
        writeFile(folder.withTrailingBackslash() + ZString::format("p%d.zovp", i), projectText(i));
    // Missing files fail at once: many of them show the grouping cheaply.
    const ZString list = home.files().file("list.txt");
    std::string listText;
    for (int i = 0; i < 1000; ++i)
        listText += std::string(folder.text()) + "/gone" + std::to_string(i) + ".zovp\n";
    ASSERT_TRUE(writeFile(list, listText));
    const ZString notes = home.files().file("notes.txt");
    ASSERT_TRUE(writeFile(notes, "not a project\n"));
    const ZString empty = home.files().file("empty");
    ASSERT_TRUE(platform::createFolder(empty));

    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string summary; // before the seconds; empty for none
        std::string after = ""; // the summary record of --json, written on standard output last
    };
    const std::string key = keyFile.text();
    const Case cases[] = {
        { { "sign", "--key", key, "--signer", "Pat Doe", folder.text() }, 0, "2 files: 2 signed, 0 failed, " },
        // Paths that name nothing, and folders that hold no file, are not called files.
        { { "verify", "--key", key, folder.text(), "--files-from", list.text() }, 1,
          "2 files: 2 verified, 0 failed; 1,000 paths not found, " },
        { { "verify", "--key", key, folder.text(), notes.text(), std::string(list.text()) + ".zovp", empty.text() }, 1,
          "3 files: 2 verified, 1 failed; 1 path not found; 1 folder without files, " },
        { { "inspect", "--json", "--key", key, folder.text() + std::string("/p0.zovp") }, 0,
          "1 file: 1 inspected, 0 failed, ",
          "{\"summary\":true,\"command\":\"inspect\",\"ok\":true,\"files\":1,\"succeeded\":1,\"failed\":0}\n" },
        { { "sign", "-n", "--key", key, "--signer", "Pat Doe", folder.text() }, 0, "2 files: 2 can be signed, 0 failed, " },
        { { "verify", "--quiet", "--key", key, folder.text() }, 0, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const CliRun terminal = runCliOnTerminal(c.arguments);
        EXPECT_EQ(terminal.exitCode, c.exitCode);
        const size_t at = c.summary.empty() ? terminal.out.find(" files: ") : terminal.out.rfind(c.summary);
        if (c.summary.empty())
        {
            EXPECT_EQ(at, std::string::npos) << visible(terminal.out);
            continue;
        }
        ASSERT_NE(at, std::string::npos) << visible(terminal.out.substr(terminal.out.size() - std::min<size_t>(300, terminal.out.size())));
        // The last line, after the cleared progress: "<seconds with one decimal> s".
        EXPECT_TRUE(at == 0 || terminal.out[at - 1] == '\n' || terminal.out[at - 1] == '\r');
        const std::string seconds = terminal.out.substr(at + c.summary.size());
        const size_t point = seconds.find('.');
        ASSERT_NE(point, std::string::npos) << visible(seconds);
        EXPECT_GT(point, 0u);
        EXPECT_EQ(seconds.substr(point + 2), " s\n" + c.after) << visible(seconds);
        for (size_t i = 0; i < point + 2; ++i)
            EXPECT_TRUE(i == point || (seconds[i] >= '0' && seconds[i] <= '9')) << visible(seconds);

        const CliRun piped = runCli(c.arguments);
        EXPECT_EQ(piped.exitCode, c.exitCode);
        EXPECT_EQ(piped.err.find(" failed, "), std::string::npos) << piped.err.substr(0, 300);
    }
}
#endif

} // namespace
} // namespace Zarn::test
