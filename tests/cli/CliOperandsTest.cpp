// zarnsign, run as a program: a folder given as an operand that yields no file (empty, holding
// no file of the command's kinds, or unreadable) fails the run with a message naming it, while
// the other operands are still worked on.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Zarn::test
{
namespace
{

#ifndef _WIN32
// Standard error without its warning lines.
std::string errorsOnly(const std::string& err)
{
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.find(": Warning: ") == std::string::npos)
            kept += line + "\n";
    return kept;
}
#endif

TEST(CliOperands, AFolderThatYieldsNoFileFailsAndTheOthersAreStillDone)
{
#ifdef _WIN32
    GTEST_SKIP() << "a folder no one may read needs POSIX permission bits";
#else
    CliHome home;
    // Everything but the locked folder is open to the user the unreadable case runs as.
    const ZString area = home.files().file("area");
    ASSERT_TRUE(platform::createFolder(area));
    ::chmod(area.text(), 0777);
    const ZString keyFile = writeTestKeyFile(area.withTrailingBackslash() + "k.zovk", 0, "demokey");
    ::chmod(keyFile.text(), 0644);
    const ZString good = area.withTrailingBackslash() + "good.zovp";
    writeFile(good, projectText(0));
    ASSERT_EQ(runCli({ "sign", "--key", keyFile.text(), "--signer", "Pat Doe", good.text() }).exitCode, 0);
    ::chmod(good.text(), 0666);

    const ZString empty = area.withTrailingBackslash() + "empty";
    const ZString unmatched = area.withTrailingBackslash() + "unmatched";
    const ZString locked = area.withTrailingBackslash() + "locked";
    for (const ZString& folder : { empty, unmatched, locked })
        ASSERT_TRUE(platform::createFolder(folder));
    writeFile(unmatched.withTrailingBackslash() + "notes.txt", projectText(0));
    writeFile(unmatched.withTrailingBackslash() + "key.zovk", projectText(0));
    writeFile(locked.withTrailingBackslash() + "p.zovp", projectText(0));
    // Root reads any folder: its case runs as the unprivileged "nobody" on a folder only root
    // may open; anyone else cannot open a folder without permissions, not even their own.
    const bool root = ::geteuid() == 0;
    const std::vector<std::string> asAnotherUser = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    ::chmod(locked.text(), root ? 0700 : 0);

    struct Case
    {
        ZString folder;
        const char* message;
    };
    const Case cases[] = {
        { empty, ": no project" },
        { unmatched, ": no project" },
        { locked, ": cannot read folder" },
    };
    for (const char* command : { "sign", "verify", "inspect" })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(command) + " " + c.folder.text());
            std::vector<std::string> arguments = { command, "--key", keyFile.text(), c.folder.text(), good.text() };
            if (std::string(command) == "sign")
                arguments.insert(arguments.begin() + 1, { "--signer", "Pat Doe" });
            const bool lockedOut = c.folder == locked && root;
            const CliRun run = runCli(arguments, lockedOut ? asAnotherUser : std::vector<std::string>());
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find(std::string(c.folder.text()) + c.message), std::string::npos) << run.err;
            EXPECT_NE(run.out.find("good.zovp"), std::string::npos) << run.out;
            // Signed as another user, the project cannot keep root's group: a warning, no error.
            EXPECT_EQ(errorsOnly(run.err).find("good.zovp"), std::string::npos) << run.err;
        }

    // In JSON the operand is a record of its own, in its place.
    const CliRun json = runCli({ "verify", "--json", "--key", keyFile.text(), good.text(), empty.text() });
    const std::vector<ZVar> records = json.fileRecords();
    ASSERT_EQ(records.size(), 2u) << json.out;
    EXPECT_EQ(member(records[0], "ok"), "1");
    EXPECT_EQ(member(records[1], "file"), empty.text());
    EXPECT_EQ(member(records[1], "ok"), "0");
    ::chmod(locked.text(), 0700); // so that the fixture can remove it
#endif
}

} // namespace
} // namespace Zarn::test
