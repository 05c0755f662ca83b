#include "crypto/SecureBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<uint8_t> bytesOf(const SecureBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// Wipes cover only the bytes in use and growing fills nothing, so every way of giving bytes
// up must leave them zero: a secret once held never shows again when the buffer grows.
TEST(SecureBuffer, BytesGivenUpAreZeroWhenTheBufferGrowsAgain)
{
    const std::vector<uint8_t> secret(100, 0xA5);
    const std::vector<uint8_t> zeros(100, 0);
    struct Case
    {
        const char* name;
        void (*giveUp)(SecureBuffer&);
        size_t kept; // leading bytes still the secret's
    };
    const Case cases[] = {
        { "shrink", [](SecureBuffer& b) { b.resize(10); }, 10 },
        { "drop the front", [](SecureBuffer& b) { b.removeFront(60); }, 40 },
        { "drop everything from the front", [](SecureBuffer& b) { b.removeFront(500); }, 0 },
        { "clear", [](SecureBuffer& b) { b.clear(); }, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SecureBuffer buffer;
        buffer.append(secret.data(), secret.size());
        c.giveUp(buffer);
        ASSERT_EQ(buffer.size(), c.kept);
        buffer.resize(100);
        const std::vector<uint8_t> all = bytesOf(buffer);
        EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + c.kept), std::vector<uint8_t>(c.kept, 0xA5));
        EXPECT_EQ(std::vector<uint8_t>(all.begin() + c.kept, all.end()), std::vector<uint8_t>(zeros.begin() + c.kept, zeros.end()));
        // Growing past the block moves the bytes into a new one, zero beyond them.
        buffer.resize(1000);
        EXPECT_EQ(std::vector<uint8_t>(buffer.data() + c.kept, buffer.data() + 1000), std::vector<uint8_t>(1000 - c.kept, 0));
    }
}

} // namespace
