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

// A folder's files are named by the folder as the caller wrote it joined with their names, never
// by a text-normalised copy: "link/.." is where the link leads, "~" is a name like any other, and
// a relative folder gives relative names. Each name reaches the file the system finds under it.
TEST(FileTypes, AFoldersFilesAreNamedThroughTheFolderAsWritten)
{
    TempFolder root;
    const ZString work = root.file("work");
    const ZString other = root.file("other");
    const auto in = [](const ZString& folder, const char* name) { return folder.withTrailingBackslash() + name; };
    for (const ZString& folder : { work, other, in(other, "inner"), in(other, "proj"), in(work, "proj"), in(work, "~") })
        ASSERT_TRUE(platform::createFolder(folder)) << folder.text();
    ASSERT_TRUE(writeFile(in(in(work, "proj"), "a.zovp"), "[Work]\n"));
    ASSERT_TRUE(writeFile(in(in(other, "proj"), "a.zovp"), "[Other]\n"));
    ASSERT_TRUE(writeFile(in(in(work, "~"), "x.zovp"), "[Tilde]\n"));
    bool links = false;
#ifndef _WIN32
    // work/link leads to other/inner: link/../proj is other/proj, not work/proj.
    ASSERT_EQ(::symlink("../other/inner", in(work, "link").text()), 0);
    links = true;
#endif
    const CurrentFolder inWork(work);
    const ZString separator = ZString().withTrailingBackslash();
    const auto path = [&](std::initializer_list<const char*> parts) {
        ZString joined;
        for (const char* part : parts)
            joined = joined.isEmpty() ? ZString(part) : joined + separator + part;
        return joined;
    };

    struct Case
    {
        ZString folder;
        ZString expected;
        const char* content;
        bool throughLink;
    };
    const Case cases[] = {
        { "proj", path({ "proj", "a.zovp" }), "[Work]\n", false },
        { path({ "proj", "" }), path({ "proj", "a.zovp" }), "[Work]\n", false },
        { "~", path({ "~", "x.zovp" }), "[Tilde]\n", false },
        { path({ "link", "..", "proj" }), path({ "link", "..", "proj", "a.zovp" }), "[Other]\n", true },
        { in(work, path({ "link", "..", "proj" }).text()), in(work, path({ "link", "..", "proj", "a.zovp" }).text()),
          "[Other]\n", true },
    };
    for (const Case& c : cases)
    {
        if (c.throughLink && !links)
            continue;
        SCOPED_TRACE(c.folder.text());
        ZStringList listed;
        ASSERT_TRUE(listJobFiles(c.folder, false, listed));
        EXPECT_EQ(texts(listed), std::vector<std::string> { c.expected.text() });
        EXPECT_EQ(readFile(c.expected), c.content);
    }
}

} // namespace
} // namespace Zarn::test
