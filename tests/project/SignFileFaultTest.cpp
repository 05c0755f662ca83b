#include "project/ProjectSigner.h"
#include "project/ProjectVerifier.h"
#include "tests/TestSupport.h"
#include "tests/project/SigningTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Renames still to refuse; every other rename of this test program goes through unchanged.
std::atomic<int> renamesToRefuse{0};
} // namespace

// The test program's own rename comes before the C library's, so a failing rename can be staged.
extern "C" int rename(const char* from, const char* to) noexcept
{
    if (renamesToRefuse.load() > 0)
    {
        --renamesToRefuse;
        errno = EACCES;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
#endif

namespace Zarn::test
{
namespace
{

#ifndef _WIN32
constexpr uid_t kNobody = 65534;

// A project of about 2 MB.
std::string largeProject()
{
    std::string text = "[Data]\n";
    for (int i = 0; i < 40000; ++i)
        text += "entry" + std::to_string(i) + "=some value to fill the file with " + std::to_string(i * 31) + "\n";
    return text;
}
#endif

// 0: signFile did what was expected (success without errors, or failure with the save message
// and the system's reason).
// A success may come with notes: a user who is not in the project's group cannot give it back.
int signAndCheck(const ZString& path, bool expectSuccess)
{
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
    const bool signedOk = signer.signFile(path);
    if (expectSuccess)
        return signedOk && std::count(sink.codes.begin(), sink.codes.end(), kMessageError) == 0 ? 0 : 1;
    if (signedOk || !saysWhy(sink.messages, std::string("Error: cannot save file: ") + path.text()))
    {
        for (const std::string& message : sink.messages)
            std::fprintf(stderr, "message: %s\n", message.c_str());
        return 2;
    }
    return 0;
}

bool verifies(const ZString& path)
{
    ZStringList texts, names;
    texts.add(rsaTestKey(0).publicKeyText);
    names.add("Main");
    ProjectVerifier verifier(texts, names, nullptr);
    return verifier.verifyFile(path);
}

#ifdef _WIN32
TEST(SignFileFaults, AReadOnlyProjectIsRefusedAndUntouched)
{
    TempFolder folder;
    const ZString path = folder.file("p.zovp");
    const std::string project = "[A]\ny=2\n";
    ASSERT_TRUE(writeFile(path, project));
    ASSERT_EQ(chmod(path.text(), _S_IREAD), 0);
    if (FILE* file = std::fopen(path.text(), "r+b"))
    {
        std::fclose(file);
        chmod(path.text(), _S_IREAD | _S_IWRITE);
        GTEST_SKIP() << "this user can write to read-only files";
    }
    EXPECT_EQ(signAndCheck(path, false), 0);
    chmod(path.text(), _S_IREAD | _S_IWRITE);
    EXPECT_EQ(readFile(path), project);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"p.zovp"});

    // Writable again, the same file signs.
    EXPECT_EQ(signAndCheck(path, true), 0);
    EXPECT_TRUE(verifies(path));
}
#else
TEST(SignFileFaults, AFailedWriteLeavesTheProjectUntouched)
{
    rsaTestKey(0); // made once here, not in every child
    const std::string small = "; note\n[B]\nx=1\n[A]\ny=2\n";
    const std::string large = largeProject();
    struct Case
    {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        rlim_t fileSizeLimit; // 0: none
        const std::string& project;
        bool expectSuccess;
    };
    const Case cases[] = {
        {"writable file and folder", 0777, 0666, 0, small, true},
        {"read-only file", 0777, 0444, 0, small, false},
        {"read-only folder", 0555, 0666, 0, small, false},
        {"file-size limit hit while writing", 0777, 0666, 256 * 1024, large, false},
        {"file-size limit above the signed size", 0777, 0666, 8 * 1024 * 1024, large, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(writeFile(path, c.project));
        ASSERT_EQ(chmod(path.text(), c.fileMode), 0);
        ASSERT_EQ(chmod(folder.path().text(), c.folderMode), 0);

        // Root ignores permission bits: the child drops to an unprivileged user first.
        const int status = runInChild(geteuid() == 0 ? long(kNobody) : -1, [&] {
            if (c.fileSizeLimit != 0)
            {
                // Writes beyond the limit fail with EFBIG instead of killing the process.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit = {c.fileSizeLimit, c.fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 91;
            }
            return signAndCheck(path, c.expectSuccess);
        });
        chmod(folder.path().text(), 0755);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"p.zovp"});
        if (c.expectSuccess)
        {
            EXPECT_TRUE(verifies(path));
            struct stat info;
            ASSERT_EQ(stat(path.text(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.fileMode);
        }
        else
        {
            EXPECT_TRUE(readFile(path) == c.project) << "the project changed";
        }
    }
}

TEST(SignFileFaults, AFailedRenameLeavesTheProjectUntouched)
{
    TempFolder folder;
    const ZString path = folder.file("p.zovp");
    const std::string project = "[A]\ny=2\n";
    ASSERT_TRUE(writeFile(path, project));

    // The replace tries again for a while (a scanner may hold the file); every try fails here.
    constexpr int kRefusals = 1000;
    renamesToRefuse = kRefusals;
    EXPECT_EQ(signAndCheck(path, false), 0);
    EXPECT_LT(renamesToRefuse.load(), kRefusals);
    renamesToRefuse = 0;
    EXPECT_EQ(readFile(path), project);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"p.zovp"});

    // The same file signs once renaming works again.
    EXPECT_EQ(signAndCheck(path, true), 0);
    EXPECT_TRUE(verifies(path));
}
#endif

} // namespace
} // namespace Zarn::test
