// Keys in a token, a real SoftHSM2 one and one of the test module: the same bytes as the key from
// its text, and each way opening one fails says so with the URI and never with the PIN.
#include "crypto/HeldPrivateKey.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/token/TestToken.h"
#include "token/Pkcs11Module.h"
#include "token/TokenKey.h"
#include "token/TokenKeygen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <thread>

using namespace Zarn;
using namespace Zarn::test;

namespace
{

// The bytes of a 1024-bit modulus, and so the size of each result of the private key operation.
constexpr int k = 128;

// Each test once per kind of token (TestToken.h).
class TokenKeyTest : public GeneratedKeysTest<2>, public ::testing::WithParamInterface<TokenKind>
{
protected:
    void SetUp() override
    {
        if (!tokenAvailable(GetParam()))
            GTEST_SKIP() << tokenMissing(GetParam());
        // Only keys[0] goes in here. keys[1] stays outside, for the tests that bring in a second
        // key themselves.
        token = tokenHolding({ { text(0), "signer", "01" } }, GetParam());
        ASSERT_NE(token, nullptr);
    }

    // Also called in the middle of a test that needs a second token, so it must leave the fixture
    // ready for another SetUp. After a skipped SetUp token is null and the reset does nothing.
    void TearDown() override
    {
        // The keys let go of the session and the module: the next test's token starts afresh.
        forgetHeldKeys();
        token.reset();
    }

    static ZString text(int index) { return ZString(pkcs8Text(keys[index].get()).c_str()); }

    // keyText may be a private key's text, a public key's text or a token URI. The tests open a
    // URI with openTokenKey before they pass it here.
    static RsaKey keyOf(const ZString& keyText)
    {
        RsaKey key;
        key.setKeyText(keyText);
        return key;
    }

    // A PIN source that counts its calls and gives pin.
    static PinSource countingPin(const char* pin, std::atomic<int>& calls)
    {
        // The source keeps the pointer and a reference to the counter, so both must outlive it.
        // The PIN goes out without its terminating null.
        return [pin, &calls](const ZString&, SecureBuffer& out, ZString&) {
            ++calls;
            out.append(reinterpret_cast<const uint8_t*>(pin), std::strlen(pin));
            return true;
        };
    }

    std::unique_ptr<TestToken> token;
};

// A file that loads but is no PKCS #11 module.
#ifdef _WIN32
const std::string kNoModule = "C:\\windows\\system32\\kernel32.dll";
#else
const std::string kNoModule = "/lib/x86_64-linux-gnu/libc.so.6";
#endif

} // namespace

// The kind's name becomes the end of each test's name, where gtest takes only letters, digits and
// underscores and wants no name twice.
INSTANTIATE_TEST_SUITE_P(Tokens, TokenKeyTest, ::testing::ValuesIn(tokenKinds()),
                         [](const ::testing::TestParamInfo<TokenKind>& info) { return tokenKindName(info.param); });

TEST_P(TokenKeyTest, SignsAndWrapsByteForByteAsTheKeyFromItsText)
{
    const ZString uri(token->uri("signer").c_str());
    ZString error;
    // No PIN source is given: the URI names the token's PIN file, and the login takes the PIN from
    // there.
    ASSERT_TRUE(openTokenKey(uri, nullptr, error)) << error.text();
    EXPECT_EQ(findHeldKey(uri)->publicKeyText(), ZString(spkiText(keys[0].get()).c_str()));
    const RsaKey held = keyOf(uri), file = keyOf(text(0));
    // Comparing bytes works only because signing and wrapping are deterministic on both sides.
    // Fresh random input in each round keeps one lucky value from deciding the test.
    for (int round = 0; round < 3; ++round)
    {
        const auto message = randomBytes(RsaKey::kMessageSize);
        const ZString signature = held.sign(message.data());
        // Checked before the comparison, since two failed signatures would both be empty and so
        // equal.
        ASSERT_FALSE(signature.isEmpty());
        EXPECT_EQ(signature, file.sign(message.data()));

        const auto sessionKey = randomBytes(24);
        uint8_t fromToken[k], fromText[k];
        // applyPrivate takes input shorter than the modulus, here 24 bytes, and fills all 128
        // bytes of the output, which is why the whole buffers are compared.
        ASSERT_TRUE(held.applyPrivate(sessionKey.data(), int(sessionKey.size()), fromToken));
        ASSERT_TRUE(file.applyPrivate(sessionKey.data(), int(sessionKey.size()), fromText));
        EXPECT_EQ(0, std::memcmp(fromToken, fromText, k));
    }
}

// Follows the count of PIN requests: 1 after both keys are opened, 2 after a logout and a
// signature, 3 when the PIN source fails, 4 when the next signature logs in again.
TEST_P(TokenKeyTest, LogsInOncePerTokenAndAgainWhenLoggedOut)
{
    ASSERT_TRUE(token->importKey(text(1), "second", "02"));
    std::atomic<int> asked { 0 };
    std::atomic<bool> pinFails { false };
    const PinSource counted = countingPin(kTokenPin, asked);
    // Wraps the counting source so that the test can make it fail between operations. The failing
    // branch counts for itself because it never reaches counted, so each request is counted once
    // either way.
    const PinSource pin = [&](const ZString& label, SecureBuffer& out, ZString& why) {
        if (!pinFails)
            return counted(label, out, why);
        ++asked;
        why = "no PIN this time";
        return false;
    };
    // The URIs leave out the PIN file. With it the login could take the PIN from there, and the
    // count would prove nothing.
    const ZString first(token->uri("signer", false).c_str()), second(token->uri("second", false).c_str());
    ZString error;
    ASSERT_TRUE(openTokenKey(first, pin, error)) << error.text();
    ASSERT_TRUE(openTokenKey(second, pin, error)) << error.text();
    EXPECT_EQ(asked.load(), 1) << "one login for both keys of the token";

    // Another session of this process logs the token out, as a second program's logout would.
    const auto logOut = [this] {
        ZString why;
        const auto module = Pkcs11Module::open(token->module(), why);
        ASSERT_TRUE(module) << why.text();
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        CK_SESSION_HANDLE other = CK_INVALID_HANDLE;
        ASSERT_EQ(module->functions()->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        // In PKCS #11 the login belongs to the application and the token, not to one session.
        // Logging out through this session therefore ends the login that the opened keys rely on,
        // while their own session stays open.
        ASSERT_EQ(module->functions()->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &other), CKR_OK);
        ASSERT_EQ(module->functions()->C_Logout(other), CKR_OK);
        module->functions()->C_CloseSession(other);
    };
    logOut();
    const auto message = randomBytes(RsaKey::kMessageSize);
    // The key was opened before the logout, so this signature succeeds only if the signing code
    // notices the lost login, logs in again and repeats the operation.
    EXPECT_EQ(keyOf(second).sign(message.data()), keyOf(text(1)).sign(message.data()));
    EXPECT_EQ(asked.load(), 2) << "logged in again once";

    // A new login that fails is no lost token: the next operation asks again and signs.
    logOut();
    pinFails = true;
    // The third request: the PIN source refuses, so the signature comes back empty. The key must
    // stay held all the same, or the signature after it could not succeed.
    EXPECT_TRUE(keyOf(second).sign(message.data()).isEmpty());
    pinFails = false;
    EXPECT_EQ(keyOf(second).sign(message.data()), keyOf(text(1)).sign(message.data()));
    EXPECT_EQ(asked.load(), 4);
}

// Four threads sign 20 messages each through one opened key, 80 signatures that share its token. A
// session carries one signing operation at a time, so calls that got between another thread's
// C_SignInit and C_Sign would show up as wrong or missing signatures.
TEST_P(TokenKeyTest, WorkersSigningAtOnceGetTheFileKeysSignatures)
{
    const ZString uri(token->uri("signer").c_str());
    ZString error;
    ASSERT_TRUE(openTokenKey(uri, nullptr, error)) << error.text();
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.emplace_back([&] {
            // Each worker has RsaKey objects of its own; what the threads share is the held key
            // behind the URI.
            const RsaKey held = keyOf(uri), file = keyOf(text(0));
            for (int i = 0; i < 20; ++i)
            {
                const auto message = randomBytes(RsaKey::kMessageSize);
                if (held.sign(message.data()) != file.sign(message.data()))
                    ++wrong;
            }
        });
    // The workers use uri and wrong by reference, so they must all end before the count is read
    // and the locals go.
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_P(TokenKeyTest, EachFailureNamesTheUriAndTheCauseNeverThePin)
{
    // With signer these make three private keys in the token. That gives the case without an
    // object name several matches, and the cases big and curve a key of the wrong size and one of
    // the wrong type.
    ASSERT_TRUE(token->generateKey("rsa:2048", "big"));
    ASSERT_TRUE(token->generateKey("EC:prime256v1", "curve"));
    const std::string base = "pkcs11:token=" + token->label();
    const std::string module = token->moduleQuery();
    const std::string pinFile = token->pinQuery();
    struct Case
    {
        std::string uri;
        const char* pin; // what the PIN source gives
        const char* says;
    };
    // Each URI spoils one thing and leaves the rest right, so the expected text points to that
    // cause. The wrong PIN must come from the PIN source, since a PIN file in the URI would supply
    // the right one.
    const Case cases[] = {
        { token->uri("signer", false), "wrong-pin-0000", "C_Login: CKR_PIN_INCORRECT (wrong PIN; not tried again)" },
        { base + ";object=signer?module-path=/nonexistent/module.so", kTokenPin, "module /nonexistent/module.so cannot be loaded (" },
        { base + ";object=signer?module-path=" + uriEncoded(kNoModule), kTokenPin, "is no PKCS #11 module" },
        { base + ";object=signer", kTokenPin, "names no module" },
        { "pkcs11:token=other;object=signer" + module, kTokenPin, "no token matches" },
        { base + ";object=nobody" + module + pinFile, kTokenPin, "no private key matches" },
        { base + module + pinFile, kTokenPin, "several private keys match" },
        { base + ";object=big" + module + pinFile, kTokenPin, "not a 1024-bit RSA key (its modulus has 2048 bits)" },
        { base + ";object=curve" + module + pinFile, kTokenPin, "no RSA key" },
        { base + ";object=signer;type=public" + module + pinFile, kTokenPin, "not a private key" },
        { base + ";object=signer" + module + "&pin-source=file:/nonexistent/pin", kTokenPin, "cannot read the PIN file /nonexistent/pin" },
    };
    for (const Case& c : cases)
    {
        // A new counter for each case, as the limit below holds for one call of openTokenKey.
        std::atomic<int> asked { 0 };
        ZString error;
        EXPECT_FALSE(openTokenKey(c.uri.c_str(), countingPin(c.pin, asked), error)) << c.uri;
        const std::string message = error.text();
        // rfind with position 0 looks at the start alone, so this asks whether the message begins
        // with the URI and a colon.
        EXPECT_EQ(message.rfind(c.uri + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // Both PINs are searched for: the one the source gave, which is the wrong one in the first
        // case, and the token's real one, which may have been read from the file.
        EXPECT_EQ(message.find(c.pin), std::string::npos) << message;
        EXPECT_EQ(message.find(kTokenPin), std::string::npos) << message;
        // Tokens commonly lock after a few wrong PINs, so a repeat could cost the user the token.
        // Zero is allowed because some cases fail before a login or read the PIN from a file.
        EXPECT_LE(asked.load(), 1) << "a PIN is never asked twice: " << c.uri;
        // A failed open must leave nothing behind under the URI that a later setKeyText could pick
        // up.
        EXPECT_FALSE(findHeldKey(c.uri.c_str())) << c.uri;
    }
}

TEST_P(TokenKeyTest, WithoutAPinNothingIsOpened)
{
    const ZString uri(token->uri("signer", false).c_str());
    ZString error;
    const PinSource none = [](const ZString& label, SecureBuffer&, ZString& why) {
        why = "no PIN for token '" + label + "'";
        return false;
    };
    // The source gets the token's label and its reason is passed on word for word after the URI,
    // so the whole message can be compared.
    EXPECT_FALSE(openTokenKey(uri, none, error));
    EXPECT_EQ(std::string(error.text()), std::string(uri.text()) + ": no PIN for token 'zarn-test'");
    EXPECT_FALSE(findHeldKey(uri));
}

namespace
{

// The private key's CKA_SENSITIVE and CKA_EXTRACTABLE as the token tells them to a session of ours.
std::pair<CK_BBOOL, CK_BBOOL> guards(const std::string& modulePath, const std::string& label)
{
    ZString why;
    const auto module = Pkcs11Module::open(modulePath, why);
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // The starting values are the opposite of what the test wants. If the module, the session or
    // the search fails, the returned pair cannot pass for a guarded key.
    CK_BBOOL sensitive = CK_FALSE, extractable = CK_TRUE;
    if (!module || module->functions()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK
        || module->functions()->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return { sensitive, extractable };
    CK_FUNCTION_LIST& f = *module->functions();
    // The result is not looked at because the process may be logged in already through the opened
    // keys, which the module reports as an error. If there is no login at all, the private key
    // stays hidden and found stays 0.
    f.C_Login(session, CKU_USER, (CK_UTF8CHAR*)kTokenPin, CK_ULONG(std::strlen(kTokenPin)));
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    // The search matches both attributes, the label by its exact bytes without a terminating null.
    CK_ATTRIBUTE wanted[] = { { CKA_CLASS, &privateClass, sizeof privateClass },
                              { CKA_LABEL, const_cast<char*>(label.data()), CK_ULONG(label.size()) } };
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    f.C_FindObjectsInit(session, wanted, 2);
    f.C_FindObjects(session, &key, 1, &found);
    f.C_FindObjectsFinal(session);
    CK_ATTRIBUTE read[] = { { CKA_SENSITIVE, &sensitive, sizeof sensitive },
                            { CKA_EXTRACTABLE, &extractable, sizeof extractable } };
    // Without a match key is no valid handle, and the starting values are returned as they are.
    if (found == 1)
        f.C_GetAttributeValue(session, key, read, 2);
    f.C_CloseSession(session);
    return { sensitive, extractable };
}

} // namespace

// Takes a generated and an imported key through the same steps: open by the URI that was given
// back, compare the public half, sign and verify, then ask the token for its guards.
TEST_P(TokenKeyTest, KeysPutIntoTheTokenSignAndNeverLeaveIt)
{
    const std::string tokenUri = token->tokenUri();
    TokenKeyMade generated, imported;
    ZString error;
    ASSERT_TRUE(generateTokenKey(tokenUri.c_str(), "fresh", nullptr, generated, error)) << error.text();
    ASSERT_TRUE(importTokenKey(tokenUri.c_str(), "brought", text(1), nullptr, imported, error)) << error.text();
    EXPECT_EQ(imported.publicKeyText, ZString(spkiText(keys[1].get()).c_str()));
    // Nobody knows a generated key beforehand, so only the length of its public text can be
    // checked here. The signature verified below shows that the text belongs to the key.
    EXPECT_EQ(generated.publicKeyText.length(), RsaKey::kPublicKeyTextLength);

    const auto message = randomBytes(RsaKey::kMessageSize);
    for (const TokenKeyMade* made : { &generated, &imported })
    {
        ASSERT_TRUE(openTokenKey(made->uri, nullptr, error)) << made->uri.text() << ": " << error.text();
        EXPECT_EQ(findHeldKey(made->uri)->publicKeyText(), made->publicKeyText);
        const ZString signature = keyOf(made->uri).sign(message.data());
        EXPECT_TRUE(keyOf(made->publicKeyText).verify(message.data(), signature)) << made->uri.text();
    }
    // Only the imported key has a text outside the token to compare with.
    EXPECT_EQ(keyOf(imported.uri).sign(message.data()), keyOf(text(1)).sign(message.data()));
    // Sensitive and not extractable: the token gives out the private values neither in plain form
    // nor wrapped under another key.
    for (const char* label : { "fresh", "brought" })
        EXPECT_EQ(guards(token->module(), label), std::make_pair(CK_BBOOL(CK_TRUE), CK_BBOOL(CK_FALSE))) << label;

    // A label the token has already, or a URI that names a key, is refused.
    TokenKeyMade again;
    EXPECT_FALSE(generateTokenKey(tokenUri.c_str(), "fresh", nullptr, again, error));
    EXPECT_NE(std::string(error.text()).find("holds a private key labelled 'fresh' already"), std::string::npos);
    // This URI names the object signer, while a new key takes its label from the argument, so the
    // call is refused even though the label other is free.
    EXPECT_FALSE(importTokenKey(token->uri("signer").c_str(), "other", text(1), nullptr, again, error));
    EXPECT_NE(std::string(error.text()).find("give the token alone"), std::string::npos) << error.text();
}

namespace
{

// Puts a private key of key's n and d alone (no public exponent, as some tokens keep them) and a
// public key object of publicKey's n and e under label into the token, through a session of
// the test's own.
bool createSplitKey(const std::string& modulePath, std::string label, EVP_PKEY* key, EVP_PKEY* publicKey)
{
    ZString why;
    const auto module = Pkcs11Module::open(modulePath, why);
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // Objects with CKA_TOKEN can be created only in a read-write session, hence CKF_RW_SESSION,
    // which the sessions that only read do without.
    if (!module || module->functions()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK
        || module->functions()->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                              &session) != CKR_OK)
        return false;
    CK_FUNCTION_LIST& f = *module->functions();
    // Creating a private object needs the login. The result is not looked at, since an earlier
    // login is reported as an error too; a missing login shows when C_CreateObject fails.
    f.C_Login(session, CKU_USER, (CK_UTF8CHAR*)kTokenPin, CK_ULONG(std::strlen(kTokenPin)));
    auto n = keyNumberBytes(key, "n", k), d = keyNumberBytes(key, "d", k);
    auto publicN = keyNumberBytes(publicKey, "n", k), e = keyNumberBytes(publicKey, "e", 3);
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    // Every call uses this same id. After two calls the token has two public keys under it, so the
    // id alone does not tell which one belongs to a private key.
    std::string id = "\x42";
    CK_ATTRIBUTE privateHalf[] = { { CKA_CLASS, &privateClass, sizeof privateClass },
                                   { CKA_KEY_TYPE, &rsa, sizeof rsa },
                                   { CKA_TOKEN, &yes, sizeof yes },
                                   { CKA_PRIVATE, &yes, sizeof yes },
                                   { CKA_SIGN, &yes, sizeof yes },
                                   { CKA_LABEL, label.data(), CK_ULONG(label.size()) },
                                   { CKA_ID, id.data(), CK_ULONG(id.size()) },
                                   { CKA_MODULUS, n.data(), CK_ULONG(n.size()) },
                                   { CKA_PRIVATE_EXPONENT, d.data(), CK_ULONG(d.size()) } };
    CK_ATTRIBUTE publicHalf[] = { { CKA_CLASS, &publicClass, sizeof publicClass },
                                  { CKA_KEY_TYPE, &rsa, sizeof rsa },
                                  { CKA_TOKEN, &yes, sizeof yes },
                                  { CKA_LABEL, label.data(), CK_ULONG(label.size()) },
                                  { CKA_ID, id.data(), CK_ULONG(id.size()) },
                                  { CKA_MODULUS, publicN.data(), CK_ULONG(publicN.size()) },
                                  { CKA_PUBLIC_EXPONENT, e.data(), CK_ULONG(e.size()) } };
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    // The counts 9 and 7 must follow the arrays above when an attribute is added or removed. The
    // public half is tried only after the private one; if it fails, the private half stays in the
    // token.
    const bool created = f.C_CreateObject(session, privateHalf, 9, &made) == CKR_OK
                         && f.C_CreateObject(session, publicHalf, 7, &made) == CKR_OK;
    // Both objects have CKA_TOKEN set, so they outlive the session that made them.
    f.C_CloseSession(session);
    return created;
}

} // namespace

TEST_P(TokenKeyTest, WithoutItsExponentThePrivateKeyTakesThePublicHalfOfItsPublicKeyObject)
{
    ASSERT_TRUE(createSplitKey(token->module(), "split", keys[1].get(), keys[1].get()));
    // The private half comes from keys[1] and the public one from keys[0]. Label and id agree and
    // only the modulus differs, so a lookup that skipped the modulus would give out a public key
    // that does not fit.
    ASSERT_TRUE(createSplitKey(token->module(), "mismatched", keys[1].get(), keys[0].get()));
    ZString error;
    const ZString split(token->uri("split").c_str()), mismatched(token->uri("mismatched").c_str());
    ASSERT_TRUE(openTokenKey(split, nullptr, error)) << error.text();
    EXPECT_EQ(findHeldKey(split)->publicKeyText(), ZString(spkiText(keys[1].get()).c_str()));
    EXPECT_FALSE(openTokenKey(mismatched, nullptr, error));
    EXPECT_EQ(std::string(error.text()), std::string(mismatched.text())
                                             + ": the private key gives no public exponent and no one public key "
                                               "matches it");
}

// The token goes away while the key is open: each later operation fails with the URI and the
// token's return value, the same reason every time, and no PIN is asked again.
TEST_P(TokenKeyTest, AKeyWhoseTokenGoesAwaySaysWhyOnEveryLaterOperation)
{
    struct Fault
    {
        const char* what;
        // An ASSERT in here leaves only the lambda; the test goes on and is marked as failed.
        std::function<void()> strike;
        const char* says;
    };
    const Fault faults[] = {
        { "every session on the token closed, as when it is unplugged",
          [this] { ASSERT_TRUE(token->closeAllSessions()); },
          "C_SignInit: CKR_SESSION_HANDLE_INVALID (the token was removed or our session on it ended)" },
        { "the token's files deleted",
          [this] { ASSERT_TRUE(token->deleteStore()); },
          "C_SignInit: CKR_OBJECT_HANDLE_INVALID (the key is no longer in the token)" },
    };
    for (const Fault& fault : faults)
    {
        SCOPED_TRACE(fault.what);
        // Each fault on a token of its own.
        TearDown();
        // The fixture's own SetUp has made a token already, which the first round throws away.
        // Forgetting the held keys in between makes the next open start on the new token.
        SetUp();
        std::atomic<int> asked { 0 };
        const ZString uri(token->uri("signer", false).c_str());
        ZString error;
        ASSERT_TRUE(openTokenKey(uri, countingPin(kTokenPin, asked), error)) << error.text();
        const RsaKey held = keyOf(uri);
        const auto message = randomBytes(RsaKey::kMessageSize);
        // One good signature first, so that the failures below can only come from the fault.
        ASSERT_FALSE(held.sign(message.data()).isEmpty());
        EXPECT_TRUE(takeHeldKeyFailure().isEmpty());

        fault.strike();
        const std::string expected = std::string(uri.text()) + ": " + fault.says;
        // The held key is the same object as before the fault, so the error must come up during
        // signing and not while a key is opened.
        EXPECT_TRUE(held.sign(message.data()).isEmpty());
        EXPECT_EQ(takeHeldKeyFailure().text(), expected);
        uint8_t wrapped[k];
        EXPECT_FALSE(held.applyPrivate(message.data(), 24, wrapped));
        EXPECT_EQ(takeHeldKeyFailure().text(), expected);
        EXPECT_TRUE(held.sign(message.data()).isEmpty());
        EXPECT_EQ(takeHeldKeyFailure().text(), expected);
        // Closing the sessions ends the login as well, yet unlike after a mere logout there is no
        // session left to log in on. The one request is that of the opening.
        EXPECT_EQ(asked.load(), 1) << "no PIN is asked for a token that is gone";
    }
}
