/*
 * Stores a value whose kind number decides where its data sits: in the text, in eight raw bytes,
 * or in the item and name lists. The factories set the kind and then fill the matching storage,
 * and the getters copy the bytes back without looking at the kind. Text form, truth and equality
 * switch on the kind, and equality between different kinds goes through the text form. A change to
 * one of those text forms therefore also changes which values compare equal.
 */
#include "settings/ZVar.h"

#include <cfloat>
#include <charconv>
#include <cstring>

namespace Zarn
{

namespace
{

// The fixed-notation text of a double: DBL_MAX has 309 integer digits, plus sign, point and
// 20 decimals makes 331 characters; the rest is headroom.
constexpr int kDoubleTextBuffer = 400;
constexpr int kDoubleDecimals = 20;

// Gives 0.5 as "0.50000000000000000000". to_chars writes no terminator, so the length comes from
// the end pointer it returns.
ZString doubleText(double value)
{
    // to_chars instead of printf: the same exact digits, whatever the process locale.
    char buffer[kDoubleTextBuffer];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed,
                                      kDoubleDecimals);
    if (result.ec != std::errc())
        return ZString();
    return ZString(buffer, static_cast<int>(result.ptr - buffer));
}

ZString int64Text(int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code is not looked at.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return ZString(buffer, static_cast<int>(result.ptr - buffer));
}

bool isTrueWord(const ZString& text)
{
    const ZString word = text.trim();
    return word.equalsIgnoreCase("true") || word.equalsIgnoreCase("yes");
}

} // namespace

const ZVar ZVar::unsetValue(ZVar::Unset);
const ZVar ZVar::undefinedValue(ZVar::Undefined);
const ZVar ZVar::nullValue(ZVar::Null);

ZVar::ZVar() = default;

ZVar::ZVar(uint32_t kindOfValue) : kind(kindOfValue)
{
}

// The members first take their defaults and the assignment then fills in what the kind uses. A
// copy of an Int that still carries text from an earlier String thus starts with empty text.
ZVar::ZVar(const ZVar& other)
{
    *this = other;
}

ZVar& ZVar::operator=(const ZVar& other)
{
    if (this == &other)
        return *this;
    kind = other.kind;
    switch (kind)
    {
    case String:
        // The lists are emptied before other's data is read, which is why other may not be an item
        // of this value. The scalar bytes keep their old content here.
        memberNames.clearAndSetCapacity(0);
        items.clearAndSetCapacity(0);
        text = other.text;
        break;
    case Array:
        // An Object turned into an Array must lose its names, or indexOfMember would still find
        // them.
        memberNames.clearAndSetCapacity(0);
        items = other.items;
        break;
    case Object:
        memberNames = other.memberNames;
        items = other.items;
        break;
    default:
        // The text is not part of these kinds' value and stays as it was.
        memberNames.clearAndSetCapacity(0);
        items.clearAndSetCapacity(0);
        std::memcpy(scalar, other.scalar, sizeof(scalar));
        break;
    }
    return *this;
}

ZVar ZVar::fromInt(int32_t value)
{
    ZVar v(Int);
    v.setScalar(&value, sizeof(value));
    return v;
}

ZVar ZVar::fromBool(bool value)
{
    ZVar v(Bool);
    // Stored as one byte of 1 or 0, so getBool needs to test just the first byte.
    const uint8_t byte = value ? 1 : 0;
    v.setScalar(&byte, 1);
    return v;
}

ZVar ZVar::fromDouble(double value)
{
    ZVar v(Double);
    v.setScalar(&value, sizeof(value));
    return v;
}

ZVar ZVar::fromInt64(int64_t value)
{
    ZVar v(Int64);
    v.setScalar(&value, sizeof(value));
    return v;
}

ZVar ZVar::fromString(const ZString& value)
{
    ZVar v(String);
    v.text = value;
    return v;
}

int32_t ZVar::getInt() const
{
    // Copied out because a byte array need not be aligned for an int32_t.
    int32_t value;
    std::memcpy(&value, scalar, sizeof(value));
    return value;
}

bool ZVar::getBool() const
{
    return scalar[0] != 0;
}

double ZVar::getDouble() const
{
    double value;
    std::memcpy(&value, scalar, sizeof(value));
    return value;
}

int64_t ZVar::getInt64() const
{
    int64_t value;
    std::memcpy(&value, scalar, sizeof(value));
    return value;
}

ZString ZVar::toString() const
{
    switch (kind)
    {
    case Null:
        return "null";
    case Unset:
        return ZString();
    case Undefined:
        return "undefined";
    case Int:
        return ZString(getInt());
    case Bool:
        return getBool() ? "1" : "0";
    case Double:
        return doubleText(getDouble());
    case String:
        return text;
    case Int64:
        return int64Text(getInt64());
    case Array:
        return "[Array]";
    case Object:
        return "{Object}";
    default:
        return ZString();
    }
}

bool ZVar::toBool() const
{
    switch (kind)
    {
    case Int:
        return getInt() != 0;
    case Int64:
        return getInt64() != 0;
    case Bool:
        return getBool();
    case Double:
        return !(getDouble() == 0.0); // a NaN is true
    case String:
        return text.getIntValue(0) != 0 || isTrueWord(text);
    default:
        return false;
    }
}

bool ZVar::operator==(const ZVar& other) const
{
    // Bool true and Int 1 both read "1" and are equal, and Null equals the String "null". Double
    // 1.0 reads "1.00000000000000000000", so it differs from Int 1.
    if (kind != other.kind)
        return toString().equals(other.toString());
    switch (kind)
    {
    case Int:
        return getInt() == other.getInt();
    case Bool:
        return getBool() == other.getBool();
    case Int64:
        return getInt64() == other.getInt64();
    case Double:
        return getDouble() == other.getDouble();
    case String:
        return text.equals(other.text);
    case Object:
        // Names are compared position by position, so the same members in another order make a
        // different object. The values are then compared as for an array.
        if (memberNames.count() != other.memberNames.count())
            return false;
        for (int i = 0; i < memberNames.count(); ++i)
            if (!memberNames[i].equals(other.memberNames[i]))
                return false;
        [[fallthrough]];
    case Array:
        if (items.count() != other.items.count())
            return false;
        // Items of different kinds fall back to their texts, so an array holding Int 1 equals one
        // holding String "1".
        for (int i = 0; i < items.count(); ++i)
            if (!(items[i] == other.items[i]))
                return false;
        return true;
    default:
        return true; // Null, Unset, Undefined, and any unknown kind equal to itself
    }
}

ZVar& ZVar::addItem(const ZVar& value)
{
    items.add(value);
    return items[items.count() - 1];
}

ZVar& ZVar::addMember(const ZString& name, const ZVar& value)
{
    // Name and value are appended together to keep both lists the same length. The kind is left as
    // it is, so the caller creates the value as an Object.
    memberNames.add(name);
    return addItem(value);
}

int ZVar::indexOfMember(const ZString& name) const
{
    // With duplicate names the first one added is found.
    for (int i = 0; i < memberNames.count(); ++i)
        if (memberNames[i].equals(name))
            return i;
    return -1;
}

void ZVar::setScalar(const void* bytes, int size)
{
    // Clearing first gives the unused bytes a known value when a shorter number is stored. size
    // must not exceed 8.
    std::memset(scalar, 0, sizeof(scalar));
    std::memcpy(scalar, bytes, static_cast<size_t>(size));
}

} // namespace Zarn
