// The test module itself (tools/testtoken), through its function list: each signing mechanism
// gives the bytes OpenSSL gives with the same key, and a private key serves only after the
// user's login with the right PIN. The token code's own tests run on the module too.
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/token/ModuleToken.h"
#include "token/Pkcs11Module.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>

using namespace Zarn;
using namespace Zarn::test;

namespace
{

// Puts keys[0] as the one private key into a fresh test-module token and opens a session on it
// without logging in, so each test decides when the login comes.
class TestModuleTest : public GeneratedKeysTest<1>
{
protected:
    void SetUp() override
    {
        if (!testModuleAvailable())
            GTEST_SKIP() << kTestModuleMissing;
        token = tokenHolding({ { ZString(pkcs8Text(keys[0].get()).c_str()), "signer", "01" } }, TokenKind::testModule);
        ASSERT_NE(token, nullptr);
        ZString why;
        module = Pkcs11Module::open(kTestTokenModule, why);
        ASSERT_TRUE(module) << why.text();
        CK_SLOT_ID slot = 0;
        // Room for one slot: with tokens in two slots C_GetSlotList would answer
        // CKR_BUFFER_TOO_SMALL, and the setup would fail instead of taking the wrong token.
        CK_ULONG count = 1;
        ASSERT_EQ(f().C_GetSlotList(CK_TRUE, &slot, &count), CKR_OK);
        ASSERT_EQ(f().C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    }

    void TearDown() override
    {
        // gtest calls TearDown after a skipped or failed SetUp too, when module may still be null.
        if (module)
            f().C_CloseSession(session);
        module.reset();
        token.reset();
    }

    CK_FUNCTION_LIST& f() const { return *module->functions(); }

    CK_RV login(const char* pin) const
    {
        return f().C_Login(session, CKU_USER, (CK_UTF8CHAR*)pin, CK_ULONG(std::strlen(pin)));
    }

    // The private keys the session sees.
    std::vector<CK_OBJECT_HANDLE> privateKeys() const
    {
        CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
        CK_ATTRIBUTE wanted[] = { { CKA_CLASS, &privateClass, sizeof privateClass } };
        CK_OBJECT_HANDLE found[4];
        CK_ULONG count = 0;
        if (f().C_FindObjectsInit(session, wanted, 1) != CKR_OK)
            return {};
        f().C_FindObjects(session, found, 4, &count);
        // A session runs one search at a time: left open, this one would make the next
        // C_FindObjectsInit fail.
        f().C_FindObjectsFinal(session);
        return std::vector<CK_OBJECT_HANDLE>(found, found + count);
    }

    // C_SignInit's result, then C_Sign's bytes.
    CK_RV sign(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, std::vector<uint8_t> data,
               std::vector<uint8_t>& signature) const
    {
        CK_MECHANISM mechanism { type, nullptr, 0 };
        const CK_RV rv = f().C_SignInit(session, &mechanism, key);
        if (rv != CKR_OK)
            return rv;
        signature.assign(128, 0);
        // C_Sign reads length as the room in signature and writes back the number of bytes it
        // made, to which the vector is then cut. 128 bytes fit the signature of a 1024-bit key.
        CK_ULONG length = CK_ULONG(signature.size());
        const CK_RV result = f().C_Sign(session, data.data(), CK_ULONG(data.size()), signature.data(), &length);
        signature.resize(length);
        return result;
    }

    std::unique_ptr<TestToken> token;
    std::shared_ptr<Pkcs11Module> module;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
};

// CKM_RSA_PKCS pads its input but neither hashes it nor names the hash, so the caller must build
// the DigestInfo: 15 fixed bytes and the 20 of the SHA-1 hash, 35 in all.
std::vector<uint8_t> sha1DigestInfo(const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> info = { 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14 };
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), hash, &length, EVP_sha1(), nullptr);
    info.insert(info.end(), hash, hash + length);
    return info;
}

} // namespace

TEST_F(TestModuleTest, EachMechanismSignsAsOpenSslDoes)
{
    ASSERT_EQ(login(kTokenPin), CKR_OK);
    const std::vector<CK_OBJECT_HANDLE> found = privateKeys();
    ASSERT_EQ(found.size(), 1u);
    const std::vector<uint8_t> message = randomBytes(300);
    std::vector<uint8_t> block = randomBytes(128);
    block[0] = 0; // below every 1024-bit modulus
    struct Case
    {
        const char* name;
        CK_MECHANISM_TYPE mechanism;
        std::vector<uint8_t> data;
        std::vector<uint8_t> expected;
    };
    // The first two must give the same signature, since the module hashes the message in one and
    // gets the finished DigestInfo in the other. The raw mechanism adds no padding, so its block
    // already has the modulus's 128 bytes.
    const Case cases[] = {
        { "CKM_SHA1_RSA_PKCS", CKM_SHA1_RSA_PKCS, message, pkcs1Sha1Sign(keys[0].get(), message) },
        { "CKM_RSA_PKCS", CKM_RSA_PKCS, sha1DigestInfo(message), pkcs1Sha1Sign(keys[0].get(), message) },
        { "CKM_RSA_X_509", CKM_RSA_X_509, block, rawPrivate(keys[0].get(), block) },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> signature;
        // An OpenSSL helper that failed and gave nothing must not pass as equal to an empty
        // signature.
        ASSERT_EQ(c.expected.size(), 128u) << c.name;
        EXPECT_EQ(sign(c.mechanism, found[0], c.data, signature), CKR_OK) << c.name;
        EXPECT_EQ(signature, c.expected) << c.name;
    }
}

TEST_F(TestModuleTest, APrivateKeyServesOnlyAfterTheUsersLogin)
{
    EXPECT_TRUE(privateKeys().empty()) << "hidden before the login";
    EXPECT_EQ(login("wrong-pin-0000"), CKR_PIN_INCORRECT);
    EXPECT_TRUE(privateKeys().empty()) << "hidden after a wrong PIN";
    ASSERT_EQ(login(kTokenPin), CKR_OK);
    // The handle is kept past the logout to show that knowing it is not enough to sign.
    const std::vector<CK_OBJECT_HANDLE> found = privateKeys();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(f().C_Logout(session), CKR_OK);
    std::vector<uint8_t> signature;
    // 128 bytes of value 1 are below a 1024-bit modulus, whose top bit is set, so the data itself
    // gives no reason to refuse.
    EXPECT_EQ(sign(CKM_RSA_X_509, found[0], std::vector<uint8_t>(128, 1), signature), CKR_USER_NOT_LOGGED_IN);
    EXPECT_TRUE(privateKeys().empty()) << "hidden after the logout";
}
