#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace Zarn
{
namespace
{

// Names of the files in folder (not sorted).
std::vector<std::string> filesIn(const ZString& folder)
{
    std::vector<std::string> names;
    platform::listFolderFiles(folder, [](const ZString& name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name.text());
    }, &names);
    return names;
}

ReplaceWriter writing(const std::string& text)
{
    return [text](FILE* file) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); };
}

TEST(FileReplace, ReplacesOnlyWhenTheContentReadsBackAndPassesTheCheck)
{
    struct Case
    {
        const char* name;
        bool writeOk;
        bool checkOk;
        ReplaceResult expected;
    };
    const Case cases[] = {
        { "all well", true, true, ReplaceResult::kReplaced },
        { "write fails", false, true, ReplaceResult::kWriteFailed },
        { "check fails", true, false, ReplaceResult::kCheckFailed },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(test::writeFile(path, "old text\n"));
        std::string seen;
        const ReplaceWriter write = [&](FILE* file) { return writing("new text\n")(file) && c.writeOk; };
        const ReplaceCheck check = [&](const ZString& tempPath) {
            seen = test::readFile(tempPath);
            return c.checkOk;
        };
        EXPECT_EQ(replaceFileChecked(path, write, check), c.expected);
        if (c.writeOk)
        {
            EXPECT_EQ(seen, "new text\n"); // the check reads the finished file
        }
        EXPECT_EQ(test::readFile(path), c.expected == ReplaceResult::kReplaced ? "new text\n" : "old text\n");
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"p.zovp"}); // no temporary file left
    }
}

TEST(FileReplace, TemporaryFilesAreNeverTakenForProgramFiles)
{
    test::TempFolder folder;
    for (const char* name : { "p.zovp", "p.zove", "k.zovk", "s.zovs" })
    {
        ZString tempPath;
        replaceFileChecked(folder.file(name), writing("x"), [&](const ZString& temp) {
            tempPath = temp;
            return false;
        });
        ASSERT_FALSE(tempPath.isEmpty());
        EXPECT_EQ(tempPath.slice(tempPath.length() - 8), ZString(kReplaceTempSuffix)) << tempPath.text();
        for (const char* extension : { ".zovp", ".zove", ".zovk", ".zovs" })
            EXPECT_FALSE(tempPath.getExtension().equalsIgnoreCase(extension)) << tempPath.text();
        EXPECT_TRUE(isReplaceTempName(tempPath.getFileName()));
    }
}

TEST(FileReplace, SpecialFilesAreNotReplaced)
{
    test::TempFolder folder;
    // A folder in the target's place.
    ASSERT_TRUE(platform::createFolder(folder.file("d.zovp")));
    EXPECT_EQ(replaceFileChecked(folder.file("d.zovp"), writing("x"), nullptr), ReplaceResult::kNotReplaceable);
#ifndef _WIN32
    ASSERT_EQ(mkfifo(folder.file("f.zovp").text(), 0666), 0);
    EXPECT_EQ(replaceFileChecked(folder.file("f.zovp"), writing("x"), nullptr), ReplaceResult::kNotReplaceable);
    struct stat info;
    ASSERT_EQ(lstat(folder.file("f.zovp").text(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
#endif
}

#ifndef _WIN32
mode_t modeOf(const ZString& path)
{
    struct stat info;
    return lstat(path.text(), &info) == 0 ? info.st_mode : 0;
}

TEST(FileReplace, TheTemporaryFileIsPrivateUntilItTakesTheFinalMode)
{
    struct Case
    {
        const char* name;
        bool exists;
        mode_t mode; // of the existing target
    };
    const Case cases[] = {
        { "group-readable target", true, 0640 },
        { "world-readable target", true, 0644 },
        { "private target", true, 0600 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(test::writeFile(path, "old\n"));
        ASSERT_EQ(chmod(path.text(), c.mode), 0);
        mode_t whileWriting = 0;
        mode_t whenChecked = 0;
        const ReplaceWriter write = [&](FILE* file) {
            struct stat info;
            whileWriting = fstat(fileno(file), &info) == 0 ? info.st_mode & 07777 : 07777;
            return writing("new\n")(file);
        };
        const ReplaceCheck check = [&](const ZString& tempPath) {
            whenChecked = modeOf(tempPath) & 07777;
            return true;
        };
        ASSERT_EQ(replaceFileChecked(path, write, check), ReplaceResult::kReplaced);
        EXPECT_EQ(whileWriting, 0600u);
        EXPECT_EQ(whenChecked, c.mode);
        EXPECT_EQ(modeOf(path) & 07777, c.mode);
    }
}

TEST(FileReplace, ALinkKeepsPointingAtItsReplacedTarget)
{
    test::TempFolder folder;
    ASSERT_TRUE(platform::createFolder(folder.file("real")));
    const ZString target = folder.file("real/p.zovp");
    const ZString link = folder.file("p.zovp");
    ASSERT_TRUE(test::writeFile(target, "old\n"));
    ASSERT_EQ(symlink(target.text(), link.text()), 0);

    ASSERT_EQ(replaceFileChecked(link, writing("new\n"), nullptr), ReplaceResult::kReplaced);
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(test::readFile(target), "new\n");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"p.zovp"});
    EXPECT_EQ(filesIn(folder.file("real")), std::vector<std::string>{"p.zovp"});
}

TEST(FileReplace, StaleTemporaryFilesOfACrashAreRemoved)
{
    test::TempFolder folder;
    const ZString stale = folder.file("a.zovp_tmpAbCdEf.zarntmp");
    const ZString fresh = folder.file("b.zovp_tmpGhIjKl.zarntmp");
    const ZString foreign = folder.file("c.tmp");
    for (const ZString& path : { stale, fresh, foreign })
        ASSERT_TRUE(test::writeFile(path, "left over"));
    const timeval longAgo[2] = { { time(nullptr) - 2 * kStaleTempAgeSeconds, 0 },
                                 { time(nullptr) - 2 * kStaleTempAgeSeconds, 0 } };
    ASSERT_EQ(utimes(stale.text(), longAgo), 0);
    ASSERT_EQ(utimes(foreign.text(), longAgo), 0);

    ASSERT_EQ(replaceFileChecked(folder.file("p.zovp"), writing("new\n"), nullptr), ReplaceResult::kReplaced);
    EXPECT_FALSE(platform::fileExists(stale));
    EXPECT_TRUE(platform::fileExists(fresh)); // perhaps another copy of the program writing now
    EXPECT_TRUE(platform::fileExists(foreign));
}
#endif

} // namespace
} // namespace Zarn
