/*
 * Checks two families of byte streams: the Ov memory and file streams, which are moved with seek,
 * and the Zarn streams, used here only to append or to read forward. The tests write a known byte
 * pattern and compare returned counts, sizes and contents. They also pin exact capacities, so a
 * changed growth rule fails here even when the data stays right. File tests close the writer
 * before they read the file back.
 */
#include "base/OvStreams.h"
#include "base/ZStreams.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zarn
{
namespace
{

// The values step by 7 modulo 256 and, as 7 is odd, repeat only after 256 bytes, so data shifted
// by a smaller distance does not match.
std::vector<uint8_t> bytes(int n, uint8_t seed = 1)
{
    std::vector<uint8_t> data(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

TEST(TMemoryStream, GrowsToTheNextMultipleOf4096AboveTheEnd)
{
    struct Case
    {
        int position, count, capacity;
    };
    // Capacity is (end / 4096 + 1) * 4096 with end = position + count. An end that is already a
    // multiple still gains a block: 4096 gives 8192, and 10000 + 1 gives 12288.
    const Case cases[] = { { 0, 5000, 8192 }, { 0, 4096, 8192 }, { 0, 1, 4096 }, { 4000, 96, 8192 }, { 10000, 1, 12288 } };
    for (const Case& c : cases)
    {
        Ov::TMemoryStream stream;
        const std::vector<uint8_t> data = bytes(c.count);
        stream.seek(c.position);
        EXPECT_EQ(stream.write(data.data(), c.count), c.count);
        EXPECT_EQ(stream.getCapacity(), c.capacity) << c.position << "+" << c.count;
        EXPECT_EQ(stream.getSize(), c.position + c.count);
    }
}

TEST(TMemoryStream, ReadsBackWhatWasWritten)
{
    Ov::TMemoryStream stream;
    char buffer[16] {};
    EXPECT_EQ(stream.read(buffer, 16), 0);

    stream.write("abcdef", 6);
    EXPECT_EQ(stream.getPosition(), 6);
    EXPECT_EQ(stream.read(buffer, 16), 0);
    stream.seek(2);
    stream.write("XY", 2); // overwrites inside, size stays
    EXPECT_EQ(stream.getSize(), 6);
    stream.seek(1);
    ASSERT_EQ(stream.read(buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "bXYef");

    stream.seek(10); // past the end: the gap reads as zeros
    stream.write("z", 1);
    EXPECT_EQ(stream.getSize(), 11);
    stream.seek(6);
    ASSERT_EQ(stream.read(buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), std::string("\0\0\0\0z", 5));
}

TEST(TMemoryStream, ReserveResizesExactlyAndCutsTheSize)
{
    Ov::TMemoryStream stream;
    ASSERT_TRUE(stream.reserve(100));
    EXPECT_EQ(stream.getCapacity(), 100);
    EXPECT_EQ(stream.getSize(), 0);
    stream.write("0123456789", 10);
    EXPECT_EQ(stream.getCapacity(), 100);
    ASSERT_TRUE(stream.reserve(4));
    EXPECT_EQ(stream.getSize(), 4);
    char buffer[16] {};
    stream.seek(0);
    ASSERT_EQ(stream.read(buffer, 16), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // seek hands back the negative position instead of clamping it to 0; read and write are what
    // refuse it.
    EXPECT_EQ(stream.seek(-3), -3);
    EXPECT_EQ(stream.write("x", 1), 0); // a negative position writes nothing
    EXPECT_EQ(stream.read(buffer, 1), 0);
}

TEST(TFileStream, WritesAndReadsAFileAndKnowsItsSize)
{
    test::TempFolder folder;
    const ZString path = folder.file("data.bin");
    const std::vector<uint8_t> data = bytes(3000);
    {
        Ov::TFileStream out;
        out.open(path, "wb");
        ASSERT_TRUE(out.isOpen());
        EXPECT_EQ(out.getFileSize(), 0);
        EXPECT_EQ(out.write(data.data(), 3000), 3000);
        EXPECT_TRUE(out.close());
        EXPECT_FALSE(out.isOpen());
    }
    Ov::TFileStream in;
    in.open(path, "rb");
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(in.getFileSize(), 3000);
    std::vector<uint8_t> back(4000);
    // A file seek returns 0 on success, not the new position. From 1000 the 4000 bytes asked for
    // run past the end, so the read returns 3000 - 1000 = 2000.
    EXPECT_EQ(in.seek(1000), 0);
    EXPECT_EQ(in.read(back.data(), 4000), 2000);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 2000, data.begin() + 1000));

    // The stream still holds data.bin here. A failed open must not leave that file attached, so
    // the stream ends up closed with size 0.
    in.open(folder.file("missing.bin"), "rb");
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.getFileSize(), 0);
}

TEST(ZMemOutputStream, MakesRoomByTheGrowthStep)
{
    ZMemOutputStream stream;
    stream.reserve(1024);
    EXPECT_EQ(stream.getCapacity(), 1024); // the first allocation is exact
    const std::vector<uint8_t> data = bytes(1500);
    ASSERT_TRUE(stream.write(data.data(), 1500));
    // 1500 bytes do not fit in 1024, and one step of 8192 is enough, so the capacity becomes 9216.
    EXPECT_EQ(stream.getCapacity(), 1024 + 8192);
    EXPECT_EQ(stream.getSize(), 1500);
    EXPECT_EQ(std::memcmp(stream.getData(), data.data(), 1500), 0);

    stream.reserve(9000); // already room
    EXPECT_EQ(stream.getCapacity(), 9216);
    // One step would give 9216 + 8192 = 17408, which is below 20000, so the capacity becomes the
    // requested size.
    stream.reserve(20000); // more than one step
    EXPECT_EQ(stream.getCapacity(), 20000);
    EXPECT_EQ(std::memcmp(stream.getData(), data.data(), 1500), 0);

    ZMemOutputStream fresh;
    ASSERT_TRUE(fresh.write("abc", 3));
    EXPECT_EQ(fresh.getCapacity(), 3);
    ASSERT_TRUE(fresh.write("d", 1));
    EXPECT_EQ(fresh.getCapacity(), 3 + 8192);
}

TEST(ZMemOutputStream, ToStringStopsAtNulAndWritesLines)
{
    ZMemOutputStream empty;
    EXPECT_TRUE(empty.write("", 0));
    EXPECT_EQ(empty.toString(), ZString());

    ZMemOutputStream stream;
    ASSERT_TRUE(stream.writeLine("one"));
    // The default line end is CR LF. Changing it affects later lines only, so "one" keeps its own.
    stream.setNewline("\n");
    ASSERT_TRUE(stream.writeLine("two"));
    EXPECT_EQ(stream.toString(), ZString("one\r\ntwo\n"));
    ASSERT_TRUE(stream.write("x\0y", 3));
    // 5 bytes for the first line, 4 for the second and 3 for the last write make 12. The size
    // counts the NUL and the "y" that toString leaves out.
    EXPECT_EQ(stream.getSize(), 12);
    EXPECT_EQ(stream.toString(), ZString("one\r\ntwo\nx"));
}

TEST(ZFileOutputStream, WritesThroughTheHandleItOwns)
{
    test::TempFolder folder;
    const ZString path = folder.file("out.txt");
    ZFileOutputStream closed;
    // With no file open an empty write still succeeds, as there is nothing to store, but one byte
    // fails.
    EXPECT_TRUE(closed.write("", 0));
    EXPECT_FALSE(closed.write("a", 1));
    {
        ZFileOutputStream stream;
        ASSERT_TRUE(stream.open(path));
        stream.setNewline("\n");
        EXPECT_TRUE(stream.write("", 0));
        EXPECT_TRUE(stream.writeLine("first"));
        EXPECT_TRUE(stream.writeLine(ZString()));
        EXPECT_TRUE(stream.writeText("last"));
    } // the destructor closes and flushes
    EXPECT_EQ(test::readFile(path), "first\n\nlast");

    ZFileOutputStream unopenable;
    EXPECT_FALSE(unopenable.open(folder.file("no/such/folder.txt")));
    EXPECT_FALSE(unopenable.writeText("x"));
}

TEST(ZMemInputStream, ReadsToTheEnd)
{
    const std::vector<uint8_t> data = bytes(10);
    ZMemInputStream stream(data.data(), 10);
    EXPECT_EQ(stream.available(), 10);
    uint8_t buffer[4096];
    EXPECT_EQ(stream.read(buffer, 3), 3);
    EXPECT_EQ(stream.available(), 7);
    EXPECT_EQ(stream.read(buffer + 3, 4096), 7);
    EXPECT_EQ(std::memcmp(buffer, data.data(), 10), 0);
    EXPECT_EQ(stream.read(buffer, 4096), 0);
    EXPECT_EQ(stream.available(), 0);

    // Owned data is freed by the stream (a leak or double free shows under the sanitisers).
    ZMemInputStream owning(new uint8_t[5] { 1, 2, 3, 4, 5 }, 5, true);
    EXPECT_EQ(owning.read(buffer, 4096), 5);
    EXPECT_EQ(buffer[4], 5);
}

} // namespace
} // namespace Zarn
