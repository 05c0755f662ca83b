/*
 * Pins down how a ZVar behaves as a value that holds one kind at a time: its text form, its truth,
 * its equality, its copies and the lookup of its members. Values are built with the from...
 * functions or from a bare kind, then compared with literals or with the output of describe(),
 * which shows the kind as well as the content. The text form matters beyond printing, because
 * values of different kinds are equal when their texts are.
 */
#include "settings/ZVar.h"
#include "tests/settings/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace Zarn::test
{
namespace
{

TEST(ZVar, DefaultAndKindConstructedValuesAreEmpty)
{
    const ZVar v;
    EXPECT_EQ(v.getKind(), static_cast<uint32_t>(ZVar::Unset));
    EXPECT_TRUE(v.getText().isEmpty());
    EXPECT_EQ(v.getInt64(), 0);
    EXPECT_EQ(v.count(), 0);
    // Goes by number, not by name: the constructor keeps the number it is given, and each kind
    // starts with a zero number and no elements.
    for (uint32_t kind = 0; kind <= 10; ++kind)
    {
        const ZVar k(kind);
        EXPECT_EQ(k.getKind(), kind);
        EXPECT_EQ(k.getInt64(), 0);
        EXPECT_EQ(k.count(), 0);
    }
}

TEST(ZVar, TextForms)
{
    ZVar object(ZVar::Object);
    object.addMember("a", ZVar::fromInt(1));
    // Doubles are written with 20 decimals, so 0.1 shows the digits of its nearest binary value,
    // 0.10000000000000000555. Booleans give 1 and 0, not words. Containers give a fixed marker
    // whatever they hold, as the object with a member shows. The kinds 10 and 0xFFFFFFFF give
    // empty text instead of failing.
    const struct
    {
        ZVar value;
        const char* text;
    } cases[] = {
        {ZVar(ZVar::Null), "null"},
        {ZVar(ZVar::Unset), ""},
        {ZVar(ZVar::Undefined), "undefined"},
        {ZVar::fromInt(0), "0"},
        {ZVar::fromInt(std::numeric_limits<int32_t>::min()), "-2147483648"},
        {ZVar::fromBool(true), "1"},
        {ZVar::fromBool(false), "0"},
        {ZVar::fromDouble(1.5), "1.50000000000000000000"},
        {ZVar::fromDouble(0.1), "0.10000000000000000555"},
        {ZVar::fromDouble(-2.0), "-2.00000000000000000000"},
        {ZVar::fromString("x y"), "x y"},
        {ZVar::fromInt64(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {ZVar::fromInt64(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {ZVar(ZVar::Array), "[Array]"},
        {object, "{Object}"},
        {ZVar(10), ""},
        {ZVar(0xFFFFFFFFu), ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.value.toString().text(), c.text) << describe(c.value);
}

TEST(ZVar, HugeDoubleTextIsWrittenInFull)
{
    const std::string text = ZVar::fromDouble(-DBL_MAX).toString().text();
    EXPECT_EQ(text.size(), 331u); // sign, 309 digits, point, 20 decimals
    // Sign and the first 17 digits, 18 characters.
    EXPECT_EQ(text.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(text.substr(text.size() - 21), ".00000000000000000000");
    // 1e300 has 301 digits before the point; with the point and 20 decimals that makes 322,
    // without a sign.
    EXPECT_EQ(std::string(ZVar::fromDouble(1e300).toString().text()).size(), 322u);
}

TEST(ZVar, TruthOfEachKind)
{
    // 2^40 has only zeros in its low 32 bits, so it would turn false if it were cut to an int on
    // the way. NaN is true and negative zero false, as in a comparison with zero. Strings count as
    // true when they are a nonzero decimal number or, with outer white space and case ignored,
    // "yes" or "true"; "0x1" and "on" are neither.
    const struct
    {
        ZVar value;
        bool truth;
    } cases[] = {
        {ZVar::fromInt(0), false},
        {ZVar::fromInt(-1), true},
        {ZVar::fromInt64(0), false},
        {ZVar::fromInt64(int64_t(1) << 40), true},
        {ZVar::fromBool(true), true},
        {ZVar::fromBool(false), false},
        {ZVar::fromDouble(0.0), false},
        {ZVar::fromDouble(-0.0), false},
        {ZVar::fromDouble(1e-300), true},
        {ZVar::fromDouble(std::nan("")), true},
        {ZVar::fromString(""), false},
        {ZVar::fromString("0"), false},
        {ZVar::fromString("12"), true},
        {ZVar::fromString("-3"), true},
        {ZVar::fromString("0x1"), false},
        {ZVar::fromString(" Yes "), true},
        {ZVar::fromString("\tTRUE\n"), true},
        {ZVar::fromString("yess"), false},
        {ZVar::fromString("on"), false},
        {ZVar::fromString("false"), false},
        {ZVar(ZVar::Null), false},
        {ZVar(ZVar::Unset), false},
        {ZVar(ZVar::Undefined), false},
        {ZVar(ZVar::Array), false},
        {ZVar(ZVar::Object), false},
        {ZVar(77), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toBool(), c.truth) << describe(c.value);
}

TEST(ZVar, EqualityWithinAndAcrossKinds)
{
    // NaN differs even from itself, so a ZVar holding it cannot be found by comparing.
    const ZVar nan = ZVar::fromDouble(std::nan(""));
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(ZVar::fromDouble(0.0) == ZVar::fromDouble(-0.0));
    EXPECT_TRUE(ZVar(ZVar::Null) == ZVar(ZVar::Null));
    EXPECT_TRUE(ZVar(ZVar::Unset) == ZVar(ZVar::Unset));
    EXPECT_TRUE(ZVar(ZVar::Undefined) == ZVar(ZVar::Undefined));
    EXPECT_TRUE(ZVar::fromString("ab") == ZVar::fromString("ab"));
    EXPECT_FALSE(ZVar::fromString("ab") == ZVar::fromString("AB"));
    EXPECT_FALSE(ZVar::fromInt(1) == ZVar::fromInt(2));

    // Across kinds the text forms decide.
    const ZVar one[] = {ZVar::fromInt(1), ZVar::fromBool(true), ZVar::fromString("1"), ZVar::fromInt64(1)};
    // Includes both orders of each pair, so equality must also be symmetric.
    for (const ZVar& a : one)
        for (const ZVar& b : one)
            EXPECT_TRUE(a == b) << describe(a) << " vs " << describe(b);
    EXPECT_TRUE(ZVar(ZVar::Null) == ZVar::fromString("null"));
    EXPECT_TRUE(ZVar(ZVar::Unset) == ZVar::fromString(""));
    EXPECT_TRUE(ZVar(ZVar::Array) == ZVar::fromString("[Array]"));
    // Compares "null" with the empty text, so the two empty-looking kinds stay apart.
    EXPECT_FALSE(ZVar(ZVar::Null) == ZVar(ZVar::Unset));
    EXPECT_FALSE(ZVar::fromDouble(1.0) == ZVar::fromInt(1)); // "1.000..." is not "1"
    EXPECT_TRUE(ZVar(ZVar::Array) != ZVar(ZVar::Object));

    // Containers compare element by element, names in order.
    auto array = [](int a, int b) {
        ZVar v(ZVar::Array);
        v.addItem(ZVar::fromInt(a));
        v.addItem(ZVar::fromInt(b));
        return v;
    };
    EXPECT_TRUE(array(1, 2) == array(1, 2));
    EXPECT_FALSE(array(1, 2) == array(2, 1));
    ZVar shorter(ZVar::Array);
    shorter.addItem(ZVar::fromInt(1));
    // One array is the start of the other, so the lengths must be compared too.
    EXPECT_FALSE(array(1, 2) == shorter);

    // The first member is always 1; the calls below change the order, the second value or the
    // second name, one at a time.
    auto object = [](const char* first, const char* second, int value) {
        ZVar v(ZVar::Object);
        v.addMember(first, ZVar::fromInt(1));
        v.addMember(second, ZVar::fromInt(value));
        return v;
    };
    EXPECT_TRUE(object("a", "b", 2) == object("a", "b", 2));
    EXPECT_FALSE(object("a", "b", 2) == object("b", "a", 2));
    EXPECT_FALSE(object("a", "b", 2) == object("a", "b", 3));
    EXPECT_FALSE(object("a", "b", 2) == object("a", "c", 2));
}

TEST(ZVar, ListsFindElementsByValue)
{
    ZList<ZVar> list;
    list.add(ZVar::fromString("x"));
    list.add(ZVar::fromInt(5));
    // The stored Int 5 is found through a String, since the list search uses the same equality
    // across kinds.
    EXPECT_EQ(list.indexOf(ZVar::fromString("5")), 1);
    EXPECT_EQ(list.indexOf(ZVar::fromString("y")), -1);
}

TEST(ZVar, CopiesAreDeepAndIndependent)
{
    ZVar inner(ZVar::Array);
    inner.addItem(ZVar::fromString("leaf"));
    ZVar original(ZVar::Object);
    original.addMember("list", inner);
    original.addMember("n", ZVar::fromInt(3));

    ZVar copy(original);
    ZVar assigned;
    assigned = original;
    // Both changes reach into the nested array, one replacing its leaf and one adding to it. If a
    // copy shared that array with the original, the change would show in the original's text
    // below.
    copy[0][0] = ZVar::fromString("changed");
    assigned[0].addItem(ZVar::fromInt(9));

    EXPECT_EQ(describe(original), "{list=[String leaf],n=Int 3}");
    EXPECT_EQ(describe(copy), "{list=[String changed],n=Int 3}");
    EXPECT_EQ(describe(assigned), "{list=[String leaf,Int 9],n=Int 3}");

    ZVar self = original;
    // Assignment must not drop the old content before it has read the source, which here is the
    // same object.
    self = self;
    EXPECT_TRUE(self == original);
}

TEST(ZVar, AssignmentTakesTheOtherKindAndDropsOldContent)
{
    // The same variable goes through object, Int, String, array and Double, so anything left over
    // from an earlier kind would show in describe(), count() or the member lookup.
    ZVar v(ZVar::Object);
    v.addMember("a", ZVar::fromInt(1));
    v = ZVar::fromInt(7);
    EXPECT_EQ(describe(v), "Int 7");
    EXPECT_EQ(v.count(), 0);

    v = ZVar::fromString("s");
    EXPECT_EQ(describe(v), "String s");

    ZVar array(ZVar::Array);
    array.addItem(ZVar::fromBool(true));
    v = array;
    EXPECT_EQ(describe(v), "[Bool 1]");
    // The name "a" belonged to the object held at the start; an array must not still find it.
    EXPECT_EQ(v.indexOfMember("a"), -1);

    v = ZVar::fromDouble(0.5);
    EXPECT_EQ(describe(v), "Double 0.50000000000000000000");
    EXPECT_EQ(v.count(), 0);
}

TEST(ZVar, MembersAreFoundByExactName)
{
    ZVar v(ZVar::Object);
    v.addMember("Key", ZVar::fromInt(1));
    // Names that differ only in case are two members, each with its own index.
    v.addMember("key", ZVar::fromInt(2));
    EXPECT_EQ(v.indexOfMember("Key"), 0);
    EXPECT_EQ(v.indexOfMember("key"), 1);
    EXPECT_EQ(v.indexOfMember("KEY"), -1);
}

} // namespace
} // namespace Zarn::test
