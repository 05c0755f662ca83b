#include "token/TokenKey.h"

#include "base/Errors.h"
#include "crypto/DerWriter.h"
#include "crypto/HeldPrivateKey.h"
#include "crypto/RsaKey.h"
#include "token/Pkcs11Uri.h"
#include "token/ReturnValues.h"
#include "token/TokenSlot.h"

#include <cstring>
#include <mutex>
#include <vector>

using Zarn::ZString;

namespace
{

constexpr int kModulusBytes = HeldPrivateKey::kBlockSize;
// DER DigestInfo header for a SHA-1 hash; CKM_RSA_PKCS pads what it is given, nothing more.
constexpr uint8_t kSha1DigestInfoPrefix[15] = { 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                                0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14 };
// Objects a search may return before the URI counts as ambiguous.
constexpr CK_ULONG kMaxMatches = 4;

// The one object of the class matching the URI's label and id.
CK_RV findObject(CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session, const Pkcs11Uri& uri,
                 CK_OBJECT_CLASS objectClass, CK_OBJECT_HANDLE* found, CK_ULONG& count)
{
    std::vector<CK_ATTRIBUTE> wanted;
    wanted.push_back({ CKA_CLASS, &objectClass, sizeof objectClass });
    if (uri.hasObject)
        wanted.push_back({ CKA_LABEL, const_cast<char*>(uri.object.data()), CK_ULONG(uri.object.size()) });
    if (uri.hasId)
        wanted.push_back({ CKA_ID, const_cast<char*>(uri.id.data()), CK_ULONG(uri.id.size()) });
    count = 0;
    CK_RV rv = functions.C_FindObjectsInit(session, wanted.data(), CK_ULONG(wanted.size()));
    if (rv != CKR_OK)
        return rv;
    rv = functions.C_FindObjects(session, found, kMaxMatches, &count);
    const CK_RV finished = functions.C_FindObjectsFinal(session);
    return rv != CKR_OK ? rv : finished;
}

// One attribute's value; CKR_ATTRIBUTE_TYPE_INVALID or _SENSITIVE when the object has none to give.
CK_RV readAttribute(CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    CK_ATTRIBUTE_TYPE type, std::vector<uint8_t>& value)
{
    CK_ATTRIBUTE attribute { type, nullptr, 0 };
    CK_RV rv = functions.C_GetAttributeValue(session, object, &attribute, 1);
    if (rv != CKR_OK)
        return rv;
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    value.resize(attribute.ulValueLen);
    attribute.pValue = value.data();
    return functions.C_GetAttributeValue(session, object, &attribute, 1);
}

// A big-endian number without its leading zero bytes.
std::vector<uint8_t> trimmed(const std::vector<uint8_t>& number)
{
    size_t start = 0;
    while (start < number.size() && number[start] == 0)
        ++start;
    return std::vector<uint8_t>(number.begin() + long(start), number.end());
}

// Return values after which the token or our session on it is gone: no later call can succeed,
// and logging in again would ask for a PIN in vain.
bool meansTokenGone(CK_RV rv)
{
    switch (rv)
    {
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_DEVICE_ERROR:
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SESSION_CLOSED:
    case CKR_CRYPTOKI_NOT_INITIALIZED:
        return true;
    default:
        return false;
    }
}

int bitLength(const std::vector<uint8_t>& number)
{
    if (number.empty())
        return 0;
    int bits = int(number.size()) * 8;
    for (uint8_t top = number[0]; (top & 0x80) == 0; top = uint8_t(top << 1))
        --bits;
    return bits;
}

class TokenKey : public HeldPrivateKey
{
public:
    TokenKey(const ZString& uriText, const Pkcs11Uri& parsed, std::shared_ptr<TokenSession> session,
             CK_OBJECT_HANDLE key, const std::vector<uint8_t>& modulus, const ZString& publicText)
        : uri(uriText), parsed(parsed), session(std::move(session)), key(key), modulus(modulus), publicText(publicText)
    {
    }

    ZString publicKeyText() const override { return publicText; }

    bool signSha1(const uint8_t hash[kHashSize], uint8_t signature[kBlockSize]) const override
    {
        uint8_t digestInfo[sizeof kSha1DigestInfoPrefix + kHashSize];
        std::memcpy(digestInfo, kSha1DigestInfoPrefix, sizeof kSha1DigestInfoPrefix);
        std::memcpy(digestInfo + sizeof kSha1DigestInfoPrefix, hash, kHashSize);
        return privateOperation(CKM_RSA_PKCS, digestInfo, sizeof digestInfo, signature);
    }

    bool applyPrivate(const uint8_t input[kBlockSize], uint8_t output[kBlockSize]) const override
    {
        return privateOperation(CKM_RSA_X_509, input, kBlockSize, output);
    }

private:
    // C_Sign with mechanism over data; the result must fill one block. Once the token or the key
    // is gone every later call fails at once with the same reason, without asking the token.
    bool privateOperation(CK_MECHANISM_TYPE type, const uint8_t* data, size_t size, uint8_t* output) const
    {
        {
            const std::lock_guard<std::mutex> lock(lostMutex);
            if (!lost.isEmpty())
            {
                noteHeldKeyFailure(lost);
                return false;
            }
        }
        const char* failedCall = "C_SignInit";
        CK_ULONG length = kBlockSize;
        bool keyGone = false;
        ZString loginError;
        const CK_RV rv = session->run(
            [&](CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE handle) {
                CK_MECHANISM mechanism { type, nullptr, 0 };
                failedCall = "C_SignInit";
                keyGone = false; // a call before a new login may not have seen the key
                CK_RV result = functions.C_SignInit(handle, &mechanism, key);
                // A token may hand out new handles for its private objects after a new login.
                if (result == CKR_OBJECT_HANDLE_INVALID || result == CKR_KEY_HANDLE_INVALID)
                {
                    keyGone = !findAgain(functions, handle);
                    if (!keyGone)
                        result = functions.C_SignInit(handle, &mechanism, key);
                }
                if (result != CKR_OK)
                    return result;
                failedCall = "C_Sign";
                length = kBlockSize;
                return functions.C_Sign(handle, const_cast<uint8_t*>(data), CK_ULONG(size), output, &length);
            },
            loginError);
        if (rv == CKR_OK && length == CK_ULONG(kBlockSize))
            return true;
        // A failed new login is no sign of a lost token: it is asked for again on the next call.
        const bool gone = loginError.isEmpty() && (keyGone || meansTokenGone(rv));
        ZString why = !loginError.isEmpty() ? loginError
                      : rv != CKR_OK        ? callFailure(failedCall, rv)
                                            : ZString("C_Sign: result of the wrong length");
        if (gone && keyGone)
            why = why + " (the key is no longer in the token)";
        else if (gone)
            why = why + " (the token was removed or our session on it ended)";
        why = uri + ": " + why;
        if (gone)
        {
            const std::lock_guard<std::mutex> lock(lostMutex);
            lost = why;
        }
        Zarn::logMessage(Zarn::kSeverityError, "%s", why.text());
        noteHeldKeyFailure(why);
        return false;
    }

    // The key the URI matches now, if it is still the key with this modulus.
    bool findAgain(CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE handle) const
    {
        CK_OBJECT_HANDLE found[kMaxMatches];
        CK_ULONG count = 0;
        std::vector<uint8_t> foundModulus;
        if (findObject(functions, handle, parsed, CKO_PRIVATE_KEY, found, count) != CKR_OK || count != 1
            || readAttribute(functions, handle, found[0], CKA_MODULUS, foundModulus) != CKR_OK
            || trimmed(foundModulus) != modulus)
            return false;
        key = found[0];
        return true;
    }

    const ZString uri;
    const Pkcs11Uri parsed;
    const std::shared_ptr<TokenSession> session;
    mutable CK_OBJECT_HANDLE key; // changed only under the session's lock
    const std::vector<uint8_t> modulus;
    const ZString publicText;
    mutable std::mutex lostMutex;
    mutable ZString lost; // why the token or the key is gone; empty while it serves
};

// The public half of the private key: its own modulus and exponent where it gives them, else
// those of the public key object with the same id (or label).
bool readPublicHalf(CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session, const Pkcs11Uri& uri,
                    CK_OBJECT_HANDLE privateKey, std::vector<uint8_t>& modulus, std::vector<uint8_t>& exponent,
                    ZString& error)
{
    CK_RV rv = readAttribute(functions, session, privateKey, CKA_MODULUS, modulus);
    if (rv != CKR_OK)
    {
        error = callFailure("C_GetAttributeValue(CKA_MODULUS)", rv);
        return false;
    }
    if (readAttribute(functions, session, privateKey, CKA_PUBLIC_EXPONENT, exponent) == CKR_OK && !exponent.empty())
        return true;
    CK_OBJECT_HANDLE found[kMaxMatches];
    CK_ULONG count = 0;
    std::vector<uint8_t> publicModulus;
    rv = findObject(functions, session, uri, CKO_PUBLIC_KEY, found, count);
    if (rv == CKR_OK && count == 1)
        rv = readAttribute(functions, session, found[0], CKA_MODULUS, publicModulus);
    if (rv == CKR_OK && count == 1)
        rv = readAttribute(functions, session, found[0], CKA_PUBLIC_EXPONENT, exponent);
    if (rv != CKR_OK || count != 1 || trimmed(publicModulus) != trimmed(modulus) || exponent.empty())
    {
        error = rv != CKR_OK ? callFailure("reading the public key", rv)
                             : ZString("the private key gives no public exponent and no one public key matches it");
        return false;
    }
    return true;
}

// Finds the private key in the logged-in session and makes it a held key.
std::shared_ptr<TokenKey> findKey(const ZString& uriText, const Pkcs11Uri& uri,
                                  const std::shared_ptr<TokenSession>& session, ZString& error)
{
    std::shared_ptr<TokenKey> made;
    ZString loginError;
    const CK_RV rv = session->run(
        [&](CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE handle) {
            CK_OBJECT_HANDLE found[kMaxMatches];
            CK_ULONG count = 0;
            CK_RV result = findObject(functions, handle, uri, CKO_PRIVATE_KEY, found, count);
            if (result != CKR_OK)
            {
                error = callFailure("C_FindObjects", result);
                return result;
            }
            if (count != 1)
            {
                error = count == 0 ? "no private key matches"
                                   : "several private keys match: name one with object= or id=";
                return CKR_OK;
            }
            std::vector<uint8_t> keyType, modulus, exponent;
            result = readAttribute(functions, handle, found[0], CKA_KEY_TYPE, keyType);
            CK_KEY_TYPE type = CKK_VENDOR_DEFINED;
            if (result == CKR_OK && keyType.size() == sizeof type)
                std::memcpy(&type, keyType.data(), sizeof type);
            if (type != CKK_RSA)
            {
                error = "the key is no RSA key";
                return CKR_OK;
            }
            if (!readPublicHalf(functions, handle, uri, found[0], modulus, exponent, error))
                return CKR_OK;
            const std::vector<uint8_t> n = trimmed(modulus);
            if (n.size() != size_t(kModulusBytes) || (n[0] & 0x80) == 0)
            {
                error = ZString::format("the key is not a 1024-bit RSA key (its modulus has %d bits)", bitLength(n));
                return CKR_OK;
            }
            const ZString publicText = rsaPublicKeyText(n.data(), n.size(), exponent.data(), exponent.size());
            made = std::make_shared<TokenKey>(uriText, uri, session, found[0], n, publicText);
            return CKR_OK;
        },
        loginError);
    if (!loginError.isEmpty())
        error = loginError;
    else if (rv != CKR_OK && error.isEmpty())
        error = callFailure("C_FindObjects", rv);
    return made;
}

} // namespace

bool openTokenKey(const ZString& uriText, const PinSource& askPin, ZString& error)
{
    if (findHeldKey(uriText))
        return true;
    Pkcs11Uri uri;
    ZString why;
    bool opened = parsePkcs11Uri(uriText, uri, why);
    if (opened && uri.hasType && uri.type != "private")
    {
        why = "the URI names a " + ZString(uri.type.c_str()) + " object, not a private key";
        opened = false;
    }
    if (opened && uri.modulePath.empty())
    {
        why = "the URI names no module (add ?module-path=FILE)";
        opened = false;
    }
    std::shared_ptr<Pkcs11Module> module = opened ? Pkcs11Module::open(uri.modulePath, why) : nullptr;
    CK_SLOT_ID slot = 0;
    ZString label;
    opened = module && findTokenSlot(*module->functions(), uri, slot, label, why);
    // Checked before the login: a token that cannot make our signatures needs no PIN.
    if (opened && !tokenSignsWith(*module->functions(), slot, CKM_RSA_PKCS))
    {
        why = "the token does not sign with CKM_RSA_PKCS";
        opened = false;
    }
    std::shared_ptr<TokenSession> session =
        opened ? TokenSession::open(module, slot, label, uri.pinFile, askPin, why) : nullptr;
    std::shared_ptr<TokenKey> key = session ? findKey(uriText, uri, session, why) : nullptr;
    if (!key)
    {
        error = pkcs11UriShown(uriText) + ": " + why;
        return false;
    }
    registerHeldKey(uriText, key);
    return true;
}
