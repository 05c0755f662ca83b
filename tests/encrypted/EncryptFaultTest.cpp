// encryptToFile under failure: unusable keys, missing folders, a file-size limit hit while
// writing, a failing rename. Every failure is reported once, returns false and leaves no file
// behind, and an earlier ".zove" stays byte for byte as it was.

#include "base/platform/Platform.h"
#include "encrypted/ProjectEncryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"
#include "tests/TestSupport.h"
#include "tests/encrypted/ContainerTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace
{
// Off by default, so that fixtures can write their earlier file through the same rename.
std::atomic<bool> renameFails{false};
}

// Fault injection: the test program's own rename, which the file layer calls; it fails while
// renameFails is set and otherwise does what the C library's does.
extern "C" int rename(const char* from, const char* to) noexcept
{
    if (renameFails)
    {
        // The reported message ends with the text for this error number, so it has to be set as a
        // real failure would set it.
        errno = EIO;
        return -1;
    }
    // With AT_FDCWD on both sides this equals a plain rename. Calling rename here would call this
    // function again without end.
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
#endif

namespace Zarn::test
{
namespace
{

const char* const kCannotWrite = "cannot write to file: p.zove";

// Lists hidden files too, so a temporary file left behind would show up. Sorted because the order
// in which a folder is listed is not fixed.
std::vector<std::string> folderEntries(const ZString& folder)
{
    std::vector<std::string> names;
    for (const juce::File& child :
         juce::File(juce::String::fromUTF8(folder.text())).findChildFiles(juce::File::findFilesAndDirectories, false))
        names.emplace_back(child.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// A project of about size bytes with an earlier encrypted copy beside it.
struct EncryptFixture
{
    // Must stay the first member: the two paths below are initialised from it.
    TempFolder folder;
    ZString project = folder.file("p.zovp");
    ZString output = folder.file("p.zove");
    std::unique_ptr<IniFile> document;
    // Stays empty if the setup fails, so tests assert that it is not before relying on it.
    std::string earlier;

    explicit EncryptFixture(size_t size = 100)
    {
        std::string text = "[A]\n";
        // Each line adds about 67 bytes. For the default size of 100 the text grows from 4 to 71
        // to 138 bytes, so it ends slightly above the size asked for.
        for (int n = 0; text.size() < size; ++n)
            text += "line" + std::to_string(n) + "=" + std::string(60, 'v') + "\n";
        document = loadDocument(project, text);
        RecordingSink sink;
        ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
        // Encrypted from different content, so the earlier file cannot equal what a test writes
        // over it.
        auto old = loadDocument(folder.file("old.zovp"), "[Old]\nx=1\n");
        if (old != nullptr && encryptToFile(signer, *old, output))
            earlier = readFile(output);
        // Leaves exactly p.zove and p.zovp, the two entries the tests expect to find afterwards.
        platform::deleteFile(folder.file("old.zovp"));
    }
};

TEST(EncryptFault, UnusablePrivateKeyWritesNothing)
{
    const std::string damaged844(844, 'A'); // the right length, but no key inside
    // Covers no text, wrong lengths, lengths one off on either side, a damaged modulus and a
    // working key with one character too many. They all end in the same message.
    for (const std::string& keyText : {std::string(), std::string(812, 'A'), std::string(843, 'A'),
                                       std::string(845, 'A'), damaged844, damagedModulusKeyText(rsaTestKey(0)),
                                       std::string(rsaTestKey(0).privateKeyText.text()) + "A"})
    {
        TempFolder folder;
        auto document = loadDocument(folder.file("p.zovp"), "[A]\nx=1\n");
        RecordingSink sink;
        ProjectSigner signer(&sink, keyText.c_str(), "Main", "Studio");
        EXPECT_FALSE(encryptToFile(signer, *document, folder.file("p.zove"))) << keyText.size();
        EXPECT_EQ(sink.messages, std::vector<std::string>{"invalid private key for encrypting project file."});
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"p.zovp"});
    }
}

TEST(EncryptFault, MissingFolderIsReportedWithTheFileNameOnly)
{
    TempFolder folder;
    auto document = loadDocument(folder.file("p.zovp"), "[A]\nx=1\n");
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
    // The parent folder does not exist, so no file can be created at this path.
    const ZString output = folder.file("missing") + ZString(std::string(1, kPathSeparator).c_str()) + "p.zove";
    EXPECT_FALSE(encryptToFile(signer, *document, output));
    EXPECT_TRUE(saysWhy(sink.messages, kCannotWrite)) << ::testing::PrintToString(sink.messages);
    // The missing folder must not be created on the way either.
    EXPECT_FALSE(platform::folderExists(folder.file("missing")));
}

#ifndef _WIN32

TEST(EncryptFault, SuccessReplacesAnEarlierFileKeepingItsPermissions)
{
    EncryptFixture fixture;
    ASSERT_FALSE(fixture.earlier.empty());
    // Not the 0644 that a new file usually gets, so finding it again shows that the mode was
    // carried over.
    ASSERT_EQ(chmod(fixture.output.text(), 0640), 0);
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
    ASSERT_TRUE(encryptToFile(signer, *fixture.document, fixture.output));
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_NE(readFile(fixture.output), fixture.earlier);
    struct stat info;
    ASSERT_EQ(stat(fixture.output.text(), &info), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(fixture.folder.path()), (std::vector<std::string>{"p.zove", "p.zovp"}));
}

// The limit is set in a child process, so the test program itself keeps writing normally.
TEST(EncryptFault, FileSizeLimitHitWhileWriting)
{
    // 1 MiB of text, so that even the largest limit of 1000000 bytes is reached before the payload
    // ends.
    EncryptFixture fixture(1 << 20);
    ASSERT_FALSE(fixture.earlier.empty());
    // 0: the header; 100: inside the wrapped key; the others inside the payload.
    for (rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(4096), rlim_t(300000), rlim_t(1000000)})
    {
        // Otherwise the child would inherit pending output and might print it a second time.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            signal(SIGXFSZ, SIG_IGN); // writes past the limit fail with EFBIG instead
            const rlimit fileSize = {limit, limit};
            // A status of its own, to tell a failed setup from a failed expectation, which gives
            // 1.
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                _exit(2);
            RecordingSink sink;
            ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
            const bool written = encryptToFile(signer, *fixture.document, fixture.output);
            const std::vector<std::string> tooLarge = {std::string(kCannotWrite) + " (File too large)"};
            // The exit status carries the verdict, since the sink exists only in the child's
            // memory. _exit also skips the destructors, so the child does not clean up objects the
            // parent still uses.
            _exit(!written && sink.messages == tooLarge ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // False if a signal ended the child, in which case there is no exit status to read.
        ASSERT_TRUE(WIFEXITED(status)) << "limit " << limit;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "limit " << limit;
        EXPECT_EQ(readFile(fixture.output), fixture.earlier) << "limit " << limit;
        EXPECT_EQ(folderEntries(fixture.folder.path()), (std::vector<std::string>{"p.zove", "p.zovp"}))
            << "limit " << limit;
    }
}

TEST(EncryptFault, FailingRenameKeepsTheEarlierFile)
{
    EncryptFixture fixture(20000);
    ASSERT_FALSE(fixture.earlier.empty());
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
    renameFails = true;
    const bool written = encryptToFile(signer, *fixture.document, fixture.output);
    // Reset before the first check, so that no outcome of this test can leave the failure switched
    // on for later ones.
    renameFails = false;
    EXPECT_FALSE(written);
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kCannotWrite) + " (Input/output error)"});
    EXPECT_EQ(readFile(fixture.output), fixture.earlier);
    EXPECT_EQ(folderEntries(fixture.folder.path()), (std::vector<std::string>{"p.zove", "p.zovp"}));
}

// Refused as opening the file for writing would refuse it. Permission bits do not bind root.
TEST(EncryptFault, ReadOnlyFileOrFolderIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind root";
    for (bool folderReadOnly : {false, true})
    {
        EncryptFixture fixture;
        ASSERT_FALSE(fixture.earlier.empty());
        // A file mode of 0444 would not stop a replacement by rename, which needs write permission
        // only on the folder. The two cases therefore test different refusals.
        const ZString target = folderReadOnly ? fixture.folder.path() : fixture.output;
        ASSERT_EQ(chmod(target.text(), folderReadOnly ? 0555 : 0444), 0);
        RecordingSink sink;
        ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
        EXPECT_FALSE(encryptToFile(signer, *fixture.document, fixture.output));
        // Restored at once, since entries cannot be removed from a folder without write
        // permission.
        chmod(target.text(), folderReadOnly ? 0755 : 0644);
        // No reason in brackets here, unlike after a failed write or rename.
        EXPECT_EQ(sink.messages, std::vector<std::string>{kCannotWrite});
        EXPECT_EQ(readFile(fixture.output), fixture.earlier);
        EXPECT_EQ(folderEntries(fixture.folder.path()), (std::vector<std::string>{"p.zove", "p.zovp"}));
    }
}

#endif

} // namespace
} // namespace Zarn::test
