#pragma once

#include "base/ZString.h"

#include <cstdint>
#include <memory>

// An RSA key held as base64 DER text, with the raw RSA operations and PKCS #1 v1.5 SHA-1
// signatures over a 20-byte message. The arithmetic is libcrypto's: the private operation
// with blinding and constant-time exponentiation. The numbers are read from the texts on the
// first operation and kept, in libcrypto's clearing objects, until the texts change or the
// key goes; a copy starts without them.
class RsaKey
{
public:
    static constexpr int kDefaultKeyBits = 1024;
    // Text lengths of 1024-bit keys: PKCS #8 and PKCS #1 private keys, SubjectPublicKeyInfo.
    static constexpr int kPrivateKeyTextLength = 844;
    static constexpr int kPkcs1PrivateKeyTextLength = 812;
    static constexpr int kPublicKeyTextLength = 216;
    static constexpr int kMessageSize = 20;

    RsaKey();
    ~RsaKey();
    RsaKey(const RsaKey& other);
    RsaKey& operator=(const RsaKey& other);

    // Classifies the text by its length: 844 or 812 characters make it the private key text
    // (and empty the public one), anything else the public key text. A held key's text
    // (isHeldKeyText) is a private key text too: its operations go to the registered holder.
    void setKeyText(const Zarn::ZString& text);
    // Whether the private key text names a key held elsewhere (see HeldPrivateKey.h).
    bool isHeld() const;

    int getKeyBits() const { return keyBits; }
    // k: the length in bytes of every RSA block (128 for 1024-bit keys).
    int getBlockSize() const { return keyBits / 8; }
    const Zarn::ZString& getPrivateKeyText() const { return privateKeyText; }
    const Zarn::ZString& getPublicKeyText() const { return publicKeyText; }

    // output (k bytes) = input (k bytes, big-endian)^e mod n. False when no usable key
    // (the output is then not to be used).
    bool applyPublic(const uint8_t* input, uint8_t* output) const;
    // output (k bytes) = input (count <= k bytes, big-endian)^d mod n, computed with the
    // CRT values when the key holds them and they describe n. Every result is checked with
    // the public operation: false when it does not map back to the input (a damaged key),
    // and the output is then not to be used.
    bool applyPrivate(const uint8_t* input, int count, uint8_t* output) const;
    // The same without the CRT speed-up: one full-size exponentiation with d.
    bool applyPrivatePlain(const uint8_t* input, int count, uint8_t* output) const;

    // Base64 (172 characters) of the PKCS #1 v1.5 signature over SHA-1 of the message;
    // empty when no private key is usable.
    Zarn::ZString sign(const uint8_t message[kMessageSize]) const;
    // Whether signatureText is a valid signature of message under this key (n and e are
    // taken from the private key text when no public one is usable).
    bool verify(const uint8_t message[kMessageSize], const Zarn::ZString& signatureText) const;

private:
    struct Prepared;

    bool applyPrivateWith(bool useCrt, const uint8_t* input, int count, uint8_t* output) const;
    // The private operation and signature of a held key, done by its holder and checked here.
    bool applyHeldPrivate(const uint8_t* input, int count, uint8_t* output) const;
    Zarn::ZString signHeld(const uint8_t message[kMessageSize]) const;
    void encodeSignatureBlock(const uint8_t message[kMessageSize], uint8_t* block) const;
    Prepared& prepared() const;

    int32_t keyBits;
    Zarn::ZString privateKeyText;
    Zarn::ZString publicKeyText;
    // libcrypto's objects made from the texts, dropped whenever a text is set.
    mutable std::unique_ptr<Prepared> cache;
};
