/*
 * Converts between bytes and base64 text in groups of three bytes and four characters, each
 * passing through one 24-bit number. Encoding marks a short last group with "="; decoding counts
 * those marks first, treats them as zero bits and cuts the extra bytes off at the end.
 */
#include "crypto/Base64.h"

namespace
{

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, -1 for anything else ("=" included).
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

Zarn::ZString base64Encode(const uint8_t* bytes, int count)
{
    Zarn::ZString result;
    if (count <= 0)
        return result;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    result.clearAndReserve((count + 2) / 3 * 4);
    for (int i = 0; i < count; i += 3)
    {
        const int available = count - i < 3 ? count - i : 3;
        // Absent bytes stay zero. The bytes 0x41 0x42 give 0x414200, which splits into 16, 20, 8
        // and a padded place: "QUI=".
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (available > 1)
            group |= uint32_t(bytes[i + 1]) << 8;
        if (available > 2)
            group |= bytes[i + 2];
        result.append(kAlphabet[(group >> 18) & 63]);
        result.append(kAlphabet[(group >> 12) & 63]);
        result.append(available > 1 ? kAlphabet[(group >> 6) & 63] : '=');
        result.append(available > 2 ? kAlphabet[group & 63] : '=');
    }
    return result;
}

bool base64Decode(const Zarn::ZString& text, SecureBuffer& out)
{
    out.clear();
    const char* chars = text.text();
    int length = text.length();
    if (length == 0)
        return true;

    int padding = 0;
    while (padding < length && chars[length - 1 - padding] == '=')
        ++padding;
    // "QQ===" is cut to "QQ==" and gives one byte, while "====" shrinks to two characters and
    // fails the length test below.
    if (padding > 2)
    {
        length -= padding - 2; // surplus "=" are ignored
        padding = 2;
    }
    if (length % 4 != 0)
        return false;

    out.resize(size_t(length) / 4 * 3);
    if (out.size() != size_t(length) / 4 * 3)
        return false; // no memory for the bytes
    uint8_t* target = out.data();
    const int lastGroup = length - 4;
    for (int i = 0; i < length; i += 4)
    {
        uint32_t group = 0;
        for (int j = 0; j < 4; ++j)
        {
            int value = sextet(chars[i + j]);
            // Only the counted marks at the very end are accepted; an "=" anywhere else has the
            // value -1 and fails.
            const bool isPadding = i == lastGroup && j >= 4 - padding;
            if (isPadding)
                value = 0;
            else if (value < 0)
            {
                // Drops the groups decoded so far, so a failure leaves no partial result.
                out.clear();
                return false;
            }
            group = (group << 6) | uint32_t(value);
        }
        *target++ = uint8_t(group >> 16);
        *target++ = uint8_t(group >> 8);
        *target++ = uint8_t(group);
    }
    // Each mark stood for one byte that was not real: "QUI=" decodes to three bytes and keeps two.
    out.resize(out.size() - size_t(padding));
    return true;
}
