#pragma once

// Private keys whose private half never enters this process: a token does the private RSA
// operations. A key text that starts with kHeldKeyScheme names such a key; once its holder has
// opened it and registered it here, RsaKey hands every private operation of that text to it.

#include "base/ZString.h"

#include <cstdint>
#include <memory>

// The key text form of a key held in a PKCS #11 token: its URI.
constexpr const char* kHeldKeyScheme = "pkcs11:";

class HeldPrivateKey
{
public:
    static constexpr int kBlockSize = 128; // a 1024-bit key; the only size held keys may have
    static constexpr int kHashSize = 20;   // SHA-1

    virtual ~HeldPrivateKey() = default;
    // The public half as a 216-character SubjectPublicKeyInfo text.
    virtual Zarn::ZString publicKeyText() const = 0;
    // signature = the PKCS #1 v1.5 signature of the SHA-1 DigestInfo holding hash. False when the
    // holder fails; the reason went to the log and to noteHeldKeyFailure.
    virtual bool signSha1(const uint8_t hash[kHashSize], uint8_t signature[kBlockSize]) const = 0;
    // output = input^d mod n for a block below n. False when the holder fails (reason as above).
    virtual bool applyPrivate(const uint8_t input[kBlockSize], uint8_t output[kBlockSize]) const = 0;
};

// Whether text names a held key rather than holding a key itself.
bool isHeldKeyText(const Zarn::ZString& text);

// Makes key the one that serves keyText from now on (replacing an earlier one); null forgets it.
// Safe from any thread.
void registerHeldKey(const Zarn::ZString& keyText, std::shared_ptr<const HeldPrivateKey> key);
// The key registered for keyText; null when none is.
std::shared_ptr<const HeldPrivateKey> findHeldKey(const Zarn::ZString& keyText);
// Forgets every registered key (their holders let go of them when nothing else uses them).
void forgetHeldKeys();

// Why a holder failed the last private operation asked of it on this thread ("URI: C_Sign:
// CKR_DEVICE_REMOVED ..."): the holder notes it, the caller that reports the failure takes it
// (and so clears it). Empty when no reason was noted. Per thread: each worker's own file.
void noteHeldKeyFailure(const Zarn::ZString& why);
Zarn::ZString takeHeldKeyFailure();
