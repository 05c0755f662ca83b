// RsaKey with a key text that names a held key: every private operation goes to the holder,
// and its results are checked before they are used.
#include "crypto/Base64.h"
#include "crypto/HeldPrivateKey.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/crypto/VectorFile.h"

#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstring>

using namespace Zarn;
using namespace Zarn::test;

namespace
{

// Checks that an RsaKey whose text names a registered holder gives the same results as the same
// key loaded from its own text, and refuses wrong ones. The fixture generates one key pair, wraps
// it in an OpenSslHolder registered under kKeyText, and loads both RsaKeys. The holder's counter
// shows which operations reached it, and corruptAt makes it answer wrongly while still reporting
// success. The registration lives outside the fixture, so it has to be made before a held key is
// used and dropped after each test.
constexpr size_t k = 128;
const ZString kKeyText("pkcs11:token=test;object=signer?module-path=/none");

// A holder doing the private operations with OpenSSL, as a token would; corrupt, when set,
// flips one byte of its next results.
class OpenSslHolder : public HeldPrivateKey
{
public:
    explicit OpenSslHolder(EVP_PKEY* key) : key(key) {}

    ZString publicKeyText() const override { return ZString(spkiText(key).c_str()); }

    // The hash is signed as a finished SHA-1 digest: EVP_PKEY_sign does not hash, and setting the
    // digest type only puts its identifier into the padding. This padding has no random part, so
    // the result can be compared byte for byte with fileKey's.
    bool signSha1(const uint8_t hash[kHashSize], uint8_t signature[kBlockSize]) const override
    {
        ++calls;
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
        size_t size = kBlockSize;
        const bool done = context != nullptr && EVP_PKEY_sign_init(context) == 1
                          && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
                          && EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) == 1
                          && EVP_PKEY_sign(context, signature, &size, hash, kHashSize) == 1 && size == k;
        // Freeing a null context is allowed, so a failed creation leaves by the same path.
        EVP_PKEY_CTX_free(context);
        // Spoiling comes after OpenSSL is finished and leaves done alone, so the caller is told of
        // success and gets a wrong block.
        spoil(signature);
        return done;
    }

    bool applyPrivate(const uint8_t input[kBlockSize], uint8_t output[kBlockSize]) const override
    {
        ++calls;
        const auto result = rawPrivate(key, std::vector<uint8_t>(input, input + kBlockSize));
        // Checked before the copy, which reads k bytes from the result.
        if (result.size() != k)
            return false;
        std::memcpy(output, result.data(), k);
        spoil(output);
        return true;
    }

    // A negative value turns spoiling off; 0 to 127 picks the byte. It stays in force until it is
    // changed.
    int corruptAt = -1;
    // Mutable because the overrides are const. It goes up before the work starts, so failed calls
    // count too.
    mutable std::atomic<int> calls { 0 };

private:
    void spoil(uint8_t* block) const
    {
        if (corruptAt >= 0)
            block[corruptAt] ^= 0x01;
    }
    // Not owned: the fixture's pkey has to outlive every call to the holder.
    EVP_PKEY* key;
};

class HeldKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pkey = generateRsaKey();
        holder = std::make_shared<OpenSslHolder>(pkey.get());
        registerHeldKey(kKeyText, holder);
        fileKey.setKeyText(ZString(pkcs8Text(pkey.get()).c_str()));
        heldKey.setKeyText(kKeyText);
    }
    // Runs before the fixture's members are destroyed, so the registration is gone before pkey is
    // freed.
    void TearDown() override { forgetHeldKeys(); }

    Pkey pkey;
    std::shared_ptr<OpenSslHolder> holder;
    RsaKey fileKey, heldKey;
};

} // namespace

TEST_F(HeldKeyTest, SignsAndUnwrapsExactlyAsTheSameKeyFromItsText)
{
    ASSERT_TRUE(heldKey.isHeld());
    EXPECT_FALSE(fileKey.isHeld());
    for (int round = 0; round < 3; ++round)
    {
        const auto message = randomBytes(RsaKey::kMessageSize);
        const ZString signature = heldKey.sign(message.data());
        EXPECT_EQ(signature, fileKey.sign(message.data()));
        EXPECT_TRUE(fileKey.verify(message.data(), signature));
        EXPECT_TRUE(heldKey.verify(message.data(), signature)) << "the public half comes from the holder";

        // A session key as the container wraps it: 24 bytes, shorter than the block.
        const auto sessionKey = randomBytes(24);
        uint8_t fromHolder[k], fromText[k], back[k];
        ASSERT_TRUE(heldKey.applyPrivate(sessionKey.data(), int(sessionKey.size()), fromHolder));
        ASSERT_TRUE(fileKey.applyPrivate(sessionKey.data(), int(sessionKey.size()), fromText));
        EXPECT_EQ(toHex(std::vector<uint8_t>(fromHolder, fromHolder + k)), toHex(std::vector<uint8_t>(fromText, fromText + k)));
        ASSERT_TRUE(fileKey.applyPublic(fromHolder, back));
        // The public operation gives back the whole 128-byte block with the session key at its
        // end, here from byte 104.
        EXPECT_EQ(0, std::memcmp(back + k - sessionKey.size(), sessionKey.data(), sessionKey.size()));
    }
    // Three rounds with one sign and one applyPrivate each make 6; verifying adds none.
    EXPECT_EQ(holder->calls.load(), 6) << "every private operation went to the holder";
}

TEST_F(HeldKeyTest, AWrongResultFromTheHolderIsNeverHandedOut)
{
    const auto message = randomBytes(RsaKey::kMessageSize);
    const auto block = randomBytes(24);
    for (int position : {0, 1, 64, 127})
    {
        holder->corruptAt = position;
        RsaKey key;
        key.setKeyText(kKeyText);
        uint8_t output[k];
        // The holder gave no reason: one noted by an earlier operation must not be taken for it.
        noteHeldKeyFailure("an earlier operation's reason");
        EXPECT_TRUE(key.sign(message.data()).isEmpty()) << "byte " << position;
        EXPECT_TRUE(takeHeldKeyFailure().isEmpty());
        noteHeldKeyFailure("an earlier operation's reason");
        EXPECT_FALSE(key.applyPrivate(block.data(), int(block.size()), output)) << "byte " << position;
        EXPECT_TRUE(takeHeldKeyFailure().isEmpty());
    }
}

TEST_F(HeldKeyTest, WithoutARegisteredHolderEveryOperationFails)
{
    forgetHeldKeys();
    RsaKey key;
    key.setKeyText(kKeyText);
    const auto message = randomBytes(RsaKey::kMessageSize);
    uint8_t block[k] = {}, output[k];
    EXPECT_TRUE(key.sign(message.data()).isEmpty());
    EXPECT_FALSE(key.applyPrivate(block, 24, output));
    EXPECT_FALSE(key.applyPublic(block, output));
    // The signature is a good one from fileKey, so only the missing public half can make this
    // fail.
    EXPECT_FALSE(key.verify(message.data(), fileKey.sign(message.data())));
    EXPECT_EQ(holder->calls.load(), 0);
}
