/*
 * Turns known-answer text into records and converts between hex and bytes. readVectorFile goes
 * line by line, gathers fields into one current record and moves it to the result at each
 * boundary; the section name carries over to the records that follow. Bad input gives an empty
 * result rather than an error, so a caller has to check for that.
 */
#include "tests/crypto/VectorFile.h"

#include "base/HexDigit.h"
#include "tests/TestSupport.h"

#include <sstream>

namespace Zarn::test
{

namespace
{

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

} // namespace

std::vector<uint8_t> VectorRecord::bytes(const std::string& name) const
{
    return fromHex(get(name));
}

std::vector<VectorRecord> readVectorFile(const char* name)
{
    std::istringstream in(readFile(dataFile(name)));
    std::vector<VectorRecord> records;
    std::string section;
    VectorRecord current;
    // A record without fields is skipped, so repeated blank lines, or a section line right after
    // one, add nothing.
    auto flush = [&] {
        if (!current.fields.empty())
            records.push_back(current);
        current = VectorRecord();
    };

    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw))
    {
        ++lineNumber;
        const std::string line = trim(raw);
        if (line.empty())
        {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']')
        {
            flush();
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto equals = line.find('=');
        // One line without '=' voids the whole file, including the records already read.
        if (equals == std::string::npos)
            return {};
        const std::string key = trim(line.substr(0, equals));
        // The value keeps everything after "= " (a base64 text may end in "=").
        std::string value = raw.substr(raw.find('=') + 1);
        // Just one space is removed, and the value comes from the untrimmed line, so further
        // leading or trailing spaces stay part of it.
        if (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        if (current.fields.count(key) != 0)
            flush();
        if (current.fields.empty())
        {
            current.section = section;
            current.line = lineNumber;
        }
        current.fields[key] = value;
    }
    // The last record has no boundary after it when the file ends without a blank line.
    flush();
    return records;
}

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        const int high = hexDigitValue(hex[i]);
        const int low = hexDigitValue(hex[i + 1]);
        // A bad digit empties the whole result; a valid pair such as A5 gives 10 * 16 + 5 = 165.
        if (high < 0 || low < 0)
            return {};
        bytes.push_back(uint8_t(high * 16 + low));
    }
    return bytes;
}

std::string toHex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < count; ++i)
    {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

} // namespace Zarn::test
