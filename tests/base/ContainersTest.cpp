#include "base/ZHashMap.h"
#include "base/ZList.h"
#include "base/ZOwnedList.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace Zarn
{
namespace
{

ZList<int> listOf(int n)
{
    ZList<int> list;
    for (int i = 0; i < n; ++i)
        list.add(i);
    return list;
}

std::vector<int> contents(const ZList<int>& list)
{
    return std::vector<int>(list.begin(), list.end());
}

// Counts destructions per id, so a double delete or a leak shows as a wrong count.
struct Tracked
{
    explicit Tracked(std::vector<int>& counts, int id) : deaths(counts), id(id) {}
    ~Tracked() { ++deaths[static_cast<size_t>(id)]; }
    std::vector<int>& deaths;
    int id;
};

struct OwnedFixture
{
    std::vector<int> deaths = std::vector<int>(8, 0);
    ZOwnedList<Tracked> list;
    Tracked* items[8] {};

    explicit OwnedFixture(int n)
    {
        for (int i = 0; i < n; ++i)
            list.add(items[i] = new Tracked(deaths, i));
    }
};

TEST(ZList, GrowsTo16ThenDoubles)
{
    ZList<int> list;
    EXPECT_EQ(list.capacity(), 0);
    list.add(1);
    EXPECT_EQ(list.capacity(), 16);
    for (int i = 1; i < 17; ++i)
        list.add(i);
    EXPECT_EQ(list.count(), 17);
    EXPECT_EQ(list.capacity(), 32);
    EXPECT_EQ(list[16], 16);
}

TEST(ZList, RemoveRangeCases)
{
    struct Case
    {
        int index, n;
        bool result;
        std::vector<int> after;
    };
    const Case cases[] = {
        { 2, 10, true, { 0, 1 } },        // n cut to the end
        { 5, 1, false, { 0, 1, 2, 3, 4 } }, // index at the end
        { -1, 1, false, { 0, 1, 2, 3, 4 } },
        { 1, 0, false, { 0, 1, 2, 3, 4 } },
        { 1, 2, true, { 0, 3, 4 } },
        { 0, 5, true, {} },
    };
    for (const Case& c : cases)
    {
        ZList<int> list = listOf(5);
        EXPECT_EQ(list.removeRange(c.index, c.n), c.result) << c.index << "," << c.n;
        EXPECT_EQ(contents(list), c.after) << c.index << "," << c.n;
    }
}

TEST(ZList, RemoveAndClear)
{
    ZList<int> list = listOf(5);
    EXPECT_FALSE(list.remove(9));
    EXPECT_EQ(contents(list), (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE(list.remove(2));
    EXPECT_EQ(contents(list), (std::vector<int> { 0, 1, 3, 4 }));

    EXPECT_TRUE(list.clear());
    EXPECT_FALSE(list.clear());
    EXPECT_EQ(list.capacity(), 16);
    list.add(7);
    EXPECT_TRUE(list.clearAndSetCapacity(0));
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_EQ(list.begin(), nullptr);
}

TEST(ZList, SetCapacityKeepsOrDropsElements)
{
    ZList<int> list = listOf(5);
    list.setCapacity(3, true);
    EXPECT_EQ(contents(list), (std::vector<int> { 0, 1, 2 }));
    list.setCapacity(40, true);
    EXPECT_EQ(list.capacity(), 40);
    EXPECT_EQ(contents(list), (std::vector<int> { 0, 1, 2 }));
    list.setCapacity(-5, true);
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_EQ(list.count(), 0);
}

// Adding an element of the list itself when the list is full: the array moves while the
// element is read.
TEST(ZList, AddingItsOwnElementWhenFullCopiesItFirst)
{
    ZList<std::string> list;
    for (int i = 0; i < kListInitialCapacity; ++i)
        list.add("element " + std::to_string(i) + " long enough to live on the heap");
    ASSERT_EQ(list.count(), list.capacity());
    list.add(list[3]);
    ASSERT_EQ(list.count(), kListInitialCapacity + 1);
    EXPECT_EQ(list[kListInitialCapacity], "element 3 long enough to live on the heap");
}

// A list whose capacity cannot double any more stops cleanly instead of writing past its array.
class NearlyFullList : public ZList<char>
{
public:
    void pretendFull(int n)
    {
        setCapacity(1, false);
        allocated = n; // the array is not touched before the growth check
        used = n;
    }
};

TEST(ZListDeathTest, GrowingPastTheLargestSizeAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        NearlyFullList list;
        list.pretendFull(INT_MAX);
        list.add('x');
    }, "ZList: size overflow");
}

TEST(ZOwnedList, DeletesExactlyTheObjectsThatLeave)
{
    OwnedFixture f(5);
    EXPECT_TRUE(f.list.removeRange(0, 3));
    EXPECT_EQ(f.deaths, (std::vector<int> { 1, 1, 1, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(f.list[0], f.items[3]);

    Tracked* replacement = new Tracked(f.deaths, 5);
    f.list.set(0, replacement);
    EXPECT_EQ(f.deaths[3], 1);
    f.list.set(0, replacement); // the same object again stays alive
    EXPECT_EQ(f.deaths[5], 0);

    EXPECT_TRUE(f.list.remove(f.items[4]));
    EXPECT_EQ(f.deaths[4], 1);
    EXPECT_EQ(f.list.count(), 1);
}

TEST(ZOwnedList, ClearCapacityAndDestructionDeleteOnce)
{
    {
        OwnedFixture f(6);
        f.list.setCapacity(4, true); // drops 4 and 5
        EXPECT_EQ(f.deaths, (std::vector<int> { 0, 0, 0, 0, 1, 1, 0, 0 }));
        f.list.setCapacity(2, false); // drops the rest and empties
        EXPECT_EQ(f.list.count(), 0);
        EXPECT_EQ(f.deaths, (std::vector<int> { 1, 1, 1, 1, 1, 1, 0, 0 }));
        f.list.add(new Tracked(f.deaths, 6));
        EXPECT_TRUE(f.list.clear());
        EXPECT_EQ(f.deaths[6], 1);
        f.list.add(new Tracked(f.deaths, 7));
        EXPECT_TRUE(f.list.clearAndSetCapacity(0));
        EXPECT_EQ(f.deaths[7], 1);
    }
    std::vector<int> counts(8, 0);
    {
        ZOwnedList<Tracked> list;
        for (int i = 0; i < 20; ++i) // crosses a growth step
            list.add(new Tracked(counts, i % 8));
    }
    EXPECT_EQ(counts, (std::vector<int> { 3, 3, 3, 3, 2, 2, 2, 2 }));
}

TEST(ZHashMap, KeepsInsertionOrderAndExactKeys)
{
    ZHashMap<int> map;
    EXPECT_EQ(map.put("b", 1), 0);
    map.set("a", 2);
    map.set("c", 3);
    EXPECT_EQ(map.put("a", 20), 2);
    ASSERT_EQ(map.count(), 3);
    EXPECT_EQ(map.keyAt(0), ZString("b"));
    EXPECT_EQ(map.keyAt(1), ZString("a"));
    EXPECT_EQ(map.keyAt(2), ZString("c"));
    EXPECT_EQ(map.keyAt(3), ZString());
    EXPECT_EQ(map.keyAt(-1), ZString());
    EXPECT_EQ(map.get("a"), 20);
    EXPECT_EQ(map.get("A"), 0);
    EXPECT_FALSE(map.contains("C"));

    EXPECT_TRUE(map.remove("b"));
    EXPECT_FALSE(map.remove("b"));
    EXPECT_EQ(map.keyAt(0), ZString("a"));
    EXPECT_EQ(map[1].value, 3);
}

} // namespace
} // namespace Zarn
