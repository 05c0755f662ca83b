// Base64 decoding of arbitrary text. Whatever decodes must encode to a text that decodes to the
// same bytes, and the input bytes themselves must survive encoding and decoding unchanged.

#include "crypto/Base64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "base64: %s\n", what);
    std::abort();
}

bool sameBytes(const SecureBuffer& a, const uint8_t* b, size_t size)
{
    return a.size() == size && (size == 0 || std::memcmp(a.data(), b, size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // ZString holds no NUL byte: the text is the input up to its first NUL.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    SecureBuffer decoded;
    if (base64Decode(Zarn::ZString(text.c_str()), decoded))
    {
        size_t padding = 0;
        while (padding < text.size() && text[text.size() - 1 - padding] == '=')
            ++padding;
        const size_t kept = text.size() - padding + (padding < 2 ? padding : 2);
        if (decoded.size() != kept / 4 * 3 - (padding < 2 ? padding : 2))
            fail("decoded length does not follow from the text length");
        const Zarn::ZString again = base64Encode(decoded.data(), int(decoded.size()));
        if (size_t(again.length()) != kept)
            fail("re-encoded length differs");
        SecureBuffer twice;
        if (!base64Decode(again, twice) || !sameBytes(twice, decoded.data(), decoded.size()))
            fail("re-encoded text does not decode to the same bytes");
    }

    const Zarn::ZString encoded = base64Encode(data, int(size));
    if (size_t(encoded.length()) != (size + 2) / 3 * 4)
        fail("encoded length");
    SecureBuffer roundTrip;
    if (!base64Decode(encoded, roundTrip) || !sameBytes(roundTrip, data, size))
        fail("encoded input does not decode back");
    return 0;
}
