// zarnsign in folders that others share, as real processes: two signers at once, a link planted
// at a container's name, the temporary folder on another file system, a team member who is not
// the project's owner.

#include "CliTestSupport.h"

#include "../project/SigningTestSupport.h"

#include "base/platform/Platform.h"
#include "encrypted/ProjectDecryptor.h"
#include "project/IniFile.h"
#include "project/SignatureCheck.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Zarn::test
{
namespace
{

#ifndef _WIN32

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// zarnsign's command line, each argument quoted for the shell.
std::string cliCommand(const std::vector<std::string>& arguments)
{
    std::string command = quoted(ZARN_CLI_PROGRAM);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    return command;
}

// Runs a shell script; its exit code.
int runShell(const std::string& script)
{
    const int status = std::system(("sh -c " + quoted(script)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string uniqueLine(int index)
{
    return "Unique=" + std::to_string(index);
}

std::vector<ZString> writeProjects(const ZString& folder, int count)
{
    platform::createFolder(folder);
    std::vector<ZString> paths;
    for (int i = 0; i < count; ++i)
    {
        const ZString path = folder.withTrailingBackslash() + ZString::format("p%04d.zovp", i);
        writeFile(path, projectText(i) + "[Own]\n" + uniqueLine(i) + "\n");
        paths.push_back(path);
    }
    return paths;
}

bool verifiesWith(const IniFile& document, int keyIndex, const char* keyName)
{
    ZStringList texts;
    ZStringList names;
    texts.add(rsaTestKey(keyIndex).privateKeyText);
    names.add(keyName);
    return checkSignatures(document, texts, names).verdict == SignatureVerdict::valid;
}

// The container's lines, decrypted with the key; empty when it does not decrypt.
std::vector<std::string> containerLines(const ZString& path, int keyIndex, const char* keyName)
{
    ZStringList texts;
    ZStringList names;
    texts.add(rsaTestKey(keyIndex).privateKeyText);
    names.add(keyName);
    ProjectDecryptor decryptor(texts, names, nullptr);
    IniFile document(path);
    if (decryptor.decryptFile(path, document) < 0)
        return {};
    return allLines(document);
}

// Two jobs with different keys sign one folder at the same moment, a few rounds: every project
// keeps both signatures and its own lines, and both jobs succeed. With --encrypt, the container
// holds what the project holds.
TEST(CliSharedFolder, TwoSignersAtOnceBothKeepTheirSignatures)
{
    CliHome home;
    const ZString keyA = writeTestKeyFile(home.files().file("a.zovk"), 0, "keya");
    const ZString keyB = writeTestKeyFile(home.files().file("b.zovk"), 1, "keyb");
    constexpr int kProjects = 400;
    for (const bool encrypt : { false, false, true })
    {
        SCOPED_TRACE(encrypt ? "with containers" : "projects only");
        TempFolder round;
        const ZString folder = round.file("shared");
        const std::vector<ZString> projects = writeProjects(folder, kProjects);
        std::vector<std::string> a = { "sign", "--quiet", "-j", "2", "--key", keyA.text(), "--signer", "Signer A" };
        std::vector<std::string> b = { "sign", "--quiet", "-j", "2", "--key", keyB.text(), "--signer", "Signer B" };
        if (encrypt)
        {
            a.push_back("--encrypt");
            b.push_back("--encrypt");
        }
        a.push_back(folder.text());
        b.push_back(folder.text());
        const std::string codeA = round.file("a.code").text();
        const std::string codeB = round.file("b.code").text();
        ASSERT_EQ(runShell("(" + cliCommand(a) + "; echo $? >" + quoted(codeA) + ") & (" + cliCommand(b) + "; echo $? >"
                           + quoted(codeB) + ") & wait"),
                  0);
        EXPECT_EQ(readFile(codeA.c_str()), "0\n");
        EXPECT_EQ(readFile(codeB.c_str()), "0\n");

        int bothSigned = 0;
        int ownLinesKept = 0;
        int containersMatch = 0;
        for (int i = 0; i < kProjects; ++i)
        {
            IniFile document(projects[size_t(i)]);
            if (!document.load())
                continue;
            bothSigned += verifiesWith(document, 0, "keya") && verifiesWith(document, 1, "keyb") ? 1 : 0;
            ownLinesKept += readFile(projects[size_t(i)]).find(uniqueLine(i) + "\n") != std::string::npos ? 1 : 0;
            if (encrypt)
            {
                const ZString container = projects[size_t(i)].withExtension(".zove");
                const std::vector<std::string> lines = allLines(document);
                const bool byA = containerLines(container, 0, "keya") == lines;
                const bool byB = containerLines(container, 1, "keyb") == lines;
                containersMatch += byA || byB ? 1 : 0;
            }
        }
        EXPECT_EQ(bothSigned, kProjects);
        EXPECT_EQ(ownLinesKept, kProjects);
        if (encrypt)
        {
            EXPECT_EQ(containersMatch, kProjects);
        }
    }
}

// A link planted at the container's name is replaced by the container; what it pointed at is
// untouched.
TEST(CliSharedFolder, ALinkAtTheContainersNameIsNotWrittenThrough)
{
    CliHome home;
    const ZString key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("shared");
    ASSERT_TRUE(platform::createFolder(folder));
    const ZString victim = home.files().file("anything.txt");
    ASSERT_TRUE(writeFile(victim, "precious\n"));
    ASSERT_TRUE(writeFile(folder + "/c.zovp", projectText(0)));
    ASSERT_EQ(symlink("../anything.txt", (folder + "/c.zove").text()), 0);

    const int code = runShell("cd " + quoted(folder.text()) + " && "
                              + cliCommand({ "sign", "--encrypt", "--key", key.text(), "--signer", "Pat Doe", "./c.zovp" })
                              + " >/dev/null");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(victim), "precious\n");
    struct stat info;
    ASSERT_EQ(lstat((folder + "/c.zove").text(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    IniFile project(folder + "/c.zovp");
    ASSERT_TRUE(project.load());
    EXPECT_EQ(containerLines(folder + "/c.zove", 0, "demokey"), allLines(project));
}

// A small tmpfs for the temporary folder while the project lies on another file system: the
// temporary file must be made beside the project, whatever the temporary folder is.
TEST(CliSharedFolder, ABareNameSignsWithTheTemporaryFolderOnAnotherFileSystem)
{
    CliHome home;
    const ZString key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString tmp = home.files().file("tmpfs");
    ASSERT_TRUE(platform::createFolder(tmp));
    if (mount("tmpfs", tmp.text(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (the tests need root)";
    const ZString folder = home.files().file("work");
    ASSERT_TRUE(platform::createFolder(folder));
    ASSERT_TRUE(writeFile(folder + "/b.zovp", projectText(1)));

    const int code = runShell("cd " + quoted(folder.text()) + " && TMPDIR=" + quoted(tmp.text()) + " TMP="
                              + quoted(tmp.text()) + " "
                              + cliCommand({ "sign", "--encrypt", "--key", key.text(), "--signer", "Pat Doe", "b.zovp" })
                              + " >/dev/null");
    umount2(tmp.text(), MNT_DETACH);
    EXPECT_EQ(code, 0);
    IniFile project(folder + "/b.zovp");
    ASSERT_TRUE(project.load());
    EXPECT_TRUE(verifiesWith(project, 0, "demokey"));
    EXPECT_EQ(containerLines(folder + "/b.zove", 0, "demokey"), allLines(project));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{ "b.zove", "b.zovp" }));
}

// A team member (not the owner, not root) signs a group-writable project in a folder without the
// setgid bit: the project keeps its group and mode. One who is not in the group is told that the
// group could not be kept.
TEST(CliSharedFolder, ATeamMembersSignatureKeepsTheProjectsGroup)
{
    if (geteuid() != 0 || runShell("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs root and setpriv to sign as another user";
    constexpr unsigned kOwner = 47101, kMember = 47102, kGroup = 47201;
    CliHome home;
    TempFolder place;
    ASSERT_EQ(chmod(place.path().text(), 0755), 0);
    const ZString key = writeTestKeyFile(place.file("k.zovk"), 0, "demokey");
    ASSERT_EQ(chmod(key.text(), 0644), 0);
    const ZString folder = place.file("team");
    ASSERT_TRUE(platform::createFolder(folder));
    ASSERT_EQ(chmod(folder.text(), 0777), 0); // anyone may create; no setgid bit

    struct Case
    {
        const char* name;
        const char* groups; // of the signing user
        mode_t mode;
        bool groupKept;
    };
    const Case cases[] = {
        { "member", "--groups=47201", 0664, true },
        { "not a member", "--clear-groups", 0666, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ZString project = folder + "/" + c.name + ".zovp";
        ASSERT_TRUE(writeFile(project, projectText(0)));
        ASSERT_EQ(chown(project.text(), kOwner, kGroup), 0);
        ASSERT_EQ(chmod(project.text(), c.mode), 0);
        const std::string out = place.file("out.txt").text();
        const int code = runShell("HOME=" + quoted(folder.text()) + " setpriv --reuid=" + std::to_string(kMember)
                                  + " --regid=" + std::to_string(kMember) + " " + c.groups + " "
                                  + cliCommand({ "sign", "--key", key.text(), "--signer", "Team Member", project.text() })
                                  + " >" + quoted(out) + " 2>&1");
        EXPECT_EQ(code, 0) << readFile(out.c_str());
        struct stat info;
        ASSERT_EQ(stat(project.text(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_gid, c.groupKept ? kGroup : kMember);
        IniFile document(project);
        ASSERT_TRUE(document.load());
        EXPECT_TRUE(verifiesWith(document, 0, "demokey"));
        EXPECT_EQ(readFile(out.c_str()).find("group could not be kept") != std::string::npos, !c.groupKept)
            << readFile(out.c_str());
    }
}

// In a shared sticky folder (mode 1777) a user may not rename over another user's file, even one
// that all may write: the dry run says so as the run then finds it, and the file stays as it was.
TEST(CliSharedFolder, AnotherUsersFileInAStickyFolderIsRefusedByTheDryRunToo)
{
    if (geteuid() != 0 || runShell("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs root and setpriv to sign as another user";
    constexpr unsigned kOther = 47311, kSigner = 47312;
    CliHome home;
    TempFolder place;
    ASSERT_EQ(chmod(place.path().text(), 0755), 0);
    const ZString key = writeTestKeyFile(place.file("k.zovk"), 0, "demokey");
    ASSERT_EQ(chown(key.text(), kSigner, kSigner), 0); // the signer's own key, for the signer alone
    const ZString folder = place.file("shared");
    ASSERT_TRUE(platform::createFolder(folder));
    ASSERT_EQ(chmod(folder.text(), 01777), 0);
    const ZString theirs = folder + "/theirs.zovp";
    const ZString mine = folder + "/mine.zovp";
    ASSERT_TRUE(writeFile(theirs, projectText(0)));
    ASSERT_EQ(chown(theirs.text(), kOther, kOther), 0);
    ASSERT_EQ(chmod(theirs.text(), 0666), 0);
    ASSERT_TRUE(writeFile(mine, projectText(1)));
    ASSERT_EQ(chown(mine.text(), kSigner, kSigner), 0);
    const ZString signersHome = place.file("home");
    ASSERT_TRUE(platform::createFolder(signersHome));
    ASSERT_EQ(chown(signersHome.text(), kSigner, kSigner), 0);

    const std::string out = place.file("out.txt").text();
    const std::string err = place.file("err.txt").text();
    const auto runAsSigner = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), { "sign", "--key", key.text(), "--signer", "Pat Doe" });
        arguments.push_back(theirs.text());
        arguments.push_back(mine.text());
        return runShell("HOME=" + quoted(signersHome.text()) + " setpriv --reuid=" + std::to_string(kSigner) + " --regid="
                        + std::to_string(kSigner) + " --clear-groups " + cliCommand(arguments) + " >" + quoted(out)
                        + " 2>" + quoted(err));
    };

    EXPECT_EQ(runAsSigner({ "-n" }), 1) << readFile(err.c_str());
    EXPECT_EQ(readFile(out.c_str()),
              std::string(mine.text()) + ": would be signed with key 'demokey' by 'Pat Doe'\n");
    // The folder's rule is the reason, said once with the file's name.
    const std::string why = " (another user's file in a folder where only owners may replace files)\n";
    EXPECT_EQ(readFile(err.c_str()), "zarnsign: Error: the file may not be written: " + std::string(theirs.text()) + why);
    EXPECT_EQ(readFile(mine), projectText(1));

    EXPECT_EQ(runAsSigner({}), 1) << readFile(err.c_str());
    EXPECT_EQ(readFile(out.c_str()), std::string(mine.text()) + ": signed with key 'demokey'\n");
    EXPECT_EQ(readFile(err.c_str()), "zarnsign: Error: cannot save file: " + std::string(theirs.text()) + why);
    EXPECT_EQ(readFile(theirs), projectText(0));
    EXPECT_NE(readFile(mine), projectText(1));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{ "mine.zovp", "theirs.zovp" }));
}

// Started by name from PATH in a folder that others write, zarnsign takes no key file (nor
// settings) from that folder for files beside the program.
TEST(CliSharedFolder, AKeyFileInTheCurrentFolderIsNotTakenForTheProgramsOwn)
{
    CliHome home;
    const ZString folder = home.files().file("shared");
    ASSERT_TRUE(platform::createFolder(folder));
    writeTestKeyFile(folder + "/planted.zovk", 0, "plantedkey");
    const std::string program = ZARN_CLI_PROGRAM;
    const std::string out = home.files().file("out.txt").text();
    const int code = runShell("cd " + quoted(folder.text()) + " && PATH="
                              + quoted(program.substr(0, program.rfind('/'))) + ":\"$PATH\" zarnsign keys >"
                              + quoted(out) + " 2>&1");
    EXPECT_EQ(code, 0) << readFile(out.c_str());
    EXPECT_EQ(readFile(out.c_str()).find("plantedkey"), std::string::npos) << readFile(out.c_str());
}

#endif

} // namespace
} // namespace Zarn::test
