#include "project/FileTypes.h"

#include "base/platform/Platform.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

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
    int links = 0;
#ifndef _WIN32
    // Links are followed: one to a file is a file, one to a folder is a folder.
    ASSERT_EQ(::symlink(folder.file("a.zovp").text(), folder.file("alias.zovp").text()), 0);
    ASSERT_EQ(::symlink(folder.file("sub.zovp").text(), folder.file("place.zovp").text()), 0);
    links = 1;
#endif

    for (const bool inspecting : { false, true })
    {
        ZStringList listed;
        ASSERT_TRUE(listJobFiles(folder.path(), inspecting, listed));
        EXPECT_EQ(listed.count(), (inspecting ? 4 : 3) + links);
        const std::vector<std::string> all = texts(listed);
        const auto has = [&](const char* name) {
            return std::find(all.begin(), all.end(), folder.file(name).text()) != all.end();
        };
        EXPECT_TRUE(has("a.zovp") && has("b.ZOVP") && has("c.zovp"));
        EXPECT_EQ(has("d.zove"), inspecting);
        EXPECT_EQ(has("alias.zovp"), links == 1);
        EXPECT_FALSE(has("sub.zovp") || has("place.zovp"));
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
