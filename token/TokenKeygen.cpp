/*
 * Makes a key pair inside a token, or writes an existing private key into it, and hands back a URI
 * and public key text for the result. Both entry points supply only a make function; putIntoToken
 * does the rest: it parses the token's URI, draws an id, loads the module, finds the slot, opens a
 * session and refuses a label already in use before it runs make. Both halves get the same label
 * and id, which are then added to the token's URI so that openTokenKey can find the pair by it.
 * The caller's result is written only on success and the error only on failure.
 */
#include "token/TokenKeygen.h"

#include "base/platform/Platform.h"
#include "crypto/DerWriter.h"
#include "crypto/HeldPrivateKey.h"
#include "crypto/RsaDer.h"
#include "token/Pkcs11Uri.h"
#include "token/ReturnValues.h"
#include "token/TokenSlot.h"

#include <functional>
#include <string>
#include <vector>

using Zarn::ZString;

namespace
{

// findKey in TokenKey.cpp accepts no other modulus length, so a key of another size could be made
// here but not opened afterwards.
constexpr CK_ULONG kModulusBits = 1024;
constexpr size_t kIdSize = 8; // random: two keys of one token never share an id
// Not const, because the pValue of a CK_ATTRIBUTE is a pointer to non-const data. The templates
// point at these two objects rather than copying them, so they need static lifetime and must never
// be changed.
CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;

// The attributes both halves share, then those that keep the private half in the token.
void addCommon(std::vector<CK_ATTRIBUTE>& attributes, const std::string& label, const std::string& id)
{
    // Without CKA_TOKEN the object would be a session object and vanish when the session closes.
    attributes.push_back({ CKA_TOKEN, &kTrue, sizeof kTrue });
    // The attribute keeps only a pointer into the string, as does the id below, so both strings
    // must stay alive and unchanged until the token call that reads the template has returned.
    attributes.push_back({ CKA_LABEL, const_cast<char*>(label.data()), CK_ULONG(label.size()) });
    attributes.push_back({ CKA_ID, const_cast<char*>(id.data()), CK_ULONG(id.size()) });
}

// Sensitive keeps the private values from being read in plain form, and not extractable keeps them
// from leaving wrapped under another key. CKA_SIGN is the one use granted, and it is enough
// because TokenKey does both its padded and its raw RSA operation through C_Sign.
void addPrivateGuards(std::vector<CK_ATTRIBUTE>& attributes)
{
    attributes.push_back({ CKA_PRIVATE, &kTrue, sizeof kTrue });
    attributes.push_back({ CKA_SENSITIVE, &kTrue, sizeof kTrue });
    attributes.push_back({ CKA_EXTRACTABLE, &kFalse, sizeof kFalse });
    attributes.push_back({ CKA_SIGN, &kTrue, sizeof kTrue });
}

// Points into value without copying it, so the buffer must outlive the template and must not be
// resized meanwhile.
CK_ATTRIBUTE number(CK_ATTRIBUTE_TYPE type, SecureBuffer& value)
{
    return { type, value.data(), CK_ULONG(value.size()) };
}

// Whether the token holds a private key labelled label already.
CK_RV labelTaken(CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session, const std::string& label, bool& taken)
{
    // Only private keys are searched: a public key or certificate with the same label does not
    // block the name.
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE wanted[] = { { CKA_CLASS, &privateClass, sizeof privateClass },
                              { CKA_LABEL, const_cast<char*>(label.data()), CK_ULONG(label.size()) } };
    CK_RV rv = functions.C_FindObjectsInit(session, wanted, 2);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE found = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    // Room for one handle is enough, since the question is whether there is a match, not how many.
    rv = functions.C_FindObjects(session, &found, 1, &count);
    // Runs even after a failed search, because a session allows one active search at a time and a
    // later C_FindObjectsInit would be refused. The search's own failure takes precedence over
    // this one in the result.
    const CK_RV finished = functions.C_FindObjectsFinal(session);
    taken = count > 0;
    return rv != CKR_OK ? rv : finished;
}

using Maker = std::function<bool(CK_FUNCTION_LIST&, CK_SESSION_HANDLE, const std::string& label, const std::string& id,
                                 ZString& publicKeyText, ZString& error)>;

// Opens a writable session on the token tokenUri names and runs make in it.
bool putIntoToken(const ZString& tokenUri, const ZString& labelText, const PinSource& askPin, const Maker& make,
                  TokenKeyMade& made, ZString& error)
{
    Pkcs11Uri uri;
    ZString why;
    bool done = parsePkcs11Uri(tokenUri, uri, why);
    // These attributes are filled in below with the new key's label and id, so values given by the
    // caller would be overwritten.
    if (done && (uri.hasObject || uri.hasId || uri.hasType))
    {
        why = "give the token alone: no object=, id= or type=";
        done = false;
    }
    if (done && uri.modulePath.empty())
    {
        why = "the URI names no module (add ?module-path=FILE)";
        done = false;
    }
    // Sized first because the random bytes are written in place. Drawing them before the module is
    // loaded means a failure here never reaches the token.
    std::string id(kIdSize, '\0');
    if (done && !Zarn::platform::secureRandomBytes(&id[0], id.size()))
    {
        why = "no secure random source for the key's id";
        done = false;
    }
    // From here a null pointer carries an earlier failure along: each later step is skipped and
    // why keeps the first reason.
    const std::shared_ptr<Pkcs11Module> module = done ? Pkcs11Module::open(uri.modulePath, why) : nullptr;
    CK_SLOT_ID slot = 0;
    ZString tokenLabel;
    done = module && findTokenSlot(*module->functions(), uri, slot, tokenLabel, why);
    // The last argument asks for the writable session that creating token objects requires;
    // openTokenKey, which only signs, leaves it out.
    const std::shared_ptr<TokenSession> session =
        done ? TokenSession::open(module, slot, tokenLabel, uri.pinFile, askPin, why, true) : nullptr;
    const std::string label(labelText.text(), size_t(labelText.length()));
    ZString publicKeyText;
    if (session)
    {
        ZString loginError;
        const CK_RV rv = session->run(
            [&](CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE handle) {
                bool taken = false;
                const CK_RV found = labelTaken(functions, handle, label, taken);
                if (found != CKR_OK)
                    why = callFailure("C_FindObjects", found);
                else if (taken)
                    why = "the token holds a private key labelled '" + labelText + "' already";
                else
                    done = make(functions, handle, label, id, publicKeyText, why);
                // Reports only the label search to run. A failure inside make reaches the caller
                // through done and why instead.
                return found;
            },
            loginError);
        if (!loginError.isEmpty())
            why = loginError;
        // An empty why is part of the test because done alone misses a taken label: make is then
        // not called, rv is CKR_OK and done is still true from the slot search, so only the
        // message turns the result into a failure.
        done = done && rv == CKR_OK && why.isEmpty();
    }
    if (!done || !session)
    {
        // The text may be one the parser refused for carrying a pin-value, so it is shown in its
        // masked form.
        error = pkcs11UriShown(tokenUri) + ": " + why;
        return false;
    }
    // The parsed URI still holds the token attributes, module path and PIN file it came with, so
    // adding label and id yields a complete name for the key.
    uri.object = label;
    uri.hasObject = true;
    uri.id = id;
    uri.hasId = true;
    made.uri = formatPkcs11Uri(uri);
    made.publicKeyText = publicKeyText;
    return true;
}

} // namespace

bool generateTokenKey(const ZString& tokenUri, const ZString& label, const PinSource& askPin, TokenKeyMade& made,
                      ZString& error)
{
    const Maker make = [](CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session, const std::string& label,
                          const std::string& id, ZString& publicKeyText, ZString& why) {
        // A local copy, since the attribute needs the address of a non-const object.
        CK_ULONG bits = kModulusBits;
        // Big-endian, as PKCS #11 big integers are: 0x010001 is 65536 + 1 = 65537.
        CK_BYTE exponent[] = { 0x01, 0x00, 0x01 };
        std::vector<CK_ATTRIBUTE> publicHalf, privateHalf;
        addCommon(publicHalf, label, id);
        publicHalf.push_back({ CKA_VERIFY, &kTrue, sizeof kTrue });
        publicHalf.push_back({ CKA_MODULUS_BITS, &bits, sizeof bits });
        publicHalf.push_back({ CKA_PUBLIC_EXPONENT, exponent, sizeof exponent });
        addCommon(privateHalf, label, id);
        addPrivateGuards(privateHalf);
        // No class or key type is put in the templates, because this mechanism already implies
        // both.
        CK_MECHANISM mechanism { CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0 };
        CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE, privateKey = CK_INVALID_HANDLE;
        CK_RV rv = functions.C_GenerateKeyPair(session, &mechanism, publicHalf.data(), CK_ULONG(publicHalf.size()),
                                               privateHalf.data(), CK_ULONG(privateHalf.size()), &publicKey,
                                               &privateKey);
        if (rv != CKR_OK)
        {
            why = callFailure("C_GenerateKeyPair", rv);
            return false;
        }
        // 1024 / 8 = 128 bytes, plus one for a token that puts a zero byte in front. A longer
        // value makes the read below fail instead of overrunning the buffer.
        uint8_t modulus[kModulusBits / 8 + 1];
        uint8_t publicExponent[16];
        CK_ATTRIBUTE read[] = { { CKA_MODULUS, modulus, sizeof modulus },
                                { CKA_PUBLIC_EXPONENT, publicExponent, sizeof publicExponent } };
        rv = functions.C_GetAttributeValue(session, publicKey, read, 2);
        if (rv != CKR_OK)
        {
            why = callFailure("C_GetAttributeValue", rv);
            return false;
        }
        // The lengths are those the token wrote back on reading, not the buffer sizes passed in.
        publicKeyText = rsaPublicKeyText(modulus, read[0].ulValueLen, publicExponent, read[1].ulValueLen);
        return true;
    };
    return putIntoToken(tokenUri, label, askPin, make, made, error);
}

bool importTokenKey(const ZString& tokenUri, const ZString& label, const ZString& privateKeyText,
                    const PinSource& askPin, TokenKeyMade& made, ZString& error)
{
    // The key text is captured by reference, which holds because putIntoToken calls make before it
    // returns and does not keep it.
    const Maker make = [&privateKeyText](CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                                         const std::string& label, const std::string& id, ZString& publicKeyText,
                                         ZString& why) {
        SecureBuffer der;
        RsaNumbers numbers;
        // The CRT numbers are required because the template below passes all of them. The size is
        // tested before the first byte is read, and 128 bytes with the top bit set means exactly
        // 1024 bits: a first byte of 0x7F would make it 1023 and be refused.
        if (!decodeKeyText(privateKeyText, der)
            || !readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::withCrt, numbers) || !numbers.hasCrt
            || numbers.n.size() != kModulusBits / 8 || (numbers.n.data()[0] & 0x80) == 0)
        {
            why = "the key to bring in is no whole 1024-bit RSA private key";
            return false;
        }
        // Unlike key generation, C_CreateObject has no mechanism to imply the class and key type,
        // so both templates must state them.
        CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
        CK_KEY_TYPE rsa = CKK_RSA;
        std::vector<CK_ATTRIBUTE> privateHalf = { { CKA_CLASS, &privateClass, sizeof privateClass },
                                                  { CKA_KEY_TYPE, &rsa, sizeof rsa } };
        addCommon(privateHalf, label, id);
        addPrivateGuards(privateHalf);
        // The entries are copied but still point into numbers, which therefore has to live until
        // both objects are created.
        for (const CK_ATTRIBUTE& value :
             { number(CKA_MODULUS, numbers.n), number(CKA_PUBLIC_EXPONENT, numbers.e),
               number(CKA_PRIVATE_EXPONENT, numbers.d), number(CKA_PRIME_1, numbers.p), number(CKA_PRIME_2, numbers.q),
               number(CKA_EXPONENT_1, numbers.dP), number(CKA_EXPONENT_2, numbers.dQ),
               number(CKA_COEFFICIENT, numbers.qInv) })
            privateHalf.push_back(value);
        std::vector<CK_ATTRIBUTE> publicHalf = { { CKA_CLASS, &publicClass, sizeof publicClass },
                                                 { CKA_KEY_TYPE, &rsa, sizeof rsa },
                                                 { CKA_VERIFY, &kTrue, sizeof kTrue },
                                                 number(CKA_MODULUS, numbers.n),
                                                 number(CKA_PUBLIC_EXPONENT, numbers.e) };
        addCommon(publicHalf, label, id);
        CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE, publicKey = CK_INVALID_HANDLE;
        // The private half goes first, so a token that refuses to take private keys is left with
        // nothing added.
        CK_RV rv = functions.C_CreateObject(session, privateHalf.data(), CK_ULONG(privateHalf.size()), &privateKey);
        if (rv == CKR_OK)
        {
            rv = functions.C_CreateObject(session, publicHalf.data(), CK_ULONG(publicHalf.size()), &publicKey);
            // Half a pair is no key: the private half goes again.
            if (rv != CKR_OK)
                functions.C_DestroyObject(session, privateKey);
        }
        if (rv != CKR_OK)
        {
            // The result of removing the private half is not kept, so this names the create call
            // that failed.
            why = callFailure("C_CreateObject", rv);
            return false;
        }
        publicKeyText = rsaPublicKeyText(numbers.n.data(), numbers.n.size(), numbers.e.data(), numbers.e.size());
        return true;
    };
    return putIntoToken(tokenUri, label, askPin, make, made, error);
}
