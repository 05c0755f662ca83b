/*
 * Parses JSON by recursive descent over a string held by reference and one byte position, which
 * the read functions move past whatever they accept. readDocument starts the walk, readValue picks
 * a branch from the next byte, and readObject and readArray call it again for their contents. A
 * refusal records a message and returns a false that passes straight up, until parseStrictJson
 * hands out the message and clears the value. The UTF-8 check serves both the string reader and
 * isStrictUtf8, and a separate helper turns hex text into bytes.
 */
#include "StrictJson.h"

#include "base/HexDigit.h"

#include <cstdint>
#include <cstdlib>

namespace Zarn::test
{

namespace
{

// The length of the well-formed UTF-8 sequence at bytes[at], 0 when there is none.
size_t utf8SequenceLength(const std::string& bytes, size_t at)
{
    // Past the end this yields 0, which is outside the continuation range, so a sequence cut off
    // by the end of the text is refused without reading beyond it. An at equal to the size would
    // give length 1, so callers test at < size first.
    const auto byte = [&](size_t i) { return at + i < bytes.size() ? uint8_t(bytes[at + i]) : uint8_t(0); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint8_t low = 0x80; // the second byte's range, narrowed where a lead allows overlongs or surrogates
    uint8_t high = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to the final return
    // 0, as do 80 to BF and F5 upwards.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        // E0 80 80 would be an overlong NUL, so the second byte starts at A0 after E0. ED A0 80
        // would be the surrogate D800, so it ends at 9F after ED.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        // After F0 a second byte below 90 would encode a code point under 10000; F4 90 would start
        // at 110000, past the last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// Cuts the code point into six-bit groups behind a lead byte: 20AC becomes E2 82 AC. Surrogates
// are not tested here, so readEscape has to combine or refuse them first.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

class Reader
{
public:
    explicit Reader(const std::string& input) : text(input) {}

    bool readDocument(ZVar& value)
    {
        skipSpace();
        if (!readValue(value))
            return false;
        skipSpace();
        // Compares the position instead of looking for a 0 from peek, because a raw NUL byte in
        // the text would look the same as the end.
        return at == text.size() || fail("text after the value");
    }

    std::string error;

private:
    // Only a reference, so the string must outlive the Reader.
    const std::string& text;
    size_t at = 0;

    // Returns false so that a caller can record the error and leave in one statement. Callers
    // return at once, which keeps the first message from being replaced.
    bool fail(const std::string& what)
    {
        error = what + " at byte " + std::to_string(at);
        return false;
    }
    // The 0 given at the end matches none of the expected characters, so running out of text takes
    // the ordinary failure branches.
    char peek() const { return at < text.size() ? text[at] : '\0'; }
    void skipSpace()
    {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++at;
    }
    // The position advances with the match, so the error names the first differing byte: "trux"
    // fails at byte 3. "truex" passes here and fails on the x in the caller.
    bool literal(const char* word)
    {
        for (const char* c = word; *c != 0; ++c, ++at)
            if (peek() != *c)
                return fail(std::string("not the word ") + word);
        return true;
    }

    bool readValue(ZVar& value)
    {
        switch (peek())
        {
        case '{': return readObject(value);
        case '[': return readArray(value);
        case '"':
        {
            std::string bytes;
            if (!readString(bytes))
                return false;
            value = ZVar::fromString(bytes.c_str());
            return true;
        }
        case 't': value = ZVar::fromBool(true); return literal("true");
        case 'f': value = ZVar::fromBool(false); return literal("false");
        case 'n': value = ZVar(ZVar::Null); return literal("null");
        default: return readNumber(value);
        }
    }

    bool readObject(ZVar& value)
    {
        value = ZVar(ZVar::Object);
        ++at;
        skipSpace();
        if (peek() == '}')
            return ++at, true;
        for (;;)
        {
            std::string name;
            if (peek() != '"')
                return fail("a member name must be a string");
            if (!readString(name))
                return false;
            skipSpace();
            if (peek() != ':')
                return fail("':' missing");
            ++at;
            skipSpace();
            ZVar member;
            if (!readValue(member))
                return false;
            value.addMember(name.c_str(), member);
            skipSpace();
            if (peek() == '}')
                return ++at, true;
            if (peek() != ',')
                return fail("',' or '}' missing");
            ++at;
            // Going round again demands a name, so the trailing comma in {"a":1,} is refused at
            // the brace.
            skipSpace();
        }
    }

    bool readArray(ZVar& value)
    {
        value = ZVar(ZVar::Array);
        ++at;
        skipSpace();
        if (peek() == ']')
            return ++at, true;
        for (;;)
        {
            ZVar item;
            if (!readValue(item))
                return false;
            value.addItem(item);
            skipSpace();
            if (peek() == ']')
                return ++at, true;
            if (peek() != ',')
                return fail("',' or ']' missing");
            ++at;
            // After a comma another item is required: in [1,] the bracket reaches readNumber,
            // which reports "no value".
            skipSpace();
        }
    }

    bool readHexUnit(uint32_t& unit)
    {
        unit = 0;
        for (int i = 0; i < 4; ++i, ++at)
        {
            const int digit = hexDigitValue(peek());
            if (digit < 0)
                return fail("\\u needs four hex digits");
            unit = unit * 16 + uint32_t(digit);
        }
        return true;
    }

    bool readEscape(std::string& out)
    {
        const char c = peek();
        ++at;
        switch (c)
        {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return fail(std::string("no such escape \\") + c);
        }
        uint32_t unit = 0;
        if (!readHexUnit(unit))
            return false;
        // A NUL would cut the string short where readValue and readObject pass it on through
        // c_str().
        if (unit == 0)
            return fail("\\u0000");
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail("a low surrogate without a high one");
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            uint32_t low = 0;
            // peek guards only the byte at the current position, so the one after it needs its own
            // bounds test before indexing.
            if (peek() != '\\' || at + 1 >= text.size() || text[at + 1] != 'u')
                return fail("a high surrogate without a low one");
            at += 2;
            if (!readHexUnit(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail("a high surrogate without a low one");
            // Each half carries ten bits: D83D and DE00 give 10000 + F400 + 200 = 1F600 (hex).
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    bool readString(std::string& out)
    {
        ++at; // the opening quote
        for (;;)
        {
            if (at >= text.size())
                return fail("unterminated string");
            const auto byte = uint8_t(text[at]);
            if (byte == '"')
                return ++at, true;
            if (byte < 0x20)
                return fail("a raw control byte in a string");
            if (byte == '\\')
            {
                ++at;
                if (!readEscape(out))
                    return false;
                // The escape's bytes are already in out and the position is past it, so the UTF-8
                // check below is skipped.
                continue;
            }
            const size_t length = utf8SequenceLength(text, at);
            if (length == 0)
                return fail("a byte that is not UTF-8");
            out.append(text, at, length);
            at += length;
        }
    }

    bool digits()
    {
        const size_t start = at;
        while (peek() >= '0' && peek() <= '9')
            ++at;
        return at > start;
    }

    bool readNumber(ZVar& value)
    {
        const size_t start = at;
        if (peek() == '-')
            ++at;
        // A leading zero stands alone: for 01 the number ends after the 0, and the 1 is then
        // refused by whoever expects a separator or the end.
        if (peek() == '0')
            ++at;
        else if (!digits())
            return fail("no value");
        if (peek() == '.')
        {
            ++at;
            if (!digits())
                return fail("a fraction needs digits");
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++at;
            if (peek() == '+' || peek() == '-')
                ++at;
            if (!digits())
                return fail("an exponent needs digits");
        }
        // strtod accepts more than JSON does, such as "inf", hex floats or a leading plus, so it
        // gets only the slice that passed the checks above.
        value = ZVar::fromDouble(std::strtod(text.substr(start, at - start).c_str(), nullptr));
        return true;
    }
};

} // namespace

bool parseStrictJson(const std::string& text, ZVar& value, std::string& error)
{
    Reader reader(text);
    if (reader.readDocument(value))
        return true;
    error = reader.error;
    // A failure deep inside may leave a half-filled object or array here, so the caller gets a
    // default value instead.
    value = ZVar();
    return false;
}

bool isStrictUtf8(const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size();)
    {
        const size_t length = utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// Two digits make one byte, so "0aff" gives 0A FF. An odd length or a bad digit discards
// everything, and the result then equals that for an empty input.
std::string bytesFromHex(const std::string& hex)
{
    std::string bytes;
    if (hex.size() % 2 != 0)
        return std::string();
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        const int high = hexDigitValue(hex[i]);
        const int low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::string();
        bytes += char(high * 16 + low);
    }
    return bytes;
}

} // namespace Zarn::test
