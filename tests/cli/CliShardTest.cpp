// zarnsign's --shard, run as real processes at once on one folder: every file is signed by
// exactly one shard, the shards' files are all of them, and the result is what one process
// signs; a file's shard depends on its name alone, by FNV-1a 64.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"
#include "project/ProjectSigner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Zarn::test
{
namespace
{

constexpr int kProjects = 40;

// FNV-1a, 64 bits, written here from its definition to check the program's.
uint64_t fnv1a64(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

// Whole files by UTF-8 names on every system (the test support's streams take Windows' ANSI
// code page for a name).
void writeNamed(const ZString& path, const std::string& bytes)
{
    FILE* file = platform::openFile(path, "wb");
    ASSERT_NE(file, nullptr) << path.text();
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

std::string readNamed(const ZString& path)
{
    std::string bytes;
    if (FILE* file = platform::openFile(path, "rb"))
    {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

std::vector<std::string> writeProjects(const ZString& folder)
{
    platform::createFolder(folder);
    std::vector<std::string> names;
    for (int i = 0; i < kProjects; ++i)
    {
        names.push_back("p" + std::to_string(i) + (i % 5 == 0 ? " caf\xc3\xa9" : "") + ".zovp");
        writeNamed(folder.withTrailingBackslash() + names.back().c_str(), projectText(i));
    }
    return names;
}

std::string fileName(const std::string& path)
{
    return path.substr(path.find_last_of("/\\") + 1);
}

TEST(CliShard, ShardsAtOnceSignEveryFileOnceAsOneProcessDoes)
{
    CliHome home;
    const ZString key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const std::vector<std::string> sign = { "sign", "--json", "--encrypt", "--key", key.text(), "--signer", "Pat Doe" };
    const ZString single = home.files().file("single");
    const std::vector<std::string> names = writeProjects(single);
    std::vector<std::string> arguments = sign;
    arguments.push_back(single.text());
    ASSERT_EQ(runCli(arguments).exitCode, 0);

    // More shards than files too: most of those get none.
    for (const int count : { 1, 3, 8, kProjects + 5 })
    {
        SCOPED_TRACE("count " + std::to_string(count));
        const ZString folder = home.files().file(("shards" + std::to_string(count)).c_str());
        writeProjects(folder);
        std::vector<CliRun> runs(static_cast<size_t>(count));
        std::vector<std::thread> shards;
        for (int index = 0; index < count; ++index)
            shards.emplace_back([&, index] {
                std::vector<std::string> words = sign;
                words.insert(words.end(), { "--shard", std::to_string(index) + "/" + std::to_string(count), folder.text() });
                runs[size_t(index)] = runCli(words);
            });
        for (std::thread& shard : shards)
            shard.join();

        std::map<std::string, int> timesSigned;
        for (int index = 0; index < count; ++index)
        {
            const CliRun& run = runs[size_t(index)];
            EXPECT_EQ(run.exitCode, 0) << run.err;
            for (const ZVar& record : run.fileRecords())
            {
                const std::string name = fileName(member(record, "file"));
                EXPECT_EQ(member(record, "signed"), "1") << name;
                EXPECT_EQ(member(record, "shard"), std::to_string(index) + "/" + std::to_string(count));
                EXPECT_EQ(fnv1a64(name) % uint64_t(count), uint64_t(index)) << name;
                ++timesSigned[name];
            }
        }
        ASSERT_EQ(timesSigned.size(), names.size());
        for (const std::string& name : names)
        {
            SCOPED_TRACE(name);
            EXPECT_EQ(timesSigned[name], 1);
            const ZString mine = folder.withTrailingBackslash() + name.c_str();
            const ZString theirs = single.withTrailingBackslash() + name.c_str();
            EXPECT_EQ(readNamed(mine).rfind(kSignedFileHeader, 0), 0u);
            EXPECT_EQ(readNamed(mine), readNamed(theirs));
            EXPECT_EQ(decryptedSummary(mine.withExtension(".zove")), decryptedSummary(theirs.withExtension(".zove")));
        }
    }
}

// Named by a folder or by a list of full paths, by verify or by inspect: a file's shard is that of
// its name, so any machine, mount point or retry takes the same files.
TEST(CliShard, AFilesShardDependsOnItsNameAlone)
{
    CliHome home;
    const ZString key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("projects");
    const std::vector<std::string> names = writeProjects(folder);
    const ZString list = home.files().file("list.txt");
    std::string listText;
    for (const std::string& name : names)
        listText += std::string(folder.withTrailingBackslash().text()) + name + "\n";
    ASSERT_TRUE(writeFile(list, listText));

    for (int index = 0; index < 3; ++index)
    {
        const std::string shard = std::to_string(index) + "/3";
        const CliRun byFolder = runCli({ "verify", "--json", "--key", key.text(), "--shard", shard, folder.text() });
        const CliRun byList =
            runCli({ "inspect", "--json", "--key", key.text(), "--shard", shard, "--files-from", list.text() });
        std::vector<std::string> expected;
        for (const std::string& name : names)
            if (fnv1a64(name) % 3 == uint64_t(index))
                expected.push_back(std::string(folder.withTrailingBackslash().text()) + name);
        std::vector<std::string> folderFiles;
        std::vector<std::string> listFiles;
        for (const ZVar& record : byFolder.fileRecords())
            folderFiles.push_back(member(record, "file"));
        for (const ZVar& record : byList.fileRecords())
            listFiles.push_back(member(record, "file"));
        for (std::vector<std::string>* files : { &folderFiles, &listFiles, &expected })
            std::sort(files->begin(), files->end());
        EXPECT_FALSE(expected.empty()) << shard;
        EXPECT_EQ(folderFiles, expected) << shard;
        EXPECT_EQ(listFiles, expected) << shard;
    }
}

// An operand whose share no shard can know fails every shard: a folder that is not there (not
// mounted), cannot be read or holds no file, and any path that names nothing. A missing file named
// as one of ours is a file like the others: it fails in its own shard alone.
TEST(CliShard, WhatNoShardCanSplitFailsInEveryShard)
{
    CliHome home;
    // Everything but the locked folder is open to the user the unreadable case runs as.
    const ZString area = home.files().file("area");
    ASSERT_TRUE(platform::createFolder(area));
    const auto in = [&](const char* name) { return area.withTrailingBackslash() + name; };
    const ZString key = writeTestKeyFile(in("k.zovk"), 0, "demokey");
    const ZString projects = in("projects");
    writeProjects(projects);
    ASSERT_EQ(runCli({ "sign", "--key", key.text(), "--signer", "Pat Doe", projects.text() }).exitCode, 0);
    const ZString empty = in("empty");
    const ZString locked = in("locked");
    for (const ZString& folder : { empty, locked })
        ASSERT_TRUE(platform::createFolder(folder));
    writeNamed(locked.withTrailingBackslash() + "p.zovp", projectText(0));
    std::vector<std::string> asAnotherUser;
#ifndef _WIN32
    ::chmod(area.text(), 0777);
    ::chmod(key.text(), 0644);
    // Root reads any folder: its case runs as the unprivileged "nobody" on a folder only root may
    // open; anyone else cannot open a folder without permissions, not even their own.
    const bool root = ::geteuid() == 0;
    if (root)
        asAnotherUser = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    ::chmod(locked.text(), root ? 0700 : 0);
#endif

    struct Case
    {
        const char* command;
        ZString operand;
        bool everyShard;
        const char* message;
        bool lockedOut;
    };
    const Case cases[] = {
        { "sign", in("unmounted"), true, ": project file or dir does not exist", false },
        { "verify", in("unmounted"), true, ": file or folder does not exist", false },
        { "verify", empty, true, ": no project or encrypted project files in folder", false },
        { "verify", in("gone.zovp"), false, ": file or folder does not exist", false },
        { "inspect", in("gone.ZOVE"), false, ": file or folder does not exist", false },
#ifndef _WIN32
        { "verify", locked, true, ": cannot read folder", true },
#endif
    };
    constexpr int kShards = 4;
    for (const Case& c : cases)
        for (int index = 0; index < kShards; ++index)
        {
            const std::string shard = std::to_string(index) + "/" + std::to_string(kShards);
            SCOPED_TRACE(std::string(c.command) + " " + c.operand.text() + " " + shard);
            std::vector<std::string> words = { c.command, "--key", key.text(), "--shard", shard, projects.text(),
                                               c.operand.text() };
            if (std::string(c.command) == "sign")
                words.insert(words.begin() + 1, { "--dry-run", "--signer", "Pat Doe" });
            const CliRun run = runCli(words, c.lockedOut ? asAnotherUser : std::vector<std::string>());
            const bool fails = c.everyShard || fnv1a64(fileName(c.operand.text())) % kShards == uint64_t(index);
            EXPECT_EQ(run.exitCode, fails ? 1 : 0) << run.err;
            EXPECT_EQ(run.err.find(std::string(c.operand.text()) + c.message) != std::string::npos, fails) << run.err;
            // The shard's share of the folder was still worked on.
            EXPECT_FALSE(run.out.empty());
        }
#ifndef _WIN32
    ::chmod(locked.text(), 0700); // so that the fixture can remove it
#endif
}

TEST(CliShard, AMalformedShardIsAUsageError)
{
    CliHome home;
    const ZString project = home.files().file("p.zovp");
    writeFile(project, projectText(0));
    for (const char* shard : { "", "1", "2/2", "3/2", "0/0", "-1/2", "1/-2", "a/2", "0/2x", " 0/2", "0/99999999999999999999" })
    {
        const CliRun run = runCli({ "verify", "--shard", shard, project.text() });
        EXPECT_EQ(run.exitCode, 2) << "'" << shard << "': " << run.err;
        EXPECT_NE(run.err.find("--shard needs INDEX/COUNT"), std::string::npos) << run.err;
    }
    const CliRun twice = runCli({ "verify", "--shard", "0/2", "--shard", "1/2", project.text() });
    EXPECT_EQ(twice.exitCode, 2);
}

} // namespace
} // namespace Zarn::test
