#pragma once

// A variant value: null, a number, a boolean, a text, an array of values or an object of
// named values. The settings store keeps structured data (lists of strings) in it as JSON text.

#include "base/ZList.h"
#include "base/ZString.h"

#include <cstdint>

namespace Zarn
{

class ZVar
{
public:
    // The kind is a plain 32-bit number: a value may carry one outside this set, which then
    // has an empty text form, is false, and is not written as JSON.
    enum Kind : uint32_t
    {
        Null = 0,
        Unset = 1,
        Undefined = 2,
        Int = 3,
        Bool = 4,
        Double = 5,
        String = 6,
        Int64 = 7,
        Array = 8,
        Object = 9
    };

    // Process-wide constants, alive from program start and never changed.
    static const ZVar unsetValue;
    static const ZVar undefinedValue;
    static const ZVar nullValue;

    ZVar(); // Unset
    explicit ZVar(uint32_t kind); // that kind, everything else empty or zero
    ZVar(const ZVar& other);
    // Deep copy by the other's kind (see the .cpp). other must not live inside this value.
    ZVar& operator=(const ZVar& other);
    ~ZVar() = default;

    static ZVar fromInt(int32_t value);
    static ZVar fromBool(bool value);
    static ZVar fromDouble(double value);
    static ZVar fromInt64(int64_t value);
    static ZVar fromString(const ZString& value);

    uint32_t getKind() const { return kind; }
    bool isArray() const { return kind == Array; }
    bool isObject() const { return kind == Object; }

    // The scalar read as the given kind's number, whatever the current kind.
    int32_t getInt() const;
    bool getBool() const;
    double getDouble() const;
    int64_t getInt64() const;
    // The text of a String (left over from an earlier String for other kinds).
    const ZString& getText() const { return text; }

    // The text form: "null", "", "undefined", decimal numbers, "1"/"0", 20-decimal doubles,
    // the text, "[Array]", "{Object}"; empty for an unknown kind.
    ZString toString() const;
    // Numbers: nonzero (a NaN is true); Bool: its value; String: a nonzero decimal integer,
    // or "true"/"yes" ignoring case and surrounding bytes <= 32; everything else false.
    bool toBool() const;

    // Same kind: by value (Double with ==, containers element by element); different kinds:
    // by their text forms, so Int 1, Bool true and String "1" are equal.
    bool operator==(const ZVar& other) const;
    bool operator!=(const ZVar& other) const { return !(*this == other); }

    // ---- Arrays and objects -----------------------------------------------------------
    // Items are the elements of an Array, or the member values of an Object (item i belongs
    // to member name i). No bounds checks: callers stay within 0 <= index < count().

    int count() const { return items.count(); }
    ZVar& operator[](int index) { return items[index]; }
    const ZVar& operator[](int index) const { return items[index]; }
    const ZString& memberName(int index) const { return memberNames[index]; }

    // Appends an array item; returns a reference to it, valid until the next append.
    ZVar& addItem(const ZVar& value);
    // Appends a member (no check for an existing name); returns a reference to its value.
    ZVar& addMember(const ZString& name, const ZVar& value);
    // Index of the member with exactly this name, or -1.
    int indexOfMember(const ZString& name) const;

private:
    uint32_t kind = Unset;
    ZString text;
    uint8_t scalar[8] = {}; // Int: first four bytes; Bool: first byte; Double; Int64
    ZList<ZString> memberNames; // parallel to items for an Object
    ZList<ZVar> items;

    void setScalar(const void* bytes, int size);
};

} // namespace Zarn
