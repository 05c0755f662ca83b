/*
 * Checks temporary names, exclusive creation, folder paths, whole-file loading, resources and path
 * comparison against the real file system. Tests that need files make a test::TempFolder and join
 * names to it with sep(), so the expected texts hold for either separator. Loaded runs loadFile in
 * its constructor and frees the buffer when the test ends. Failure cases also check what is left
 * behind: outputs reset to null and zero, old contents kept, no stray file or folder made.
 */
#include "base/Files.h"
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Zarn
{
namespace
{

// Makes a ZString of the separator character so that paths can be joined with +, as in d + sep() +
// "README".
ZString sep()
{
    ZString text;
    text.append(kPathSeparator);
    return text;
}

TEST(Files, TempFolderEndsWithTheSeparatorAndExists)
{
    const ZString folder = getTempFolder();
    // Stops the test here when empty, since the next check would otherwise index at -1.
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder.text()[folder.length() - 1], kPathSeparator);
    EXPECT_TRUE(platform::folderExists(folder));
}

TEST(Files, TempFileNamesFollowTheRelatedPath)
{
    test::TempFolder dir;
    const ZString d = dir.path();
    struct Case
    {
        ZString path, folder, prefix, suffix;
    };
    // A file name keeps its extension and gains "_tmp" on its stem; with no extension, ".tmp" is
    // used. An empty path or a folder has no stem to build on and gives "temp". A name without a
    // folder goes to the temporary folder. The second row is a folder without its closing
    // separator and must still count as the folder, not as a file name inside its parent.
    const Case cases[] = {
        { "", getTempFolder(), "temp", ".tmp" },
        { d, d + sep(), "temp", ".tmp" },
        { d + sep(), d + sep(), "temp", ".tmp" },
        { "song.zovp", getTempFolder(), "song_tmp", ".zovp" },
        { d + sep() + "song.zovp", d + sep(), "song_tmp", ".zovp" },
        { d + sep() + "README", d + sep(), "README_tmp", ".tmp" },
    };
    for (const Case& c : cases)
    {
        const ZString name = makeTempFileName(c.path);
        const ZString start = c.folder + c.prefix;
        // Six varying characters stand between prefix and suffix: "song_tmp", six more and ".zovp"
        // make 19 after the folder. The slices below rely on this length.
        ASSERT_EQ(name.length(), start.length() + 6 + c.suffix.length()) << name.text();
        EXPECT_EQ(name.slice(0, start.length()), start) << c.path.text();
        EXPECT_EQ(name.slice(name.length() - c.suffix.length()), c.suffix) << c.path.text();
        // A negative index means not found. A separator among the six characters would move the
        // file into another folder.
        EXPECT_LT(name.slice(start.length(), 6).indexOf(kPathSeparator), 0) << name.text();
        EXPECT_FALSE(platform::fileExists(name));
    }
}

TEST(Files, TempFilesAreCreatedExclusively)
{
    test::TempFolder dir;
    const ZString target = dir.file("song.zovp");
    ZString first, second;
    FILE* a = createTempFile(target, first);
    // The first file is still there, so the same target has to lead to a second name.
    FILE* b = createTempFile(target, second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.getParentFolder(), dir.path());
    EXPECT_TRUE(first.endsWithIgnoreCase(".zovp"));
    EXPECT_EQ(std::fwrite("x", 1, 1, a), 1u);
    std::fclose(a);
    std::fclose(b);
    // Read after fclose, because the written byte may sit in the stream's buffer until then.
    EXPECT_EQ(test::readFile(first), "x");

    // The exclusive create never reuses a name: not a file, not a link (dangling or not).
    EXPECT_EQ(platform::createFileExclusive(first), nullptr);
    EXPECT_EQ(test::readFile(first), "x");
#ifndef _WIN32
    // A create that followed links would empty the victim through the first link and bring
    // "nowhere" into being through the second. Checking the null result alone would miss either
    // effect.
    const ZString victim = dir.file("victim");
    ASSERT_TRUE(test::writeFile(victim, "keep"));
    const ZString link = dir.file("link.tmp");
    ASSERT_EQ(::symlink(victim.text(), link.text()), 0);
    EXPECT_EQ(platform::createFileExclusive(link), nullptr);
    EXPECT_EQ(test::readFile(victim), "keep");
    const ZString dangling = dir.file("dangling.tmp");
    ASSERT_EQ(::symlink(dir.file("nowhere").text(), dangling.text()), 0);
    EXPECT_EQ(platform::createFileExclusive(dangling), nullptr);
    EXPECT_FALSE(platform::fileExists(dir.file("nowhere")));
#endif
}

TEST(Files, CreateFolderPath)
{
    test::TempFolder dir;
    const ZString deep = dir.path() + sep() + "a" + sep() + "b" + sep() + "c";
    // A path without any separator is refused; otherwise "name" would appear in the working
    // directory, which the folderExists check rules out.
    EXPECT_FALSE(createFolderPath(""));
    EXPECT_FALSE(createFolderPath("name"));
    EXPECT_FALSE(platform::folderExists("name"));
    // The root is there already, so there is nothing to create and the call succeeds.
    EXPECT_TRUE(createFolderPath(sep()));
    EXPECT_TRUE(createFolderPath(deep));
    EXPECT_TRUE(platform::folderExists(deep));
    EXPECT_TRUE(createFolderPath(deep)); // already there
    const ZString trailing = dir.path() + sep() + "d" + sep() + "e" + sep();
    EXPECT_TRUE(createFolderPath(trailing));
    EXPECT_TRUE(platform::folderExists(trailing));

    ASSERT_TRUE(test::writeFile(dir.file("plain"), "x"));
    // "plain" is a file, so no folder can be made below it.
    EXPECT_FALSE(createFolderPath(dir.file("plain") + sep() + "sub"));
}

// Holds the result of one loadFile call and owns the array. The length starts at -1, so a 0 after
// a failed load proves that loadFile set it.
struct Loaded
{
    uint8_t* data = nullptr;
    int length = -1;
    bool ok = false;
    explicit Loaded(const ZString& path) { ok = loadFile(path, data, length); }
    ~Loaded() { delete[] data; }
    // Call only after a successful load. The explicit length keeps zero bytes, which would
    // otherwise end the text early.
    std::string text() const { return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)); }
};

TEST(Files, LoadFileReadsWholeFilesOrNothing)
{
    test::TempFolder dir;
    ASSERT_TRUE(test::writeFile(dir.file("empty"), ""));
    Loaded empty(dir.file("empty"));
    // An empty file is a success with a non-null buffer of length 0, which sets it apart from the
    // missing file below.
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.length, 0);
    EXPECT_NE(empty.data, nullptr);

    Loaded missing(dir.file("missing"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.length, 0);

    // i * 131 alone repeats every 256 bytes, so a block read twice or out of place could go
    // unnoticed. i / 977 shifts the pattern: byte 0 is 0, byte 256 is 0 again, but byte 1024 is 1.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 + i / 977);
    ASSERT_TRUE(test::writeFile(dir.file("big"), big));
    Loaded large(dir.file("big"));
    ASSERT_TRUE(large.ok);
    EXPECT_EQ(large.text(), big);

    Loaded folder(dir.path());
    EXPECT_FALSE(folder.ok);
}

TEST(Files, LoadResourceFindsRegisteredData)
{
    // The size of 4 in the table leaves out the terminating zero.
    static const char png[] = "\x89PNG";
    static const platform::Resource table[] = {
        { "PNG", "LOGO", png, 4 },
        { "PNG2X", "EMPTY", png, 0 },
    };
    platform::registerResources(table, 2);
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(loadResource("PNG", "LOGO", data, size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(data, png, 4), 0);
    // A registered entry of size 0 still counts as found; only an unknown name fails, and that
    // clears data.
    EXPECT_TRUE(loadResource("PNG2X", "EMPTY", data, size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(loadResource("PNG", "NONE", data, size));
    EXPECT_EQ(data, nullptr);
}

// Loading never waits on a special file: a FIFO would block the opener until a writer comes.
TEST(Files, SpecialFilesAreRefusedWithoutWaiting)
{
#ifdef _WIN32
    uint8_t* data = nullptr;
    int length = 0;
    EXPECT_FALSE(loadFile("NUL", data, length)); // the null device is no file to read whole
    EXPECT_EQ(data, nullptr);
#else
    test::TempFolder folder;
    const ZString fifo = folder.file("k.zovk");
    ASSERT_EQ(mkfifo(fifo.text(), 0666), 0);
    // One device never ends and the other is empty at once. Both are refused, so the kind of file
    // decides and not how much it yields.
    for (const char* device : { "/dev/zero", "/dev/null" })
    {
        uint8_t* data = nullptr;
        int length = 0;
        EXPECT_FALSE(loadFile(device, data, length)) << device;
    }
    std::atomic<bool> done { false };
    // Starts as true so that the final check proves the reader stored false. It needs no atomic,
    // as it is read only after join().
    bool loaded = true;
    std::thread reader([&] {
        uint8_t* data = nullptr;
        int length = 0;
        loaded = loadFile(fifo, data, length);
        delete[] data;
        done = true;
    });
    // A blocked reader is released by opening the FIFO for writing, so the test ends either way.
    for (int waited = 0; !done && waited < 5000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before the FIFO is opened below, because after that done turns true even for a reader
    // that was stuck. The loop above gives it 500 rounds of 10 ms, about five seconds.
    const bool returnedAlone = done;
    if (!done)
    {
        // Opening for writing lets a reader blocked in its own open go on, and closing again gives
        // it end of file.
        const int writer = open(fifo.text(), O_WRONLY);
        if (writer >= 0)
            close(writer);
    }
    reader.join();
    EXPECT_TRUE(returnedAlone) << "loadFile waited for a writer";
    EXPECT_FALSE(loaded);
#endif
}

// Sizes are 64-bit: a file past the limit is refused, never read as a wrapped-around size.
TEST(Files, FilesOverTheLimitAreRefused)
{
    test::TempFolder folder;
    const ZString path = folder.file("big.zovp");
    {
        FILE* file = std::fopen(path.text(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fputs("[A]\ny=2\n", file) >= 0, true);
        // Sparse where the file system allows: 2 GiB and a byte, past 32-bit sizes.
#ifdef _WIN32
        ASSERT_EQ(_fseeki64(file, (int64_t(1) << 31), SEEK_SET), 0);
#else
        // The shift is done in off_t because 1 << 31 does not fit a 32-bit int. Seeking alone does
        // not lengthen the file; the byte written next does, giving 2147483649 bytes.
        ASSERT_EQ(fseeko(file, off_t(1) << 31, SEEK_SET), 0);
#endif
        ASSERT_EQ(std::fputc('\n', file), '\n');
        // Checked because buffered output may fail only on closing, which would leave the file
        // short of the limit.
        ASSERT_EQ(std::fclose(file), 0);
    }
    EXPECT_TRUE(isTooLargeToLoad(path));
    uint8_t* data = nullptr;
    int length = -1;
    EXPECT_FALSE(loadFile(path, data, length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);

    // The same path with the same opening text is accepted once it is small, so size alone caused
    // the refusal.
    ASSERT_TRUE(test::writeFile(path, "[A]\ny=2\n"));
    EXPECT_FALSE(isTooLargeToLoad(path));
}

// Every way a duplicate is found (a pair, a list, a hash set of keys) follows one rule.
TEST(Files, PathsDifferingInCaseAreTwoFilesWhereTheFileSystemSaysSo)
{
    ZList<ZString> paths;
    paths.add("dir/a.zovp");
    paths.add("dir/b.zovp");
    // Maps each key to its index in paths, so a hash look-up can be compared directly with
    // indexOfPath.
    std::unordered_map<std::string, int> keys;
    for (int i = 0; i < paths.count(); ++i)
        keys.emplace(pathKey(paths[i]), i);
    struct Case
    {
        const char* path;
        int posix;   // index on a case-sensitive file system
        int windows; // index where case is ignored
    };
    // -1 means no match. "DIR/B.ZOVP" gives 1 where case is ignored and -1 elsewhere; the last
    // three rows match nowhere, although a file system could resolve them to a listed file.
    const Case cases[] = {
        { "dir/a.zovp", 0, 0 },
        { "dir/A.zovp", -1, 0 },
        { "DIR/B.ZOVP", -1, 1 },
        { "dir/c.zovp", -1, -1 },
        { "dir/a.zovp/", -1, -1 }, // texts, not normalised
        { "dir/../dir/a.zovp", -1, -1 },
        { "dir//a.zovp", -1, -1 },
    };
    for (const Case& c : cases)
    {
        const int expected = platform::kPathsIgnoreCase ? c.windows : c.posix;
        EXPECT_EQ(indexOfPath(paths, c.path), expected) << c.path;
        // samePath compares with the first entry only, so it holds just for index 0: "DIR/B.ZOVP"
        // at index 1 must give false.
        EXPECT_EQ(samePath(c.path, "dir/a.zovp"), expected == 0) << c.path;
        const auto found = keys.find(pathKey(c.path));
        EXPECT_EQ(found == keys.end() ? -1 : found->second, expected) << c.path;
    }
}

} // namespace
} // namespace Zarn
