/*
 * Checks that a replace writes the new content to a temporary file beside the target, checks it,
 * and only then renames it over the target. Each test passes in a writer and often a check
 * callback, and uses the callback to look at the temporary file or to disturb the target at that
 * moment. Afterwards it compares the result code, the target's content and the listing of the
 * folder, so that a left-over temporary file also fails the test. The later tests cover name
 * limits, file modes, links, stale temporary files and targets changed by someone else.
 */
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace Zarn
{
namespace
{

// Wine's ntdll exports wine_get_version and the one in Windows does not, so finding the function
// is the answer. The library is loaded in every Windows process, so its handle can be asked for
// without loading it.
bool runsUnderWine()
{
#ifdef _WIN32
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// The cast matters where char is signed: the byte 0xC3 would then be negative and pass for ASCII.
bool isAscii(const ZString& text)
{
    for (int i = 0; i < text.length(); ++i)
        if (static_cast<unsigned char>(text.text()[i]) >= 0x80)
            return false;
    return true;
}

// Names of the files in folder (not sorted).
std::vector<std::string> filesIn(const ZString& folder)
{
    std::vector<std::string> names;
    // The lambda captures nothing and reaches the vector through the context pointer, which is
    // cast back to the type passed in below.
    platform::listFolderFiles(folder, [](const ZString& name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name.text());
    }, &names);
    return names;
}

// The text is copied into the returned writer, which thus stays valid after a temporary string
// given here is gone. A short write returns false.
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
        // The whole text is written even when the writer then returns false, so the failing case
        // has a filled temporary file to get rid of.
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

// The same through the stream the content was written with: the check reads it from its start,
// the whole finished content (here longer than any C library buffer) and nothing more.
TEST(FileReplace, AReadBackCheckReadsTheFinishedContentThroughItsStream)
{
    // 70004 bytes, which the check takes in pieces of 4096: 17 full ones and a last one of 372.
    // The different ending makes a lost tail visible in the comparison.
    const std::string text = std::string(70000, 'x') + "end\n";
    for (bool checkOk : {true, false})
    {
        SCOPED_TRACE(checkOk);
        test::TempFolder folder;
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(test::writeFile(path, "old text\n"));
        std::string seen;
        const ReplaceReadBack check = [&](FILE* file) {
            char piece[4096];
            size_t got;
            while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
                seen.append(piece, got);
            return checkOk;
        };
        EXPECT_EQ(replaceFileReadBack(path, writing(text), check),
                  checkOk ? ReplaceResult::kReplaced : ReplaceResult::kCheckFailed);
        EXPECT_EQ(seen, text);
        EXPECT_EQ(test::readFile(path), checkOk ? text : "old text\n");
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"p.zovp"});
    }
}

// A staged replace touches the target only when finished: dropped, or replaced by another
// staging, it leaves the target as it was and no temporary file; two staged at once each take
// their own target's place when finished.
TEST(FileReplace, AStagedReplaceTakesTheTargetsPlaceOnlyWhenFinished)
{
    test::TempFolder folder;
    const ZString first = folder.file("p.zovp");
    const ZString second = folder.file("p.zove");
    ASSERT_TRUE(test::writeFile(first, "old text\n"));
    const ReplaceReadBack passes = [](FILE*) { return true; };
    {
        StagedReplace dropped;
        // kReplaced from a staging means only that the new content is waiting; the target still
        // has its old text, as the read after this block shows.
        ASSERT_EQ(stageReplaceReadBack(first, writing("dropped\n"), passes, dropped), ReplaceResult::kReplaced);
        EXPECT_TRUE(dropped.isPending());
        EXPECT_EQ(filesIn(folder.path()).size(), 2u); // the temporary file waits beside the target
        ASSERT_EQ(stageReplaceReadBack(first, writing("staged again\n"), passes, dropped), ReplaceResult::kReplaced);
        // Two files are the target and one temporary file. Had the first staging's file stayed,
        // there would be three.
        EXPECT_EQ(filesIn(folder.path()).size(), 2u); // the first staging's file is gone
    }
    EXPECT_EQ(test::readFile(first), "old text\n");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"p.zovp"});

    // The second target does not exist yet, so this pair covers both a replace and a first
    // creation. Both are pending at the same time before either is finished.
    StagedReplace one, two;
    ASSERT_EQ(stageReplaceReadBack(first, writing("new text\n"), passes, one), ReplaceResult::kReplaced);
    ASSERT_EQ(stageReplaceReadBack(second, writing("container\n"), passes, two), ReplaceResult::kReplaced);
    EXPECT_EQ(one.finish(), ReplaceResult::kReplaced);
    EXPECT_EQ(two.finish(), ReplaceResult::kReplaced);
    EXPECT_FALSE(one.isPending());
    EXPECT_EQ(test::readFile(first), "new text\n");
    EXPECT_EQ(test::readFile(second), "container\n");
    // Now the two files are the two targets, with no temporary file among them.
    EXPECT_EQ(filesIn(folder.path()).size(), 2u);

    // A read-back that failed shows at the finish, which leaves the target alone.
    StagedReplace failing;
    ASSERT_EQ(stageReplaceReadBack(first, writing("bad\n"), [](FILE*) { return false; }, failing),
              ReplaceResult::kReplaced);
    // finish() is where the verdict of the read-back has to be looked at; a caller that trusted
    // the staging's kReplaced would miss the failure.
    EXPECT_EQ(failing.finish(), ReplaceResult::kCheckFailed);
    EXPECT_EQ(test::readFile(first), "new text\n");
    EXPECT_EQ(filesIn(folder.path()).size(), 2u);
}

TEST(FileReplace, TemporaryFilesAreNeverTakenForProgramFiles)
{
    test::TempFolder folder;
    for (const char* name : { "p.zovp", "p.zove", "k.zovk", "s.zovs" })
    {
        ZString tempPath;
        // Returning false ends the replace before the rename, so nothing takes the target's name;
        // the call serves only to learn the temporary path.
        replaceFileChecked(folder.file(name), writing("x"), [&](const ZString& temp) {
            tempPath = temp;
            return false;
        });
        ASSERT_FALSE(tempPath.isEmpty());
        // The suffix is 8 characters long, so the last 8 of the path must be exactly it.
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
    // lstat looks at the entry itself, to show that the refusal left the FIFO in place and did not
    // put a regular file there.
    ASSERT_EQ(lstat(folder.file("f.zovp").text(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
#endif
}

// Asked beforehand, checkReplace tells what the replace then meets, and changes nothing itself.
TEST(FileReplace, CheckReplaceForetellsTheReplace)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::writeFile(folder.file("a.zovp"), "old\n"));
    ASSERT_TRUE(platform::createFolder(folder.file("d.zovp")));
    struct Case
    {
        std::string name;
        bool followLinks;
        ReplaceResult expected;
    };
    // A target that does not exist yet counts as replaceable, while one in a folder that does not
    // exist cannot get its temporary file and gives kCannotCreate.
    std::vector<Case> cases = {
        { "a.zovp", true, ReplaceResult::kReplaced },
        { "new.zovp", true, ReplaceResult::kReplaced },
        { "d.zovp", true, ReplaceResult::kNotReplaceable },
        { std::string("missing") + kPathSeparator + "m.zovp", true, ReplaceResult::kCannotCreate },
    };
#ifndef _WIN32
    ASSERT_EQ(mkfifo(folder.file("f.zovp").text(), 0666), 0);
    // Two dangling links with opposite outcomes: with followLinks off the link itself is what gets
    // replaced, so its missing target does not matter; with it on, the replace would have to go
    // through to a file that is not there and is refused.
    ASSERT_EQ(symlink("nowhere", folder.file("gone.zove").text()), 0);
    ASSERT_EQ(symlink("nowhere", folder.file("dangling.zovp").text()), 0);
    cases.push_back({ "f.zovp", true, ReplaceResult::kNotReplaceable });
    cases.push_back({ "gone.zove", false, ReplaceResult::kReplaced });
    cases.push_back({ "dangling.zovp", true, ReplaceResult::kNotReplaceable });
#endif
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReplaceOptions options;
        options.followLinks = c.followLinks;
        const ZString path = folder.file(c.name.c_str());
        // Listed afresh for each case, since the replace at the end of the previous one may have
        // added a file.
        std::vector<std::string> before = filesIn(folder.path());
        EXPECT_EQ(checkReplace(path, options), c.expected);
        std::vector<std::string> after = filesIn(folder.path());
        // The listing comes in no fixed order, so both are sorted before they are compared.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        // The real replace runs after the forecast, with the same options, and must end with the
        // same result.
        EXPECT_EQ(replaceFileChecked(path, writing("new\n"), nullptr, options), c.expected);
    }
}

// The longest name made of piece repeated that fits in room units, after prefix.
ZString longestName(const std::string& prefix, const char* piece, int room)
{
    // A prefix of one or two letters shifts the characters after it, so the cut for the temporary
    // name falls at another byte within a character.
    ZString name(prefix.c_str());
    // The length is measured in the platform's own units and may end below room when the next
    // piece does not fit. With room for 255 bytes and a three-byte piece, the prefix "ef" takes 84
    // pieces and stops at 254.
    while (platform::fileNameUnits(name + piece) <= room)
        name = name + piece;
    return name;
}

// In UTF-8 each byte after the first of a character has the form 10xxxxxx. 0xA9 masked with 0xC0
// gives 0x80 and is one; 0xC3 gives 0xC0 and starts a character.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A target whose name is at (or near) the system's limit is still replaced: its temporary name
// takes as many whole characters of the target's name as fit, and is known as ours by name.
TEST(FileReplace, ATemporaryNameAlwaysFitsTheNameLimit)
{
    test::TempFolder folder;
    const int room = platform::maxFileNameUnits(folder.path());
    // 4 + 6 + 8 = 18 units are added to the target's name, so with a limit of 255 its first 237
    // units can be kept.
    const int added = 4 + 6 + static_cast<int>(std::strlen(kReplaceTempSuffix)); // "_tmp", random, suffix
    // Leaves room for at least a few whole characters of any width, since the test requires the
    // kept start not to be empty.
    ASSERT_GT(room, added + 8);
    struct Case
    {
        const char* name;
        ZString fileName;
        bool whole; // the whole name fits in the temporary name
    };
    // The second and third cases stand on either side of the boundary: room - added units make a
    // temporary name of exactly room units, and one unit more forces a cut.
    const Case cases[] = {
        { "at the limit", longestName("", "a", room), false },
        { "just fits whole", longestName("", "b", room - added), true },
        { "one past whole", longestName("", "c", room - added + 1), false },
        { "two-byte characters", longestName("d", "\xc3\xa9", room), false },
        { "three-byte characters", longestName("", "\xe2\x82\xac", room), false },
        { "three-byte characters, shifted", longestName("ef", "\xe2\x82\xac", room), false },
        { "four-byte characters", longestName("g", "\xf0\x9f\x98\x80", room), false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Wine keeps Windows names in the host's file system, whose limit counts UTF-8 bytes, not
        // UTF-16 units: names of characters beyond ASCII at Windows' limit do not fit there.
        if (runsUnderWine() && !isAscii(c.fileName))
            continue;
        const ZString path = folder.file(c.fileName.text());
        ASSERT_TRUE(test::writeFile(path, "old\n"));
        EXPECT_EQ(checkReplace(path), ReplaceResult::kReplaced);
        ZString tempPath;
        const ReplaceResult result = replaceFileChecked(path, writing("new\n"), [&](const ZString& temp) {
            tempPath = temp;
            return true;
        });
        ASSERT_EQ(result, ReplaceResult::kReplaced);
        EXPECT_EQ(test::readFile(path), "new\n");
        const ZString tempName = tempPath.getFileName();
        // Not every name can fill the limit exactly, because a character that fits only in part is
        // left out whole; the lower bound is checked further down.
        EXPECT_LE(platform::fileNameUnits(tempName), room);
        EXPECT_TRUE(isReplaceTempName(tempName));
        // The start of the target's name, cut between characters, as long as fits.
        const ZString start = tempName.slice(0, tempName.length() - added);
        const std::string full = c.fileName.text();
        ASSERT_FALSE(start.isEmpty());
        ASSERT_LE(start.length(), c.fileName.length());
        // Lengths here count bytes, the same as positions in full, so the kept start can be
        // compared as a byte prefix.
        EXPECT_EQ(full.substr(0, size_t(start.length())), start.text());
        EXPECT_EQ(start.length() == c.fileName.length(), c.whole);
        if (!c.whole)
        {
            // The first byte left out must begin a character; a continuation byte there would mean
            // that the cut went through the middle of one.
            EXPECT_FALSE(isContinuationByte(full[size_t(start.length())]));
            // Moves to the end of the first character left out, so that the kept start plus this
            // one character can be measured. With a limit of 255 and "d" before two-byte
            // characters, 237 bytes are kept; one more character makes 239, and 239 + 18 = 257 is
            // too long.
            size_t next = size_t(start.length()) + 1;
            while (next < full.size() && isContinuationByte(full[next]))
                ++next;
            EXPECT_GT(platform::fileNameUnits(full.substr(0, next).c_str()) + added, room);
        }
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{ full });
        // The next case expects to find its own file alone in the folder.
        ASSERT_TRUE(platform::deleteFile(path));
    }
}

#ifndef _WIN32
// Does not follow a link, so a link is reported as a link. A path that cannot be looked up gives
// 0, which has no file type and fails both S_ISREG and S_ISLNK.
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
            // Asks through the open stream, as the writer is not told the path. If fstat fails,
            // 07777 stands in, which cannot equal the expected 0600.
            whileWriting = fstat(fileno(file), &info) == 0 ? info.st_mode & 07777 : 07777;
            return writing("new\n")(file);
        };
        const ReplaceCheck check = [&](const ZString& tempPath) {
            // By the time of the check the file already has the target's mode. It is thus set
            // before the rename, and the target's name does not pass through a moment with the
            // stricter 0600.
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
    // The link and its target lie in different folders, so the two listings at the end show that
    // neither the link's folder nor the target's keeps a temporary file.
    ASSERT_EQ(symlink(target.text(), link.text()), 0);

    ASSERT_EQ(replaceFileChecked(link, writing("new\n"), nullptr), ReplaceResult::kReplaced);
    // modeOf reads the link itself; had the rename gone over the link's name, a regular file would
    // be here and the target would still hold the old text.
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(test::readFile(target), "new\n");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"p.zovp"});
    EXPECT_EQ(filesIn(folder.file("real")), std::vector<std::string>{"p.zovp"});
}

TEST(FileReplace, StaleCleanUpRemovesOnlyOurOwnOldTemporaryFiles)
{
    test::TempFolder folder;
    struct Case
    {
        const char* name;
        bool old;
        bool removed;
    };
    // A file goes only if it is old and its name ends in "_tmp", six characters of the permitted
    // kind and the suffix in lower case. A hyphen among the six, or a seventh character, is enough
    // to keep it.
    const Case cases[] = {
        { "a.zovp_tmpAbCdEf.zarntmp", true, true },
        { "b.zovp_tmpGhIjKl.zarntmp", false, false }, // perhaps another copy of the program writing now
        { "c.tmp", true, false },
        { "MyNotes.ZARNTMP", true, false },           // a user's file in a case we never write
        { "MyNotes.zarntmp", true, false },           // not our pattern
        { "d.zovp_tmpABCDEF.ZARNTMP", true, false },
        { "e.zovp_tmpAB-DEF.zarntmp", true, false },
        { "f.zovp_tmpABCDEFG.zarntmp", true, false },
    };
    // A shortened temporary name at the name limit is ours too, and only with the exact pattern.
    const int room = platform::maxFileNameUnits(folder.path());
    // 18 is the length of "_tmpAbCdEf.zarntmp" (4 + 6 + 8), so the shortened name fills the limit
    // exactly.
    const std::string longStart(size_t(room - 18), 'L');
    const std::string shortened = longStart + "_tmpAbCdEf.zarntmp";
    // One L less and one random character more: the same length as the name above, so only the
    // pattern tells them apart.
    const std::string notOurs = longStart.substr(1) + "_tmpAbCdEfG.zarntmp";
    // The cases keep plain pointers into the two strings, which must stay alive and unchanged
    // until the last loop over all.
    const Case longCases[] = { { shortened.c_str(), true, true }, { notOurs.c_str(), true, false } };
    // Access and modification time, in the order utimes expects, both at twice the stale age and
    // so well past the limit.
    const timeval longAgo[2] = { { time(nullptr) - 2 * kStaleTempAgeSeconds, 0 },
                                 { time(nullptr) - 2 * kStaleTempAgeSeconds, 0 } };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(longCases), std::end(longCases));
    for (const Case& c : all)
    {
        ASSERT_TRUE(test::writeFile(folder.file(c.name), "left over"));
        if (c.old)
        {
            // The times are set after the content, since writing would make the file new again.
            ASSERT_EQ(utimes(folder.file(c.name).text(), longAgo), 0);
        }
    }
    // Our pattern, old, but another user's file, a folder, and a link: not ours to remove.
    const ZString foreignOwner = folder.file("g.zovp_tmpQWERTY.zarntmp");
    ASSERT_TRUE(test::writeFile(foreignOwner, "someone else's"));
    ASSERT_EQ(utimes(foreignOwner.text(), longAgo), 0);
    // Giving a file away normally needs root. Where it is refused the file still belongs to this
    // user and may rightly be removed, so the expectation below is made only if this succeeded.
    const bool canGiveAway = chown(foreignOwner.text(), getuid() + 1, getgid()) == 0;
    const ZString folderNamed = folder.file("h.zovp_tmpQWERTY.zarntmp");
    ASSERT_TRUE(platform::createFolder(folderNamed));
    const ZString linkNamed = folder.file("i.zovp_tmpQWERTY.zarntmp");
    ASSERT_EQ(symlink("c.tmp", linkNamed.text()), 0);
    // lutimes changes the times of the link itself; utimes would follow it and change c.tmp
    // instead.
    ASSERT_EQ(lutimes(linkNamed.text(), longAgo), 0);

    // Nothing calls the clean-up directly: it comes with an ordinary replace of another file in
    // the same folder.
    ASSERT_EQ(replaceFileChecked(folder.file("p.zovp"), writing("new\n"), nullptr), ReplaceResult::kReplaced);
    for (const Case& c : all)
        EXPECT_EQ(platform::fileExists(folder.file(c.name)), !c.removed) << c.name;
    if (canGiveAway)
    {
        EXPECT_TRUE(platform::fileExists(foreignOwner));
    }
    EXPECT_TRUE(platform::folderExists(folderNamed));
    EXPECT_TRUE(S_ISLNK(modeOf(linkNamed)));
    // The link above points at this file, so its content also shows that the clean-up did not
    // reach through the link.
    EXPECT_EQ(test::readFile(folder.file("c.tmp")), "left over");
}

TEST(FileReplace, ALinkAtADerivedNameIsReplacedNotWrittenThrough)
{
    test::TempFolder folder;
    const ZString victim = folder.file("victim.txt");
    const ZString link = folder.file("c.zove");
    ASSERT_TRUE(test::writeFile(victim, "not yours\n"));
    ASSERT_EQ(symlink("victim.txt", link.text()), 0);

    ReplaceOptions derived;
    // With links not followed, the replace takes over the name itself, so whoever placed a link
    // there cannot steer the write into another file.
    derived.followLinks = false;
    ASSERT_EQ(replaceFileChecked(link, writing("container\n"), nullptr, derived), ReplaceResult::kReplaced);
    // Checked along with the type of the link's entry below: the victim keeps its text and the
    // name now holds a regular file of its own.
    EXPECT_EQ(test::readFile(victim), "not yours\n");
    EXPECT_TRUE(S_ISREG(modeOf(link)));
    EXPECT_EQ(test::readFile(link), "container\n");

    // A dangling link, and one to a folder, are replaced the same way.
    ASSERT_EQ(symlink("nowhere", folder.file("d.zove").text()), 0);
    ASSERT_TRUE(platform::createFolder(folder.file("dir")));
    ASSERT_EQ(symlink("dir", folder.file("e.zove").text()), 0);
    for (const char* name : { "d.zove", "e.zove" })
    {
        // A folder at this name would be refused, but a link to one is an entry like any other and
        // is replaced.
        ASSERT_EQ(replaceFileChecked(folder.file(name), writing("x"), nullptr, derived), ReplaceResult::kReplaced) << name;
        EXPECT_TRUE(S_ISREG(modeOf(folder.file(name)))) << name;
    }
    // Only the link to the folder is gone, not the folder.
    EXPECT_TRUE(platform::folderExists(folder.file("dir")));
}

TEST(FileReplace, ATargetChangedAfterItWasReadIsLeftAsTheOtherWriterLeftIt)
{
    struct Case
    {
        const char* name;
        std::function<void(const ZString&)> meanwhile;
        ReplaceResult expected;
    };
    // "OLD\n" has the same 4 bytes of length as "old\n", so the size alone would not show that
    // write. The rename puts a different file under the name, which the earlier status does not
    // describe either.
    const Case cases[] = {
        { "nobody wrote", [](const ZString&) {}, ReplaceResult::kReplaced },
        { "written in place", [](const ZString& path) { test::writeFile(path, "theirs, longer\n"); },
          ReplaceResult::kChanged },
        { "same size in place", [](const ZString& path) { test::writeFile(path, "OLD\n"); }, ReplaceResult::kChanged },
        { "renamed over", [](const ZString& path) {
              test::writeFile(path + ".other", "theirs\n");
              platform::renameFile(path + ".other", path);
          }, ReplaceResult::kChanged },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(test::writeFile(path, "old\n"));
        platform::FileStatus read;
        // Taken before the replace starts, in the place of a caller who has just read the file and
        // bases the new content on it.
        ASSERT_TRUE(platform::fileStatus(path, true, read));
        std::string before;
        // The check runs after the new content is written and before the rename, so a change made
        // here falls into the last stretch in which another writer could be overwritten.
        const ReplaceCheck check = [&](const ZString&) {
            before = test::readFile(path);
            c.meanwhile(path);
            return true;
        };
        ReplaceOptions options;
        options.unchangedSince = &read;
        EXPECT_EQ(replaceFileChecked(path, writing("mine\n"), check, options), c.expected);
        // On a change the other writer's text has to survive; it is enough that "mine\n" is not
        // there, as each case leaves a different text.
        const std::string after = test::readFile(path);
        if (c.expected == ReplaceResult::kReplaced)
            EXPECT_EQ(after, "mine\n");
        else
            EXPECT_NE(after, "mine\n");
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"p.zovp"});
    }
}

TEST(FileReplace, ABareNameIsReplacedInTheCurrentFolderWhateverTheTemporaryFolderIs)
{
    test::TempFolder folder;
    test::TempFolder elsewhere;
    const test::CurrentFolder inFolder(folder.path());
    // A temporary file made in the system's usual place would land in elsewhere, where the last
    // expectation would find it. It could also lie on another file system, from which a rename
    // over the target fails.
    const test::ScopedEnvironment temporaryFolder("TMPDIR", elsewhere.path());
    ASSERT_TRUE(test::writeFile("b.zovp", "old\n"));
    ZString seenTemp;
    const ReplaceResult result = replaceFileChecked("b.zovp", writing("new\n"), [&](const ZString& temp) {
        seenTemp = temp;
        return true;
    });
    const std::string text = test::readFile("b.zovp");

    EXPECT_EQ(result, ReplaceResult::kReplaced);
    EXPECT_EQ(text, "new\n");
    // An empty parent means that the temporary path is a bare name too, relative to the same
    // current folder as the target.
    EXPECT_EQ(seenTemp.getParentFolder(), ZString()) << seenTemp.text(); // beside the target
    EXPECT_TRUE(filesIn(elsewhere.path()).empty());
}

TEST(FileReplace, AFailedReplaceLeavesTheTargetAndNoTemporaryFile)
{
    test::TempFolder folder;
    const ZString path = folder.file("p.zovp");
    ASSERT_TRUE(test::writeFile(path, "old\n"));
    // EXDEV is the error of a rename between two file systems. Since the temporary file lies
    // beside the target, the error has to be brought about artificially, here for a single
    // replace.
    platform::failNextReplaces(EXDEV, 1);
    EXPECT_EQ(replaceFileChecked(path, writing("new\n"), nullptr), ReplaceResult::kRenameFailed);
    EXPECT_EQ(test::readFile(path), "old\n");
    // The new content was already complete when the rename failed, so the temporary file has to be
    // removed on this path as well.
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"p.zovp"});
}
#endif

} // namespace
} // namespace Zarn
