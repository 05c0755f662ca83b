/*
 * Turns JSON text into a tree of ZVar values by recursive descent, in a lenient or a strict
 * syntax. parseJson builds a Reader, whose run reads the root container; readValue picks a routine
 * by the next character, and arrays and objects call it again for their content. The routines
 * share one position that moves forward through the text and one result, where a failing routine
 * records its message and returns false so that its callers stop.
 */
#include "settings/JsonReader.h"

#include "settings/LenientUtf8.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace Zarn
{

namespace
{

// A string's UTF-8 buffer starts with room for this many bytes.
constexpr size_t kStringBufferStart = 256;

// The lenient set: besides standard JSON's four characters it takes vertical tab (11) and form
// feed (12).
bool isWhitespace(uint32_t c)
{
    return (c >= 9 && c <= 13) || c == 32;
}

bool isDigit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

// The end of the text (0) also gives -1, so loops that read hex digits stop there.
int hexValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// from_chars reports overflow and underflow alike and leaves the value alone; the C library's
// conversion gives +-HUGE_VAL or 0 there. Tell them apart by the decimal exponent of the text.
double outOfRangeValue(const char* first, const char* last)
{
    const char* p = first;
    long integerDigits = 0;   // significant digits before the point
    long leadingZeros = 0;    // zeros right after the point when the integer part is zero
    // Leading zeros are skipped uncounted, since they do not add to the size of the number.
    while (p < last && *p == '0')
        ++p;
    while (p < last && isDigit(static_cast<uint8_t>(*p)))
        ++integerDigits, ++p;
    if (p < last && *p == '.')
    {
        ++p;
        if (integerDigits == 0)
            while (p < last && *p == '0')
                ++leadingZeros, ++p;
        while (p < last && isDigit(static_cast<uint8_t>(*p)))
            ++p;
    }
    long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negative = p < last && *p == '-';
        if (p < last && (*p == '-' || *p == '+'))
            ++p;
        // The exponent stops growing once it reaches 1000000, so it stays below ten million and
        // cannot overflow a long; further digits are still consumed.
        for (; p < last && isDigit(static_cast<uint8_t>(*p)); ++p)
            if (exponent < 1000000)
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    // For 12e400 this is 2 + 400 = 402, so the result is infinity; for 0.001e-400 it is -2 - 400 =
    // -402, so the result is 0.
    const long magnitude = (integerDigits > 0 ? integerDigits : -leadingZeros) + exponent;
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Whether text (up to its NUL) is well-formed UTF-8: no overlong forms, surrogates or code
// points past 10FFFF.
bool isWellFormedUtf8(const char* text)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0)
    {
        const uint8_t lead = *p++;
        if (lead < 0x80)
            continue;
        // Leads 80 to C1 and F5 to FF give -1: they are stray continuation bytes, overlong
        // two-byte forms or values past 10FFFF.
        const int further = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                          : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
        if (further < 0)
            return false;
        // The second byte's range rules out overlong forms, surrogates and values past 10FFFF.
        const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        // A NUL in place of a continuation byte fails here or in the loop below, so a cut-off
        // sequence does not lead past the end of the text.
        if (*p < low || *p > high)
            return false;
        for (int i = 0; i < further; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

// Whether the number at p follows standard JSON's grammar, up to the first byte that cannot
// belong to a number: no leading zero, digits after a point and in an exponent.
bool isStandardNumber(const char* p)
{
    // Moves p itself past a run of digits and tells whether there was at least one.
    const auto digits = [&p] {
        const char* start = p;
        while (isDigit(static_cast<uint8_t>(*p)))
            ++p;
        return p > start;
    };
    // A leading zero is the whole integer part: in 012 only the 0 is consumed, and the 1 left over
    // makes the final test return false.
    if (*p == '0')
        ++p;
    else if (!digits())
        return false;
    if (*p == '.' && (++p, !digits()))
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!digits())
            return false;
    }
    return !(isDigit(static_cast<uint8_t>(*p)) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-');
}

// Parser for one text and one run. depth is lowered only when a container closes properly, so
// after a failure it keeps its value and the Reader must not be used again.
class Reader
{
public:
    Reader(const char* text, ZVar& rootTarget, JsonSyntax syntax)
        : position(text), end(text + std::strlen(text)), root(rootTarget), strict(syntax == JsonSyntax::strict)
    {
    }

    JsonResult run()
    {
        // Checked over the whole text before any decoding, so the strict checks further on work on
        // well-formed characters.
        if (strict && !isWellFormedUtf8(position))
        {
            failWithoutQuote("Text is not well-formed UTF-8");
            return result;
        }
        skipWhitespace();
        const uint32_t c = peek();
        // Blank text succeeds in the lenient syntax and leaves the root unset. A bare scalar such
        // as 5 fails in both syntaxes, since the root must be an array or an object.
        if (c == 0 && strict)
            fail("Expected '{' or '['", position);
        else if (c == 0)
            root = ZVar::unsetValue;
        else if (c == '[')
            readArray(root);
        else if (c == '{')
            readObject(root);
        else
            fail("Expected '{' or '['", position);
        // The lenient syntax ignores what follows the root: [1] x gives an array there but fails
        // when strict.
        if (strict && !result.failed)
        {
            skipWhitespace();
            if (peek() != 0)
                fail("Text after the value", position);
        }
        return result;
    }

private:
    const char* position;
    const char* const end;
    ZVar& root;
    const bool strict;
    int depth = 0;
    JsonResult result;

    uint32_t peek() const
    {
        // Decoding moves the pointer it is given, so a copy is used and position stays where it
        // is.
        const char* p = position;
        return decodeLenientUtf8(p);
    }

    uint32_t next()
    {
        return decodeLenientUtf8(position);
    }

    // Standard JSON's whitespace is space, tab, line feed and carriage return only.
    bool isSpace(uint32_t c) const
    {
        return strict ? c == ' ' || c == '\t' || c == '\n' || c == '\r' : isWhitespace(c);
    }

    void skipWhitespace()
    {
        // The end of the text counts as no space in either syntax, which ends the loop.
        while (isSpace(peek()))
            next();
    }

    // The message, then ": " and up to kJsonQuoteLength bytes of the text from at, quoted.
    bool fail(const char* message, const char* at)
    {
        const int available = static_cast<int>(end - at);
        result.failed = true;
        result.message = ZString(message) + ": \"" +
                         ZString(at, available < kJsonQuoteLength ? available : kJsonQuoteLength) + "\"";
        return false;
    }

    bool failWithoutQuote(const char* message)
    {
        result.failed = true;
        result.message = message;
        return false;
    }

    bool readValue(ZVar& target)
    {
        skipWhitespace();
        // Kept from before a minus sign, so that the quoted text in an error includes the sign.
        const char* start = position;
        switch (peek())
        {
        case '\'':
            if (strict)
                return fail("Syntax error", start);
            return readString(target);
        case '"':
            return readString(target);
        case '[':
            return readArray(target);
        case '{':
            return readObject(target);
        case '-':
            next();
            // The lenient syntax reads "- 5" as -5; in the strict one the space fails the digit
            // test that follows.
            if (!strict)
                skipWhitespace();
            if (!isDigit(peek()))
                return fail("Syntax error", start);
            return readNumber(target, true);
        case 't':
            return readWord("true", ZVar::fromBool(true), target);
        case 'f':
            return readWord("false", ZVar::fromBool(false), target);
        case 'n':
            return readWord("null", ZVar::nullValue, target);
        default:
            if (isDigit(peek()))
                return readNumber(target, false);
            return fail("Syntax error", start);
        }
    }

    bool readWord(const char* word, const ZVar& value, ZVar& target)
    {
        const size_t length = std::strlen(word);
        // The comparison stops at the NUL, so a cut-off word such as "tr" is not read past its
        // end. The character after the word is not looked at: in [trueX] the array refuses the X,
        // where it expects a comma or bracket.
        if (std::strncmp(position, word, length) != 0)
            return fail("Syntax error", position);
        position += length;
        target = value;
        return true;
    }

    // At the opening quote; the same character closes the string.
    bool readString(ZVar& target)
    {
        const uint32_t quote = next();
        std::string buffer;
        buffer.reserve(kStringBufferStart);
        for (;;)
        {
            uint32_t c = next();
            // Compared before escapes are decoded, so an escaped quote becomes part of the string
            // and does not close it.
            if (c == quote)
                break;
            // Sees raw characters only; a line feed written as an escape is decoded after this
            // test and is accepted.
            if (strict && c != 0 && c < 0x20)
                return failWithoutQuote("Control character in string constant");
            if (c == '\\' && !readEscape(c))
                return false;
            // Tested after the escape, because a backslash can be the last character of the text,
            // and readEscape then hands back 0.
            if (c == 0)
                return failWithoutQuote("Unexpected end-of-input in string constant");
            char bytes[4];
            buffer.append(bytes, static_cast<size_t>(utf8Encode(c, bytes)));
        }
        target = ZVar::fromString(ZString(buffer.c_str(), static_cast<int>(buffer.size())));
        return true;
    }

    // After the backslash; c receives the code point the escape stands for (0 at the end).
    bool readEscape(uint32_t& c)
    {
        c = next();
        // strchr converts its argument to char, so the test for 0x80 must come first: U+0122 would
        // otherwise be cut to 0x22 and pass as a quote.
        if (strict && c != 0 && (c >= 0x80 || std::strchr("\"\\/bfnrtu", static_cast<int>(c)) == nullptr))
            return failWithoutQuote("Syntax error in escape sequence");
        switch (c)
        {
        case 'a': c = 7; break;
        case 'b': c = 8; break;
        case 'f': c = 12; break;
        case 'n': c = 10; break;
        case 'r': c = 13; break;
        case 't': c = 9; break;
        case 'u':
            if (!readHexUnit(c))
                return failWithoutQuote("Syntax error in unicode escape sequence");
            combineSurrogatePair(c);
            // A value still in this range after the pairing is a lone half, which only the lenient
            // syntax lets through.
            if (strict && c >= 0xD800 && c <= 0xDFFF)
                return failWithoutQuote("Syntax error in unicode escape sequence");
            break;
        default:
            break; // the character stands for itself
        }
        return true;
    }

    // The four hex digits of a \u escape.
    bool readHexUnit(uint32_t& unit)
    {
        unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = hexValue(next());
            if (digit < 0)
                return false;
            unit = unit * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

    // The writer escapes code points above FFFF as a surrogate pair; joining the pair again
    // makes such text read back as the bytes it was written from. A lone half stays as it is.
    void combineSurrogatePair(uint32_t& c)
    {
        // position[1] is read only when position[0] is a backslash, so the look-ahead does not
        // pass the terminating NUL.
        if (c < 0xD800 || c > 0xDBFF || position[0] != '\\' || position[1] != 'u')
            return;
        uint32_t low = 0;
        for (int i = 2; i < 6; ++i)
        {
            // Read without moving position: if the second escape is no low half, it is left to be
            // decoded as a character of its own.
            const int digit = hexValue(static_cast<uint8_t>(position[i]));
            if (digit < 0)
                return;
            low = low * 16 + static_cast<uint32_t>(digit);
        }
        if (low < 0xDC00 || low > 0xDFFF)
            return;
        position += 6;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }

    // At the first digit; a minus sign before it has been consumed.
    bool readNumber(ZVar& target, bool negative)
    {
        const char* digits = position;
        if (strict && !isStandardNumber(digits))
            return fail("Syntax error in number", digits);
        uint64_t magnitude = 0; // wraps silently for literals beyond 64 bits
        while (isDigit(peek()))
            magnitude = magnitude * 10 + (next() - '0');

        const uint32_t c = peek();
        if (c == '.' || c == 'e' || c == 'E')
        {
            double value = 0.0;
            // Starts again at the first digit, so the magnitude gathered above is not used. In 1e]
            // the conversion stops before the e, which the enclosing container then refuses.
            const auto parsed = std::from_chars(digits, end, value);
            // parsed.ptr is past the number even when the range is exceeded, so it bounds the text
            // to examine and is where reading goes on.
            if (parsed.ec == std::errc::result_out_of_range)
                value = outOfRangeValue(digits, parsed.ptr);
            position = parsed.ptr;
            target = ZVar::fromDouble(negative ? -value : value);
            return true;
        }
        // An integer must be followed by a space, a separator, a closing bracket or the end, so
        // 12abc is refused here.
        if (!(isSpace(c) || c == 0 || c == ',' || c == ']' || c == '}'))
            return fail("Syntax error in number", digits);

        // The same limit serves both signs: 2147483647 and -2147483647 become Int, while
        // -2147483648 has a magnitude one higher and is stored as a 64-bit value.
        if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        {
            const int32_t value = static_cast<int32_t>(magnitude);
            target = ZVar::fromInt(negative ? -value : value);
        }
        else
        {
            // Unsigned negation, then the two's-complement reading: no signed overflow.
            target = ZVar::fromInt64(static_cast<int64_t>(negative ? 0 - magnitude : magnitude));
        }
        return true;
    }

    bool enterContainer(const char* at)
    {
        // Arrays and objects recurse through readValue, so this limit also bounds the use of the
        // call stack.
        if (depth >= kMaxJsonNesting)
            return fail("Nesting too deep", at);
        ++depth;
        return true;
    }

    // At the "[".
    bool readArray(ZVar& target)
    {
        if (!enterContainer(position))
            return false;
        next();
        // Set before the elements are read, so after a failure the target may hold part of the
        // data; callers must look at the result's failed flag first.
        target = ZVar(ZVar::Array);
        for (;;)
        {
            skipWhitespace();
            const uint32_t c = peek();
            // Tested at the start of each round, which covers the empty array and, in the lenient
            // syntax, a trailing comma: [1,] has one element.
            if (c == ']')
                break;
            if (c == 0)
                return failWithoutQuote("Unexpected end-of-input in array declaration");
            // The element is added first and filled in place. Nothing else is added to this array
            // until readValue returns, so the reference is not disturbed meanwhile.
            if (!readValue(target.addItem(ZVar::unsetValue)))
                return false;
            skipWhitespace();
            const uint32_t after = peek();
            if (after == ']')
                break;
            if (after != ',')
                return fail("Expected object array item, but found", position);
            next();
            // Catches the trailing comma that the test at the top of the loop would accept.
            if (strict && (skipWhitespace(), peek() == ']'))
                return fail("Expected object array item, but found", position);
        }
        next();
        --depth;
        return true;
    }

    // At the "{".
    bool readObject(ZVar& target)
    {
        if (!enterContainer(position))
            return false;
        next();
        target = ZVar(ZVar::Object);
        for (;;)
        {
            skipWhitespace();
            const uint32_t c = peek();
            if (c == '}')
                break;
            if (c == 0)
                return failWithoutQuote("Unexpected end-of-input in object declaration");
            // Member names need double quotes in both syntaxes, although the lenient one takes
            // single quotes around string values.
            if (c != '"')
                return fail("Expected object member declaration, but found", position);
            const char* nameStart = position;
            ZVar name;
            if (!readString(name))
                return false;
            // An empty name is refused in both syntaxes; the error quotes the text from the
            // opening quote of the name.
            if (name.getText().isEmpty())
                return fail("Expected object member declaration, but found", nameStart);
            skipWhitespace();
            if (peek() != ':')
                return fail("Expected ':', but found", position);
            next();

            // A repeated name keeps its first position and takes the new value.
            const int existing = target.indexOfMember(name.getText());
            if (strict && existing >= 0)
                return fail("Member name repeated", nameStart);
            // In the lenient syntax {"a":1,"b":2,"a":3} gives a = 3 followed by b = 2. The old
            // value is reset first, so nothing of it remains if reading the new one fails.
            ZVar& member = existing >= 0 ? (target[existing] = ZVar::unsetValue)
                                         : target.addMember(name.getText(), ZVar::unsetValue);
            if (!readValue(member))
                return false;
            skipWhitespace();
            const uint32_t after = peek();
            if (after == '}')
                break;
            if (after != ',')
                return fail("Expected object member declaration, but found", position);
            next();
            if (strict && (skipWhitespace(), peek() == '}'))
                return fail("Expected object member declaration, but found", position);
        }
        next();
        --depth;
        return true;
    }
};

} // namespace

JsonResult parseJson(const char* utf8, ZVar& target, JsonSyntax syntax)
{
    // A null pointer is read as empty text: an unset root in the lenient syntax, a failure in the
    // strict one.
    return Reader(utf8 != nullptr ? utf8 : "", target, syntax).run();
}

JsonResult parseJson(const ZString& text, ZVar& target, JsonSyntax syntax)
{
    // The length is not passed on, so parsing ends at the first NUL byte.
    return parseJson(text.text(), target, syntax);
}

} // namespace Zarn
