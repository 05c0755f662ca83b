// RSA key texts from arbitrary input, through the DER walks and the raw operations: nothing may
// crash, read out of bounds or hang, and a signature is either empty or one block of text.
// The first byte chooses how the rest is used: bit 0 clear, the rest is DER and is base64-encoded
// into a key text (so the walks see structure); set, the rest is the key text itself. Bit 1 also
// runs the private operation and a signature.

#include "crypto/Base64.h"
#include "crypto/RsaKey.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr int kBlockSize = RsaKey::kDefaultKeyBits / 8;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "rsa_key: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    Zarn::ZString text;
    if ((mode & 1) == 0)
        text = base64Encode(data, int(size));
    else
        text = Zarn::ZString(std::string(reinterpret_cast<const char*>(data),
                                         strnlen(reinterpret_cast<const char*>(data), size))
                                 .c_str());

    RsaKey key;
    key.setKeyText(text);
    if (key.getBlockSize() != kBlockSize)
        fail("the block size changed");

    uint8_t input[kBlockSize];
    for (int i = 0; i < kBlockSize; ++i)
        input[i] = uint8_t(i * 37 + 11);
    uint8_t output[kBlockSize], again[kBlockSize];
    key.applyPublic(input, output);

    if (mode & 2)
    {
        // A doctored key may hold CRT values that disagree with d: the two paths may then
        // differ, so only their survival is checked.
        key.applyPrivate(input, 24, output);
        key.applyPrivatePlain(input, 24, again);
        const uint8_t message[RsaKey::kMessageSize] = {1, 2, 3};
        const Zarn::ZString signature = key.sign(message);
        if (!signature.isEmpty() && signature.length() != 172)
            fail("signature text length");
        key.verify(message, signature);
    }
    return 0;
}
