#include "project/FileTypes.h"

#include "base/platform/Platform.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zarn::test
{
namespace
{

std::vector<std::string> texts(const ZStringList& list)
{
    std::vector<std::string> result;
    for (const ZString& path : list)
        result.emplace_back(path.text());
    return result;
}

// A folder's job files handed on one by one are the files its listing gives, in the same order,
// and a visitor can end the listing early.
TEST(FileTypes, VisitingAFolderGivesItsListingAndStopsWhenAsked)
{
    TempFolder folder;
    for (const char* name : { "a.zovp", "b.ZOVP", "c.zovp", "d.zove", "notes.txt" })
        ASSERT_TRUE(writeFile(folder.file(name), "[A]\nx=1\n"));
    ASSERT_TRUE(platform::createFolder(folder.file("sub.zovp")));

    for (const bool inspecting : { false, true })
    {
        ZStringList listed;
        ASSERT_TRUE(listJobFiles(folder.path(), inspecting, listed));
        EXPECT_EQ(listed.count(), inspecting ? 4 : 3);
        const std::vector<std::string> all = texts(listed);
        std::vector<std::string> visited;
        EXPECT_TRUE(visitJobFiles(folder.path(), inspecting, [&](const ZString& path) {
            visited.emplace_back(path.text());
            return true;
        }));
        EXPECT_EQ(visited, all);

        visited.clear();
        EXPECT_TRUE(visitJobFiles(folder.path(), inspecting, [&](const ZString& path) {
            visited.emplace_back(path.text());
            return visited.size() < 2;
        }));
        EXPECT_EQ(visited, std::vector<std::string>(all.begin(), all.begin() + 2));
    }

    int calls = 0;
    EXPECT_FALSE(visitJobFiles(folder.file("missing"), false, [&](const ZString&) {
        ++calls;
        return true;
    }));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace Zarn::test
