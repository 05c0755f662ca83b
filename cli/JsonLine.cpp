/*
 * Turns a value tree into JSON text on a single line of plain ASCII. appendValue walks the tree
 * recursively and appends to one output string, passing texts and member names to appendText,
 * which decodes UTF-8 and escapes what is not printable ASCII. Bytes that do not decode become
 * U+FFFD there, which loses them, so after each object member exactBytesOf decides whether a
 * second member with the exact bytes in hex must follow. Nothing is kept between calls.
 */
#include "cli/JsonLine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

using Zarn::ZVar;

namespace
{

constexpr char kHexDigits[] = "0123456789abcdef";

std::string bytesOf(const ZVar& text)
{
    // The length is passed along so that a NUL byte inside the text does not cut it short.
    return std::string(text.getText().text(), size_t(text.getText().length()));
}

// The length of the well-formed UTF-8 sequence at text[at], with its code point; 0 when the
// byte there begins none (overlong forms, surrogates and code points past 10FFFF included).
size_t decodeUtf8(const std::string& text, size_t at, uint32_t& codePoint)
{
    // Reads past the end give 0, which is no continuation byte, so a sequence cut off by the end
    // of the text is refused below.
    const auto byte = [&](size_t i) { return at + i < text.size() ? uint8_t(text[at + i]) : uint8_t(0); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0)
        return 0;
    // Keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. C3 A9 gives 3, then (3
    // << 6) | 0x29 = E9.
    codePoint = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
    }
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isUtf8(const std::string& text)
{
    uint32_t codePoint = 0;
    for (size_t at = 0, length = 0; at < text.size(); at += length)
        if ((length = decodeUtf8(text, at, codePoint)) == 0)
            return false;
    return true;
}

void appendUnit(std::string& out, uint32_t unit)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(unit >> shift) & 0xF];
}

void appendText(std::string& out, const std::string& text)
{
    out += '"';
    for (size_t at = 0; at < text.size();)
    {
        uint32_t c = 0;
        const size_t length = decodeUtf8(text, at, c);
        // A bad byte moves on by one, so the loop always advances and each such byte gets its own
        // U+FFFD.
        at += length == 0 ? 1 : length;
        if (length == 0)
            c = 0xFFFD;
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c < 0x7F)
                out += char(c);
            else if (c > 0xFFFF)
            {
                // A code point above FFFF needs a surrogate pair: 1F600 less 10000 is F600, whose
                // upper bits give D83D and lower ten DE00.
                appendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
                appendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
            }
            else
                appendUnit(out, c);
            break;
        }
    }
    out += '"';
}

ZVar hexOf(const std::string& bytes)
{
    std::string hex;
    for (const char c : bytes)
    {
        hex += kHexDigits[uint8_t(c) >> 4];
        hex += kHexDigits[uint8_t(c) & 0xF];
    }
    return ZVar::fromString(hex.c_str());
}

// The "<name>Hex" value a member needs: true, with hex set, for a text that is not UTF-8 and
// for a list holding such texts.
bool exactBytesOf(const ZVar& value, ZVar& hex)
{
    if (value.getKind() == ZVar::String)
    {
        const std::string bytes = bytesOf(value);
        if (isUtf8(bytes))
            return false;
        hex = hexOf(bytes);
        return true;
    }
    if (!value.isArray())
        return false;
    bool needed = false;
    hex = ZVar(ZVar::Array);
    for (int i = 0; i < value.count(); ++i)
    {
        const bool exact = value[i].getKind() == ZVar::String && !isUtf8(bytesOf(value[i]));
        // Null holds the place of a good text, so positions match the list: "a" and the byte FF
        // give [null,"ff"]. Lists inside the list are not searched.
        hex.addItem(exact ? hexOf(bytesOf(value[i])) : ZVar(ZVar::Null));
        needed = needed || exact;
    }
    return needed;
}

void appendValue(std::string& out, const ZVar& value)
{
    switch (value.getKind())
    {
    case ZVar::Bool: out += value.getBool() ? "true" : "false"; break;
    case ZVar::Int:
    case ZVar::Int64: out += value.toString().text(); break;
    case ZVar::Double:
    {
        // JSON has no infinity or NaN, so those stay null; 17 significant digits bring a double
        // back exactly.
        char number[32] = "null";
        if (std::isfinite(value.getDouble()))
            std::snprintf(number, sizeof number, "%.17g", value.getDouble());
        out += number;
        break;
    }
    case ZVar::String: appendText(out, bytesOf(value)); break;
    case ZVar::Array:
        out += '[';
        for (int i = 0; i < value.count(); ++i)
        {
            if (i > 0)
                out += ',';
            appendValue(out, value[i]);
        }
        out += ']';
        break;
    case ZVar::Object:
        out += '{';
        for (int i = 0; i < value.count(); ++i)
        {
            const std::string name(value.memberName(i).text(), size_t(value.memberName(i).length()));
            if (i > 0)
                out += ',';
            appendText(out, name);
            out += ':';
            appendValue(out, value[i]);
            ZVar hex;
            // Only object members get the hex twin, as a bare list item or top-level text has no
            // name to attach it to.
            if (exactBytesOf(value[i], hex))
            {
                out += ',';
                appendText(out, name + "Hex");
                out += ':';
                appendValue(out, hex);
            }
        }
        out += '}';
        break;
    default: out += "null"; break;
    }
}

} // namespace

std::string jsonLine(const ZVar& value)
{
    std::string out;
    appendValue(out, value);
    return out;
}
