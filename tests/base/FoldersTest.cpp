#include "base/Folders.h"
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace Zarn
{
namespace
{

ZString join(const ZString& a, const char* b)
{
    ZString path = a;
    path.append(kPathSeparator);
    path.append(b, kNoMaxLength);
    return path;
}

#ifndef _WIN32
// Points HOME at a fresh folder, so the per-user folders are the test's own.
class UserFolders : public ::testing::Test
{
protected:
    ZString appData() const { return join(home.path(), ".config"); }
    ZString docs() const { return join(home.path(), "Documents"); }

    test::TempFolder home;
    test::ScopedEnvironment homeVariable { "HOME", home.path() };
};

TEST_F(UserFolders, TheFoldersFollowHome)
{
    EXPECT_EQ(platform::userAppDataFolder(), appData());
    EXPECT_EQ(platform::userDocumentsFolder(), docs());
}
#else
// The shell's folders of the account running the tests cannot be redirected; the expected
// values come from other sources than the code under test.
class UserFolders : public ::testing::Test
{
protected:
    ZString appData() const { return ZString(std::getenv("APPDATA")); }
    ZString docs() const
    {
        return ZString(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName().toRawUTF8());
    }
};
#endif

// One test for both places: a settings file beside the test program changes what every look-up
// finds, so a second test running at the same time would see it.
TEST_F(UserFolders, SettingsFileLivesInTheMakersFolderUnlessOneLiesBesideTheProgram)
{
    const ZString makerFolder = join(appData(), "Zarn");
    const ZString expected = join(makerFolder, "base_tests.zovs");

    EXPECT_EQ(settingsFilePath(".zovs", "", true), expected);
#ifndef _WIN32
    EXPECT_FALSE(platform::folderExists(makerFolder)); // reading creates nothing (in a fresh home)
#endif
    EXPECT_EQ(settingsFilePath(".zovs", "", false), expected);
    EXPECT_TRUE(platform::folderExists(makerFolder));

    EXPECT_EQ(settingsFilePath(".zovs", "Other.ini", false), join(makerFolder, "Other.zovs"));

    // A settings file beside the program wins when the caller checks there.
    const ZString beside = getExecutablePath().withExtension(".zovs");
    ASSERT_FALSE(platform::fileExists(beside)) << "left over: " << beside.text();
    const ZString perUser = join(join(appData(), "Zarn"), "base_tests.zovs");

    ASSERT_TRUE(platform::createFolder(beside)); // a folder of that name does not count
    EXPECT_EQ(settingsFilePath(".zovs", "", true), perUser);
    ASSERT_TRUE(juce::File(beside.text()).deleteRecursively());

    ASSERT_TRUE(test::writeFile(beside, "[Current]\n"));
    EXPECT_EQ(settingsFilePath(".zovs", "", true), beside);
    EXPECT_EQ(settingsFilePath(".zovs", "", false), perUser);
    EXPECT_TRUE(platform::deleteFile(beside));
}

TEST_F(UserFolders, ExpandPathMacros)
{
    const ZString appData = this->appData();
    const ZString docs = this->docs();
    ASSERT_FALSE(appData.isEmpty());
    const ZString common = platform::commonAppDataFolder();
    const ZString program = getExecutablePath().getParentFolder();
    ASSERT_FALSE(common.isEmpty());
    struct Case
    {
        ZString text, expected;
    };
    const Case cases[] = {
        { "no macro here", "no macro here" },
        { "", "" },
        { "%USERHOME%/x", docs + "/x" },
        { "%USERDOCS%", docs },
        { "%appdata%/x", "%appdata%/x" },
        { "%APPDATA%|%APPDATA%", appData + "|" + appData },
        { "%INSTALL_FILES_DIR%/Zarn", common + "/Zarn" },
        { "%COMMONAPPDATA%", common },
        { "%RESOURCES%/keys", program + "/keys" },
        { "%TEMP%/%APPDATA", "%TEMP%/%APPDATA" },
        // Built from earlier rows: "%APP" + "DATA%" only meets once %USERHOME% is gone.
        { "%APP%USERHOME%DATA%", "%APP" + docs + "DATA%" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandPathMacros(c.text), c.expected) << c.text.text();
}

TEST(Folders, ExecutablePathNamesThisProgram)
{
    const ZString exe = getExecutablePath();
    EXPECT_TRUE(platform::fileExists(exe)) << exe.text();
    EXPECT_EQ(exe.getFileName().withoutExtension(), ZString("base_tests"));
    EXPECT_EQ(getExecutablePath(), exe);
}

} // namespace
} // namespace Zarn
