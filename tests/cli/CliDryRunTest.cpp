// zarnsign sign --dry-run, run as a program: it lists what a run would sign, changes nothing,
// and fails exactly where the run fails (tested on read-only mounts, since root may write any
// file whatever its permission bits).

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#ifndef _WIN32
#include <sys/mount.h>
#endif

namespace Zarn::test
{
namespace
{

// The folder's entries with their size and change times: any write, temporary file or lock
// file left behind shows here.
std::map<std::string, std::string> folderState(const ZString& folder)
{
    std::vector<std::string> names;
    platform::listFolderFiles(
        folder,
        [](const ZString& name, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(name.text()); },
        &names);
    std::map<std::string, std::string> state;
    for (const std::string& name : names)
    {
        platform::FileStatus status;
        platform::fileStatus(folder.withTrailingBackslash() + name.c_str(), false, status);
        state[name] = std::to_string(status.size) + " " + std::to_string(status.modifiedNs) + " "
                      + std::to_string(status.changedNs) + " " + readFile(folder.withTrailingBackslash() + name.c_str());
    }
    return state;
}

// The files of a run's JSON records that came out ok.
std::vector<std::string> okFiles(const CliRun& run)
{
    std::vector<std::string> files;
    for (const ZVar& record : run.fileRecords())
        if (member(record, "ok") == "1")
            files.push_back(member(record, "file"));
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CliDryRun, ListsWhatWouldBeSignedAndChangesNothing)
{
    CliHome home;
    const ZString key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("projects");
    platform::createFolder(folder);
    std::vector<ZString> projects;
    for (int i = 0; i < 3; ++i)
    {
        projects.push_back(folder.withTrailingBackslash() + ZString::format("p%d.zovp", i));
        writeFile(projects.back(), projectText(i));
    }
    writeFile(folder.withTrailingBackslash() + "notes.txt", "not a project");
    const std::map<std::string, std::string> before = folderState(folder);

    const std::vector<std::string> sign = { "sign", "--encrypt", "--key", key.text(), "--signer", "Pat Doe" };
    std::vector<std::string> arguments = sign;
    arguments.insert(arguments.end(), { "-n", folder.text() });
    const CliRun plain = runCli(arguments);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    std::vector<std::string> lines = plain.outLines();
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), projects.size()) << plain.out;
    for (size_t i = 0; i < projects.size(); ++i)
        EXPECT_EQ(lines[i], std::string(projects[i].text()) + ": would be signed with key 'demokey' by 'Pat Doe', "
                                "encrypted to " + projects[i].withExtension(".zove").text());

    arguments = sign;
    arguments.insert(arguments.end(), { "--dry-run", "--json", folder.text() });
    const CliRun json = runCli(arguments);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    for (const ZVar& record : json.fileRecords())
    {
        EXPECT_EQ(member(record, "dryRun"), "1");
        EXPECT_EQ(member(record, "ok"), "1");
        EXPECT_EQ(member(record, "key"), "demokey");
        EXPECT_EQ(member(record, "signer"), "Pat Doe");
        EXPECT_EQ(member(record, "container"), ZString(member(record, "file").c_str()).withExtension(".zove").text());
    }
    EXPECT_EQ(folderState(folder), before);

    // Without a key it stops as the run does, before any file.
    const CliRun noKey = runCli({ "sign", "-n", "--signer", "Pat Doe", folder.text() });
    EXPECT_EQ(noKey.exitCode, 2);
    EXPECT_NE(noKey.err.find("no signing key"), std::string::npos) << noKey.err;

    // What it listed is what the run signs.
    arguments = sign;
    arguments.insert(arguments.end(), { "--json", folder.text() });
    const CliRun real = runCli(arguments);
    EXPECT_EQ(real.exitCode, 0) << real.err;
    EXPECT_EQ(okFiles(real), okFiles(json));
    EXPECT_NE(folderState(folder), before);
}

#ifndef _WIN32
// A mount for the test's life: a tmpfs, or a file bound over another; made read-only on request.
class Mount
{
public:
    Mount(const char* source, const ZString& target, const char* type, unsigned long flags)
        : path(target), mounted(::mount(source, target.text(), type, flags, nullptr) == 0)
    {
    }
    ~Mount()
    {
        if (mounted)
            ::umount2(path.text(), MNT_DETACH);
    }
    bool makeReadOnly(unsigned long flags)
    {
        return ::mount(nullptr, path.text(), nullptr, MS_REMOUNT | MS_RDONLY | flags, nullptr) == 0;
    }

    const ZString path;
    const bool mounted;
};

// Each way a project cannot be signed or its container cannot be written, with one that can be:
// the dry run fails on the same files as the run, and only the run changes files.
TEST(CliDryRun, FailsWhereTheRunFails)
{
    CliHome home;
    const ZString key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString open = home.files().file("open");
    const ZString locked = home.files().file("locked");
    ASSERT_TRUE(platform::createFolder(open) && platform::createFolder(locked));
    const auto in = [](const ZString& folder, const char* name) { return folder.withTrailingBackslash() + name; };
    for (const char* name : { "fine.zovp", "readonly.zovp", "container.zovp", "container.zove", "spare.zovp" })
        writeFile(in(open, name), projectText(1));

    // readonly.zovp: the file itself is on a read-only mount.
    Mount readOnlyFile(in(open, "readonly.zovp").text(), in(open, "readonly.zovp"), nullptr, MS_BIND);
    if (!readOnlyFile.mounted)
        GTEST_SKIP() << "cannot mount here (the tests need root)";
    ASSERT_TRUE(readOnlyFile.makeReadOnly(MS_BIND));
    // container.zove: the project may be signed, its container may not be written.
    Mount readOnlyContainer(in(open, "container.zove").text(), in(open, "container.zove"), nullptr, MS_BIND);
    ASSERT_TRUE(readOnlyContainer.mounted && readOnlyContainer.makeReadOnly(MS_BIND));
    // locked/inside.zovp: a writable file in a read-only folder, where no temporary file can be made.
    Mount disk("tmpfs", locked, "tmpfs", MS_NOSUID | MS_NODEV);
    ASSERT_TRUE(disk.mounted);
    ASSERT_TRUE(writeFile(in(locked, "inside.zovp"), projectText(2)));
    ASSERT_TRUE(disk.makeReadOnly(MS_NOSUID | MS_NODEV));
    Mount writableFile(in(open, "spare.zovp").text(), in(locked, "inside.zovp"), nullptr, MS_BIND);
    ASSERT_TRUE(writableFile.mounted);

    const std::vector<std::string> arguments = { "sign", "--json", "--encrypt", "--key", key.text(),
                                                 "--signer", "Pat Doe", open.text(), in(locked, "inside.zovp").text() };
    const std::map<std::string, std::string> openBefore = folderState(open);
    const std::map<std::string, std::string> lockedBefore = folderState(locked);
    std::vector<std::string> dry = arguments;
    dry.push_back("-n");
    const CliRun planned = runCli(dry);
    EXPECT_EQ(planned.exitCode, 1) << planned.err;
    EXPECT_EQ(folderState(open), openBefore);
    EXPECT_EQ(folderState(locked), lockedBefore);
    const std::vector<std::string> expectedOk = { in(open, "fine.zovp").text(), in(open, "spare.zovp").text() };
    EXPECT_EQ(okFiles(planned), expectedOk) << planned.out;
    const std::string readOnly = in(open, "readonly.zovp").text();
    const std::string container = in(open, "container.zove").text();
    const std::string inside = in(locked, "inside.zovp").text();
    for (const std::string& expected :
         { readOnly + ": Error: the file may not be written: " + readOnly,
           std::string(in(open, "container.zovp").text()) + ": Error: the file may not be written: " + container,
           inside + ": Error: no temporary file can be made in the folder of: " + inside })
        EXPECT_NE(planned.err.find(expected + "\n"), std::string::npos) << expected << " in " << planned.err;

    const CliRun real = runCli(arguments);
    EXPECT_EQ(real.exitCode, 1) << real.err;
    EXPECT_EQ(okFiles(real), expectedOk) << real.out;
    EXPECT_NE(readFile(in(open, "fine.zovp")), projectText(1));
}
#endif

} // namespace
} // namespace Zarn::test
