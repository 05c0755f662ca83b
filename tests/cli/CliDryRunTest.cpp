// zarnsign sign --dry-run, run as a program: it lists what a run would sign, changes nothing,
// and fails exactly where the run fails (tested on read-only mounts, since root may write any
// file whatever its permission bits).

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "../project/SigningTestSupport.h"

#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "project/SignatureCheck.h"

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
    // The comment of projectText(2) is told of, as the run tells it.
    const std::string p2 = projects[2].text();
    EXPECT_EQ(plain.err, "zarnsign: Warning: 1 line that is neither a section nor key=value was dropped: " + p2 + "\n");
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

// The texts of a JSON record's array member.
std::vector<std::string> items(const ZVar& record, const char* name)
{
    std::vector<std::string> texts;
    const int index = record.indexOfMember(name);
    if (index >= 0)
        for (int i = 0; i < record[index].count(); ++i)
            texts.push_back(record[index][i].toString().text());
    return texts;
}

// Files whose text is no project, lines signing drops, a signatures section with gaps and a name
// at the length limit: the dry run says what the run then does, in the same words.
TEST(CliDryRun, SaysWhatTheRunDoesWithEveryKindOfText)
{
    CliHome home;
    const ZString key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("projects");
    platform::createFolder(folder);
    const auto in = [&folder](const std::string& name) { return std::string(folder.withTrailingBackslash().text()) + name; };
    struct Case
    {
        std::string name;
        std::string content;
        bool ok;
        std::string message; // the error or warning after "<path>: "; $P stands for the path
    };
    std::vector<Case> cases = {
        { "text.zovp", "just text\n", false,
          "Error: not a project file: no section or key=value line; left unchanged: $P" },
        { "binary.zovp", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), false,
          "Error: not a project file: it holds NUL bytes; left unchanged: $P" },
        { "noted.zovp", "; note\nstray\nk=v\n[A]\nx=1\n", true,
          "Warning: 2 lines that are neither a section nor key=value were dropped, 1 key=value line outside any "
          "section was dropped: $P" },
        { "gap.zovp", "[A]\nx=1\n[Signatures]\nSigName-2=Other\nSignature-2=X\nSignedBy-2=Y\n", true, "" },
    };
#ifndef _WIN32
    // 245 bytes: the temporary name adds 18 and would pass the 255-byte limit whole.
    cases.push_back({ std::string(240, 'n') + ".zovp", projectText(0), true, "" });
#endif
    for (const Case& c : cases)
        ASSERT_TRUE(writeFile(in(c.name).c_str(), c.content));
    const std::map<std::string, std::string> before = folderState(folder);

    const std::vector<std::string> sign = { "sign", "--json", "--encrypt", "--key", key.text(), "--signer", "Pat Doe" };
    std::vector<std::string> dry = sign;
    dry.insert(dry.end(), { "-n", folder.text() });
    std::vector<std::string> real = sign;
    real.push_back(folder.text());
    const CliRun planned = runCli(dry);
    EXPECT_EQ(folderState(folder), before);
    const CliRun done = runCli(real);
    for (const CliRun* run : { &planned, &done })
    {
        SCOPED_TRACE(run == &planned ? "dry run" : "run");
        EXPECT_EQ(run->exitCode, 1) << run->err;
        std::map<std::string, ZVar> records;
        for (const ZVar& record : run->fileRecords())
            records[member(record, "file")] = record;
        ASSERT_EQ(records.size(), cases.size()) << run->out;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::string path = in(c.name);
            const ZVar& record = records[path];
            EXPECT_EQ(member(record, "ok"), c.ok ? "1" : "0");
            std::string message = c.message;
            if (message.find("$P") != std::string::npos)
                message.replace(message.find("$P"), 2, path);
            // A message that names the file is not prefixed with it again.
            const std::string line = message.find(path) != std::string::npos ? message : path + ": " + message;
            const std::vector<std::string> expected = message.empty() ? std::vector<std::string>()
                                                                      : std::vector<std::string>{ line };
            EXPECT_EQ(items(record, c.ok ? "warnings" : "errors"), expected);
            EXPECT_TRUE(items(record, c.ok ? "errors" : "warnings").empty());
            if (!message.empty())
            {
                EXPECT_NE(run->err.find("zarnsign: " + line + "\n"), std::string::npos) << run->err;
            }
        }
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ZString path = in(c.name).c_str();
        if (c.ok)
        {
            EXPECT_NE(readFile(path), c.content);
            EXPECT_TRUE(platform::fileExists(path.withExtension(".zove")));
        }
        else
        {
            EXPECT_EQ(readFile(path), c.content);
            EXPECT_FALSE(platform::fileExists(path.withExtension(".zove")));
        }
    }
    ZStringList texts;
    ZStringList names;
    texts.add(rsaTestKey(0).privateKeyText);
    names.add("demokey");
    IniFile gap(in("gap.zovp").c_str());
    ASSERT_TRUE(gap.load());
    EXPECT_EQ(checkSignatures(gap, texts, names).verdict, SignatureVerdict::valid);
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
    // Each error names its file once and says why as the system does.
    const std::string whyReadOnly = " (Read-only file system)";
    for (const std::string& expected :
         { "Error: the file may not be written: " + readOnly + whyReadOnly,
           std::string(in(open, "container.zovp").text()) + ": Error: the file may not be written: " + container
               + whyReadOnly,
           "Error: no temporary file can be made in the folder of: " + inside + whyReadOnly })
        EXPECT_NE(planned.err.find("zarnsign: " + expected + "\n"), std::string::npos) << expected << " in " << planned.err;

    const CliRun real = runCli(arguments);
    EXPECT_EQ(real.exitCode, 1) << real.err;
    EXPECT_EQ(okFiles(real), expectedOk) << real.out;
    for (const std::string& expected :
         { "Error: cannot save file: " + readOnly + whyReadOnly,
           std::string(in(open, "container.zovp").text()) + ": cannot write to file: container.zove" + whyReadOnly,
           "Error: cannot save file: " + inside + whyReadOnly })
        EXPECT_NE(real.err.find("zarnsign: " + expected + "\n"), std::string::npos) << expected << " in " << real.err;
    EXPECT_NE(readFile(in(open, "fine.zovp")), projectText(1));
}
#endif

} // namespace
} // namespace Zarn::test
