// Nothing is lost when the disk fills up or refuses writes, tested on real mounts: a small tmpfs
// that runs full during a batch, and a read-only one. Mounting needs root (the tests run as
// root); on Windows there is no such mount, and these tests are not built there.

#ifndef _WIN32

#include "AppTestSupport.h"

#include "../project/SigningTestSupport.h"
#include "base/FileReplace.h"
#include "base/platform/Platform.h"
#include "encrypted/ProjectDecryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"
#include "project/ProjectVerifier.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace Zarn::test;
using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// A tmpfs of the given size mounted on a fresh folder for the test's lifetime.
class SmallDisk
{
public:
    explicit SmallDisk(const ZString& mountPoint, const char* size) : path(mountPoint)
    {
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted = Zarn::platform::createFolder(path) &&
                  mount("tmpfs", path.text(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(path.text(), MNT_DETACH);
    }
    bool makeReadOnly()
    {
        return mount(nullptr, path.text(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    const ZString path;
    bool mounted = false;
};

std::string projectText(int n)
{
    std::string text = "[Project]\nName=p" + std::to_string(n) + "\n";
    for (int i = 0; i < 70; ++i)
        text += "Line" + std::to_string(i) + "=text of project " + std::to_string(n) + "\n";
    return text;
}

ZString inFolder(const ZString& folder, const std::string& name)
{
    return folder.withTrailingBackslash() + name.c_str();
}

std::vector<std::string> names(const ZString& folder)
{
    std::vector<std::string> found;
    Zarn::platform::listFolderFiles(folder, [](const ZString& name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name.text());
    }, &found);
    return found;
}

ZStringList projectLines(const ZString& path)
{
    IniFile document(path);
    ZStringList lines;
    if (document.load())
        document.getAllLines(lines, ZString::empty);
    return lines;
}

#define SKIP_UNLESS_MOUNTED(disk)                                                                                  \
    if (!(disk).mounted)                                                                                           \
    GTEST_SKIP() << "cannot mount a tmpfs here (the tests need root)"

TEST(NothingLost, ADiskRunningFullLosesNoProjectAndLeavesNoPartialFile)
{
    SigningPanelFixture fixture;
    SmallDisk disk(fixture.files().file("disk"), "96k");
    SKIP_UNLESS_MOUNTED(disk);

    // 20 projects of one page each take 20 of the 24 pages; signing needs a page for its
    // temporary copy and each container keeps one, so space runs out within the batch.
    constexpr int kProjects = 20;
    for (int n = 0; n < kProjects; ++n)
        ASSERT_TRUE(writeFile(inFolder(disk.path, "p" + std::to_string(n) + ".zovp"), projectText(n)));
    fixture.drop({ disk.path });
    ASSERT_TRUE(fixture.panel().runJobHere());

    const std::vector<std::string> log = fixture.logLines();
    ZStringList keyTexts, keyNames;
    keyTexts.add(rsaTestKey(0).privateKeyText);
    keyNames.add("demokey");
    int signedCount = 0, untouched = 0, containerCount = 0, errors = 0;
    for (const std::string& line : log)
        errors += line.rfind("ERROR: ", 0) == 0 ? 1 : 0;
    for (int n = 0; n < kProjects; ++n)
    {
        const std::string name = "p" + std::to_string(n);
        SCOPED_TRACE(name);
        const ZString project = inFolder(disk.path, name + ".zovp");
        // The job went on to every file.
        EXPECT_EQ(countLines(log, "- " + name + ".zovp"), 1);
        ProjectVerifier verifier(keyTexts, keyNames, nullptr);
        if (readFile(project) == projectText(n))
            ++untouched;
        else if (verifier.verifyFile(project))
            ++signedCount;
        else
            ADD_FAILURE() << "neither the original nor signed";

        const ZString container = inFolder(disk.path, name + ".zove");
        if (!Zarn::platform::fileExists(container))
            continue;
        ProjectDecryptor decryptor(keyTexts, keyNames, nullptr);
        IniFile decrypted(container);
        ASSERT_EQ(decryptor.decryptFile(container, decrypted), kDecryptOk);
        ZStringList lines;
        decrypted.getAllLines(lines, ZString::empty);
        EXPECT_TRUE(lines.equals(projectLines(project)));
        ++containerCount;
    }
    for (const std::string& file : names(disk.path))
        EXPECT_FALSE(Zarn::isReplaceTempName(file.c_str())) << file << " left behind";
    // Space ran out within the batch: some files were done, some failed with an error line each.
    EXPECT_GT(containerCount, 0);
    EXPECT_GT(untouched + (signedCount - containerCount), 0);
    EXPECT_GE(errors, untouched + (signedCount - containerCount));
    std::printf("disk full: %d signed (%d with containers), %d untouched, %d error lines\n", signedCount,
                containerCount, untouched, errors);
}

TEST(NothingLost, AReadOnlyMountIsRefusedAndLeftUntouched)
{
    SigningPanelFixture fixture;
    SmallDisk disk(fixture.files().file("disk"), "64k");
    SKIP_UNLESS_MOUNTED(disk);
    const ZString project = inFolder(disk.path, "p.zovp");
    ASSERT_TRUE(writeFile(project, projectText(1)));
    ASSERT_TRUE(disk.makeReadOnly());

    fixture.drop({ project });
    ASSERT_TRUE(fixture.panel().runJobHere());
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> { "Key to use:    Demo", "Signer Name: Test Signer",
                                                              "- p.zovp",
                                                              "ERROR: Error: cannot save file: " +
                                                                  std::string(project.text()) +
                                                                  " (Read-only file system)" }));
    EXPECT_EQ(readFile(project), projectText(1));
    EXPECT_EQ(names(disk.path), std::vector<std::string> { "p.zovp" });
}

} // namespace

#endif
