/*
 * Sets up a PKCS#11 token for a test through the test module's own functions. The constructor
 * points an environment variable at a token file in the test's folder, initialises the token there
 * and sets the user PIN; the destructor puts the variable back. Keys come in afterwards: importKey
 * and the EC branch of generateKey turn numbers into attributes for createPrivateKey, while RSA
 * generation calls the module directly. Work that needs a login goes through inSession, which
 * opens the module anew for each call, so the variable must stay set as long as the object is
 * used.
 */
#include "tests/token/ModuleToken.h"

#include "base/platform/Platform.h"
#include "crypto/Base64.h"
#include "crypto/SecureBuffer.h"
#include "token/Pkcs11Module.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace Zarn::test
{

const char* const kTestTokenModule = ZARN_TEST_TOKEN_MODULE;

namespace
{

constexpr const char* kVariable = "ZARN_TEST_TOKEN_FILE";
// Used twice and must match: C_InitToken sets it, and the security officer's login right after
// needs it.
constexpr const char* kSoPin = "so-pin-0815";
// DER of the OID of the curve P-256, as CKA_EC_PARAMS holds it.
const std::string kPrime256v1("\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07", 10);

void setVariable(const char* value)
{
#ifdef _WIN32
    // Also in the process's Windows environment, which the module reads and child processes get.
    _putenv_s(kVariable, value);
#else
    ::setenv(kVariable, value, 1);
#endif
}

void unsetVariable()
{
#ifdef _WIN32
    // An empty value removes the variable here, so on Windows set-but-empty and unset are the
    // same.
    _putenv_s(kVariable, "");
#else
    ::unsetenv(kVariable);
#endif
}

using Call = std::function<bool(CK_FUNCTION_LIST&, CK_SESSION_HANDLE)>;

// Runs call in a read-write session of the token logged in as user (or, with soPin, as the
// security officer); false when the module, the session or the login fails.
bool inSession(const Call& call, const char* soPin = nullptr)
{
    ZString why;
    const auto module = Pkcs11Module::open(kTestTokenModule, why);
    CK_SLOT_ID slot = 0;
    // Tells the module there is room for one slot, and comes back as the number found. More than
    // one slot fails as too small a buffer, and none is caught by the count check.
    CK_ULONG count = 1;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (!module || module->functions()->C_GetSlotList(CK_TRUE, &slot, &count) != CKR_OK || count != 1)
        return false;
    CK_FUNCTION_LIST& f = *module->functions();
    if (f.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return false;
    const char* pin = soPin != nullptr ? soPin : kTokenPin;
    // The && keeps call from running after a failed login, while the session is closed in both
    // cases. Closing the last session also ends the login, so the next inSession can log in as
    // another user.
    const bool done = f.C_Login(session, soPin != nullptr ? CKU_SO : CKU_USER, (CK_UTF8CHAR*)pin,
                                CK_ULONG(std::strlen(pin))) == CKR_OK
                      && call(f, session);
    f.C_CloseSession(session);
    return done;
}

std::string bytesOfHex(const char* hex)
{
    // Takes two digits at a time and drops an odd last one: "01a0f" gives the bytes 01 and a0.
    std::string bytes;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        bytes += char(std::strtoul(std::string(hex + i, 2).c_str(), nullptr, 16));
    return bytes;
}

// A key number of an OpenSSL key as big-endian bytes; empty when it has none.
std::string numberBytes(EVP_PKEY* key, const char* name)
{
    // Must start as null, which makes OpenSSL allocate the number; it is then freed here.
    BIGNUM* number = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &number))
        return std::string();
    // The shortest length, without leading zero bytes. A number of zero therefore also gives an
    // empty string.
    std::string bytes(size_t(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(&bytes[0]));
    BN_clear_free(number);
    return bytes;
}

// A private key object of type with the values, guarded as a key brought into a token is.
bool createPrivateKey(CK_KEY_TYPE type, const char* label, const std::string& id,
                      const std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::string>>& values)
{
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    // A CK_ATTRIBUTE holds a pointer, not a copy, so the locals, label, id and values must live
    // until C_CreateObject returns. They do, because inSession runs the lambda before it returns.
    std::vector<CK_ATTRIBUTE> attributes = {
        { CKA_CLASS, &privateClass, sizeof privateClass }, { CKA_KEY_TYPE, &type, sizeof type },
        { CKA_TOKEN, &yes, sizeof yes },                   { CKA_PRIVATE, &yes, sizeof yes },
        { CKA_SENSITIVE, &yes, sizeof yes },               { CKA_EXTRACTABLE, &no, sizeof no },
        { CKA_SIGN, &yes, sizeof yes },
        { CKA_LABEL, const_cast<char*>(label), CK_ULONG(std::strlen(label)) },
        { CKA_ID, const_cast<char*>(id.data()), CK_ULONG(id.size()) },
    };
    // Bound by reference: a copy of the pair would die with each round and leave its pointer
    // dangling.
    for (const auto& [attribute, bytes] : values)
        attributes.push_back({ attribute, const_cast<char*>(bytes.data()), CK_ULONG(bytes.size()) });
    return inSession([&](CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session) {
        CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
        return f.C_CreateObject(session, attributes.data(), CK_ULONG(attributes.size()), &made) == CKR_OK;
    });
}

} // namespace

bool testModuleAvailable()
{
    // Looks only for the file; whether the module loads shows later, when it is opened.
    return platform::fileExists(kTestTokenModule);
}

ModuleToken::ModuleToken(const char* label) : TestToken(label)
{
    // Copied before the variable is changed, since setting it may invalidate the pointer from
    // getenv. The flag is separate so that a variable set to an empty text can be told from an
    // unset one.
    if (const char* old = std::getenv(kVariable))
    {
        savedVariable = old;
        hadVariable = true;
    }
    // Must come before the module is opened, as the module learns from it which token file to use.
    setVariable(folder.file("token").text());
    if (!writePinFile())
        return;
    ZString why;
    const auto module = Pkcs11Module::open(kTestTokenModule, why);
    CK_SLOT_ID slot = 0;
    CK_ULONG count = 1;
    CK_UTF8CHAR padded[32];
    // PKCS#11 wants a label of exactly 32 bytes, filled with blanks and without a closing zero.
    // "zarn-test" takes 9 bytes and 23 blanks; a longer label is cut at 32.
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, tokenLabel.data(), tokenLabel.size() < sizeof padded ? tokenLabel.size() : sizeof padded);
    // The order is fixed: a token must be initialised before the security officer can log in, and
    // only that login may set the first user PIN. Logins with kTokenPin work from then on.
    made = module && module->functions()->C_GetSlotList(CK_TRUE, &slot, &count) == CKR_OK && count == 1
           && module->functions()->C_InitToken(slot, (CK_UTF8CHAR*)kSoPin, CK_ULONG(std::strlen(kSoPin)), padded)
                  == CKR_OK
           && inSession(
               [](CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session) {
                   return f.C_InitPIN(session, (CK_UTF8CHAR*)kTokenPin, CK_ULONG(std::strlen(kTokenPin))) == CKR_OK;
               },
               kSoPin);
}

ModuleToken::~ModuleToken()
{
    if (hadVariable)
        setVariable(savedVariable.c_str());
    else
        unsetVariable();
}

bool ModuleToken::importKey(const ZString& privateKeyText, const char* label, const char* idHex)
{
    SecureBuffer der;
    if (!base64Decode(privateKeyText, der))
        return false;
    // d2i_AutoPrivateKey moves the pointer it is given past the key, so it gets a copy and der
    // keeps its own.
    const unsigned char* next = der.data();
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(d2i_AutoPrivateKey(nullptr, &next, long(der.size())),
                                                             EVP_PKEY_free);
    if (!key)
        return false;
    const std::pair<CK_ATTRIBUTE_TYPE, const char*> parts[] = {
        { CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N },           { CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E },
        { CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D },  { CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1 },
        { CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2 },     { CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1 },
        { CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2 }, { CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1 },
    };
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::string>> values;
    for (const auto& [attribute, name] : parts)
    {
        values.emplace_back(attribute, numberBytes(key.get(), name));
        // Also refuses keys that are not RSA, which have no modulus to read.
        if (values.back().second.empty())
            return false;
    }
    return createPrivateKey(CKK_RSA, label, bytesOfHex(idHex), values);
}

bool ModuleToken::generateKey(const char* keyType, const char* label)
{
    const std::string type = keyType;
    if (type == "EC:prime256v1")
    {
        // Every number from 1 to the curve's order less one is a P-256 private key: 32 random
        // bytes below 2^255 are one, made without EC code (the Windows libcrypto has none).
        std::string scalar(32, '\0');
        // A failed random source must end here, or the zero bytes in scalar would become the key.
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&scalar[0]), int(scalar.size())) != 1)
            return false;
        // Clearing the top bit keeps the number below 2^255, and so below the order; setting the
        // lowest bit of this byte keeps it from being zero. For example, ff becomes 7f and 00
        // becomes 01.
        scalar[0] = char((scalar[0] & 0x7f) | 0x01);
        return createPrivateKey(CKK_EC, label, "", { { CKA_EC_PARAMS, kPrime256v1 }, { CKA_VALUE, scalar } });
    }
    if (type.compare(0, 4, "rsa:") != 0)
        return false;
    // "rsa:2048" gives 2048. Text that is no number gives 0, which is left for the module to
    // judge.
    CK_ULONG bits = std::strtoul(type.c_str() + 4, nullptr, 10);
    return inSession([&](CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session) {
        CK_BBOOL yes = CK_TRUE;
        CK_ATTRIBUTE publicHalf[] = { { CKA_TOKEN, &yes, sizeof yes },
                                      { CKA_VERIFY, &yes, sizeof yes },
                                      { CKA_MODULUS_BITS, &bits, sizeof bits },
                                      { CKA_LABEL, const_cast<char*>(label), CK_ULONG(std::strlen(label)) } };
        CK_ATTRIBUTE privateHalf[] = { { CKA_TOKEN, &yes, sizeof yes },
                                       { CKA_PRIVATE, &yes, sizeof yes },
                                       { CKA_SENSITIVE, &yes, sizeof yes },
                                       { CKA_SIGN, &yes, sizeof yes },
                                       { CKA_LABEL, const_cast<char*>(label), CK_ULONG(std::strlen(label)) } };
        CK_MECHANISM mechanism { CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0 };
        CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE, privateKey = CK_INVALID_HANDLE;
        // The 4 and 5 are the lengths of the two templates and must change with them.
        return f.C_GenerateKeyPair(session, &mechanism, publicHalf, 4, privateHalf, 5, &publicKey, &privateKey)
               == CKR_OK;
    });
}

bool ModuleToken::deleteStore() const
{
    // False when the file is already gone, so a second call fails.
    return std::remove(folder.file("token").text()) == 0;
}

} // namespace Zarn::test
