/*
 * Turns a ZVar tree into JSON text by depth-first recursion: writeValue handles a scalar itself
 * and passes an array or object to writeContainer, which calls writeValue again for each element.
 * Text goes straight to the stream as it is produced, so nothing but the current string is
 * buffered. The indent travels down as an argument, while the two layout flags stay fixed for the
 * whole run.
 */
#include "settings/JsonWriter.h"

#include "settings/LenientUtf8.h"

#include <cstring>
#include <string>

namespace Zarn
{

namespace
{

void appendUnicodeEscape(std::string& out, uint32_t unit)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hexDigits[(unit >> shift) & 0xF];
}

// Every code point as ASCII. Decoded code points never exceed 1FFFFF, so both surrogate
// halves fit in four hex digits.
std::string escapeText(const ZString& text)
{
    std::string out;
    const char* p = text.text();
    while (*p != 0)
    {
        // Moves p on by at least one byte, which ends the loop. It can't step over the NUL, since
        // a NUL is not a continuation byte.
        const uint32_t c = decodeLenientUtf8(p);
        switch (c)
        {
        case 7: out += "\\a"; break;
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 32 && c <= 126)
                out += static_cast<char>(c);
            else if (c > 0xFFFF)
            {
                // Splits the 20-bit offset into a high and a low ten bits. For 1F600 the offset is
                // F600, giving D800 + 3D = D83D and DC00 + 200 = DE00.
                appendUnicodeEscape(out, 0xD800 + ((c - 0x10000) >> 10));
                appendUnicodeEscape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
            }
            else
                appendUnicodeEscape(out, c);
            break;
        }
    }
    return out;
}

// Member names keep their bytes, except that a quote or backslash gets a backslash before it:
// without it such a name would not read back as itself.
std::string escapeMemberName(const ZString& name)
{
    std::string out;
    for (const char* p = name.text(); *p != 0; ++p)
    {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out;
}

class Writer
{
public:
    // The two flags are independent bits: kJsonShortest (7) sets both, and its remaining bit is
    // tested by neither.
    Writer(ZOutputStream& output, int optionBits)
        : stream(output),
          compact((optionBits & kJsonCompact) != 0),
          tight((optionBits & kJsonTight) != 0)
    {
    }

    void writeValue(const ZVar& value, int indent)
    {
        switch (value.getKind())
        {
        case ZVar::Null:
        case ZVar::Unset:
            write("null");
            break;
        case ZVar::Undefined:
            write("undefined");
            break;
        case ZVar::Bool:
            write(value.getBool() ? "true" : "false");
            break;
        case ZVar::Int:
        case ZVar::Double:
        case ZVar::Int64:
            write(value.toString());
            break;
        case ZVar::String:
            write("\"" + escapeText(value.getText()) + "\"");
            break;
        case ZVar::Array:
        case ZVar::Object:
            writeContainer(value, indent);
            break;
        default:
            break; // an unknown kind writes nothing
        }
    }

private:
    ZOutputStream& stream;
    const bool compact;
    const bool tight;

    void write(const char* text) { stream.write(text, static_cast<int>(std::strlen(text))); }
    void write(const std::string& text) { stream.write(text.data(), static_cast<int>(text.size())); }
    void write(const ZString& text) { stream.write(text.text(), text.length()); }
    void writeLineBreak() { write(stream.getNewline()); }

    void writeSpaces(int count)
    {
        static const char spaces[] = "                                ";
        // sizeof counts the terminating NUL, which must not reach the stream.
        const int chunk = static_cast<int>(sizeof(spaces)) - 1;
        for (; count > 0; count -= chunk)
            stream.write(spaces, count < chunk ? count : chunk);
    }

    // The opening bracket gets no indentation here, because the caller has already placed the
    // cursor, after spaces or after a member name. An empty container stays on one line as [] or
    // {}. With no options and indent 0, the array 1, 2 gives "[", "  1,", "  2" and "]" on four
    // lines.
    void writeContainer(const ZVar& value, int indent)
    {
        const bool isObject = value.isObject();
        write(isObject ? "{" : "[");
        const int n = value.count();
        if (n > 0)
        {
            if (!compact)
                writeLineBreak();
            for (int i = 0; i < n; ++i)
            {
                if (!compact)
                    writeSpaces(indent + 2);
                if (isObject)
                {
                    write("\"" + escapeMemberName(value.memberName(i)) + "\"");
                    write(compact || tight ? ":" : " : ");
                }
                writeValue(value[i], indent + 2);
                if (i + 1 < n)
                {
                    write(",");
                    if (!compact && !tight)
                        writeLineBreak();
                }
                else if (!compact)
                    writeLineBreak();
            }
            if (!compact)
                writeSpaces(indent);
        }
        write(isObject ? "}" : "]");
    }
};

} // namespace

void writeJson(ZOutputStream& stream, const ZVar& value, int indent, int options)
{
    Writer(stream, options).writeValue(value, indent);
}

} // namespace Zarn
