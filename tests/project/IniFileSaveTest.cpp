/*
 * Checks how IniFile writes a document to a stream and saves it to disk. Saving goes through a
 * temporary file that is then renamed over the target, so most tests look at what is left in the
 * folder as well as at the result: the target is either replaced whole or untouched, and no
 * temporary file stays behind. Failures are provoked by a stream that refuses writes, a read-only
 * folder, a folder in the target's place and a limit on file size. The helper classes that change
 * process state undo it in their destructors.
 */
#include "IniTestSupport.h"

#include "base/platform/Platform.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

using Zarn::ZString;
using Zarn::test::TempFolder;

namespace
{

// Accepts `failAt` write calls, fails the next one and every one after it.
class FailingOutputStream : public Zarn::ZOutputStream
{
public:
    explicit FailingOutputStream(int failAt) : failAt(failAt) {}
    // The counter also moves on a refused call, so after the first failure it stands at failAt + 1
    // and goes higher only if the writer carries on.
    bool write(const void*, int) override { return calls++ < failAt; }
    int calls = 0;

private:
    int failAt;
};

// Lists files and folders directly inside the folder, without descending. Sorting is needed
// because the order of a directory listing is not fixed.
std::vector<std::string> folderEntries(const ZString& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File(folder.text()), false, "*",
                                                           juce::File::findFilesAndDirectories))
        names.push_back(entry.getFile().getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

IniFile sampleDocument(const ZString& path)
{
    IniFile document(path);
    document.setValue("Current", "Key", "Studio");
    document.setBool("Current", "Encrypt", true);
    document.setValue("Window", "Bounds", "10 20 380 300");
    return document;
}

// Sections without content are left out, whether they held only blank lines or lost their last
// key. The blank line inside S is dropped while the blanks around "a = 1" stay, and Only is
// written before S although it was read after it.
TEST(IniFileWriting, WritesSectionsWithContentEachFollowedByABlankLine)
{
    IniFile document(ZString::empty);
    ASSERT_TRUE(initest::loadStream(document, "[Blank]\n   \n\t\n[S]\n  a = 1 \n \n[Only]\n;x\nk=v\n"));
    document.setValue("Emptied", "gone", "1");
    document.removeKey("Emptied", "gone");
    EXPECT_EQ(initest::writtenText(document), "[Only]\nk=v\n\n[S]\n  a = 1 \n\n");
}

TEST(IniFileWriting, EveryFailedWriteFailsTheWhole)
{
    const IniFile document = sampleDocument(ZString::empty);
    // The first run uses a limit far out of reach to learn how many writes the document takes; the
    // loop then fails at each of these positions in turn.
    FailingOutputStream counting(1 << 30);
    ASSERT_TRUE(document.writeTo(counting));
    ASSERT_GT(counting.calls, 0);
    for (int failAt = 0; failAt < counting.calls; ++failAt)
    {
        FailingOutputStream failing(failAt);
        EXPECT_FALSE(document.writeTo(failing)) << "write " << failAt << " failed";
        EXPECT_EQ(failing.calls, failAt + 1) << "writing goes on after a failure";
    }
}

// Neither a nor a/b exists at first, so the first save has to create both levels. The second save
// meets an existing file and must replace it.
TEST(IniFileSaving, CreatesFoldersAndReplacesTheFileWithoutLeftovers)
{
    TempFolder root;
    const ZString folder = root.file("a");
    ZString nested = folder;
    nested.append(Zarn::kPathSeparator);
    nested.append("b", Zarn::kNoMaxLength);
    const ZString path = nested + ZString(ZString::format("%csettings.zovs", Zarn::kPathSeparator));

    IniFile first = sampleDocument(path);
    ASSERT_TRUE(first.save());
    EXPECT_EQ(Zarn::test::readFile(path), initest::writtenText(first));

    IniFile loaded(path);
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(initest::dump(loaded), initest::dump(first));

    loaded.setValue("Window", "Bounds", "0 0 1 1");
    ASSERT_TRUE(loaded.save());
    EXPECT_EQ(Zarn::test::readFile(path), "[Current]\nKey=Studio\nEncrypt=1\n\n[Window]\nBounds=0 0 1 1\n\n");
    // The target alone may remain after two saves; a forgotten temporary file would show up here.
    EXPECT_EQ(folderEntries(nested), std::vector<std::string> { "settings.zovs" });
}

#ifndef _WIN32

// The mask drops the file type and keeps permission and special bits. The zeroed struct makes a
// failed stat give 0, which matches none of the expected modes.
mode_t modeOf(const ZString& path)
{
    struct stat info {};
    ::stat(path.text(), &info);
    return info.st_mode & 07777;
}

// The rename puts a new file in place of the old one, so the old mode has to be carried over. 0600
// is used because it is narrower than what a new file gets under a common umask.
TEST(IniFileSaving, KeepsThePermissionsOfTheReplacedFile)
{
    TempFolder folder;
    const ZString path = folder.file("private.zovs");
    ASSERT_TRUE(Zarn::test::writeFile(path, "[Old]\nk=v\n"));
    ::chmod(path.text(), 0600);
    ASSERT_TRUE(sampleDocument(path).save());
    EXPECT_EQ(modeOf(path), 0600u);
}

// Permission bits bind root too while it runs without its override capabilities.
class ScopedNoPermissionOverride
{
public:
    ScopedNoPermissionOverride()
    {
#ifdef __linux__
        if (::geteuid() != 0 || ::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        // Only the effective set is reduced. The permitted set stays, which is what allows the
        // destructor to raise the capabilities again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        dropped = ::syscall(SYS_capset, &header, reduced) == 0;
#endif
    }
    ~ScopedNoPermissionOverride()
    {
#ifdef __linux__
        // Without a successful drop there is nothing to undo, and saved may still be all zeros,
        // which would take away capabilities instead of restoring them.
        if (dropped)
            ::syscall(SYS_capset, &header, saved);
#endif
    }

private:
#ifdef __linux__
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
#endif
    bool dropped = false;
};

TEST(IniFileSaving, ReadOnlyFolderFailsQuietlyAndKeepsTheOriginal)
{
    TempFolder root;
    const ZString folder = root.file("locked");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    const ZString path = folder + ZString(ZString::format("%cproject.zovp", Zarn::kPathSeparator));
    const std::string original = "[Old]\nk=v\n";
    ASSERT_TRUE(Zarn::test::writeFile(path, original));
    ::chmod(folder.text(), 0555);
    // Starting from true means the expectation below fails unless save really ran and returned
    // false.
    bool saved = true;
    std::string messages;
    {
        ScopedNoPermissionOverride asOrdinaryUser;
        // The probe finds out whether the read-only mode binds this user at all. If the file can
        // be created, the mode is put back before the skip, because GTEST_SKIP returns from the
        // test.
        if (FILE* probe = Zarn::platform::createFileExclusive(folder + ZString("/probe")))
        {
            std::fclose(probe);
            ::chmod(folder.text(), 0755);
            GTEST_SKIP() << "this user can write into read-only folders";
        }
        messages = Zarn::test::captureStandardError([&] { saved = sampleDocument(path).save(); });
    }
    ::chmod(folder.text(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_EQ(messages, ""); // not being able to make the temporary file is not reported
    EXPECT_EQ(Zarn::test::readFile(path), original);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string> { "project.zovp" });
}

// A file cannot be renamed onto a folder, so here the temporary file is written in full and only
// the last step fails. The folder must survive and the temporary file must be removed.
TEST(IniFileSaving, FailedRenameIsReportedAndLeavesNoTemporaryFile)
{
    TempFolder root;
    const ZString path = root.file("taken.zovs"); // a folder holds the name
    ASSERT_TRUE(Zarn::platform::createFolder(path));
    bool saved = true;
    const std::string messages = Zarn::test::captureStandardError([&] { saved = sampleDocument(path).save(); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(Zarn::test::withoutDebugPrefixes(messages),
              std::string("ERROR: inifile: could not rename temp file to: ") + path.text() + "\n");
    EXPECT_TRUE(Zarn::platform::folderExists(path));
    EXPECT_EQ(folderEntries(root.path()), std::vector<std::string> { "taken.zovs" });
}

// Limits the size of files this process may write; a write beyond it fails instead of killing
// the process.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        // The signal has to be ignored before the limit drops, since its default action ends the
        // process; with it ignored, the write returns an error.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // Only the soft limit is lowered. An ordinary process may raise it again up to the
        // unchanged hard limit, which the destructor relies on.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};

TEST(IniFileSaving, FailedWriteIsReportedAndKeepsTheOriginal)
{
    TempFolder folder;
    const ZString path = folder.file("song.zovp");
    const std::string original = "[Old]\nk=v\n";
    ASSERT_TRUE(Zarn::test::writeFile(path, original));

    IniFile large(path);
    // At least 43 bytes a line makes 2000 lines more than 80,000 bytes, far beyond the limit of
    // 4096 set below.
    for (int i = 0; i < 2000; ++i)
        large.setValue("Lines", ZString::format("Key%d", i), "a value long enough to pass the limit");
    bool saved = true;
    std::string messages;
    {
        // The limit holds for the whole process, so the block ends it before the checks read files
        // and report results.
        ScopedFileSizeLimit limit(4096);
        messages = Zarn::test::captureStandardError([&] { saved = large.save(); });
    }
    EXPECT_FALSE(saved);
    const std::string message = Zarn::test::withoutDebugPrefixes(messages);
    // The temporary file ends in ".zarntmp", so no drop or listing takes it for a project.
    const std::string expectedStart =
        std::string("ERROR: inifile: cannot write to temp file: ") + folder.path().text() + "/song.zovp_tmp";
    // The name ends in six random characters and ".zarntmp", so the length is checked first; the
    // substr calls below then cut at known places.
    ASSERT_EQ(message.size(), expectedStart.size() + 6 + std::string(".zarntmp\n").size()) << message;
    EXPECT_EQ(message.substr(0, expectedStart.size()), expectedStart);
    const std::string randomPart = message.substr(expectedStart.size(), 6);
    EXPECT_EQ(randomPart.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos) << message;
    EXPECT_EQ(message.substr(expectedStart.size() + 6), ".zarntmp\n");
    // The original was not opened for writing, so it still holds its old text after the temporary
    // file failed.
    EXPECT_EQ(Zarn::test::readFile(path), original);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string> { "song.zovp" });
}

#endif // _WIN32

} // namespace
