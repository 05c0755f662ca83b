/*
 * Explains why a project's signatures do or do not verify. checkSignatures lets ProjectVerifier
 * decide first; when that fails, it goes through the slots that name a known key and uses
 * blockDecodes to tell an intact signature over other content from a damaged one. blockDecodes
 * applies the public key and checks the padding but ignores the digest.
 */
#include "project/SignatureCheck.h"

#include "crypto/Base64.h"
#include "crypto/RsaKey.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"
#include "project/ProjectVerifier.h"

#include <cstring>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// DER of DigestInfo { sha1, NULL } up to the 20 digest bytes: what a signature block carries
// after its padding.
constexpr uint8_t kSha1DigestInfoPrefix[] = { 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                              0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14 };
constexpr int kSignatureBlockSize = RsaKey::kDefaultKeyBits / 8;
// PKCS #1 v1.5 asks for at least eight bytes of 0xFF padding.
constexpr int kMinPadding = 8;

// Whether block is a well-formed PKCS #1 v1.5 SHA-1 signature block: 00 01 FF.. 00 DigestInfo.
bool isSignatureBlock(const uint8_t* block)
{
    if (block[0] != 0x00 || block[1] != 0x01)
        return false;
    // The layout is worked out from the end of the block. With a 128-byte block, for example, the
    // digest would start at 108 and the prefix at 93, leaving bytes 2 to 91 for padding and byte
    // 92 for the zero separator.
    const int digestStart = kSignatureBlockSize - Sha1::kDigestSize;
    const int prefixStart = digestStart - int(sizeof(kSha1DigestInfoPrefix));
    for (int i = 2; i < prefixStart - 1; ++i)
        if (block[i] != 0xFF)
            return false;
    return prefixStart - 3 >= kMinPadding && block[prefixStart - 1] == 0x00
           && std::memcmp(block + prefixStart, kSha1DigestInfoPrefix, sizeof(kSha1DigestInfoPrefix)) == 0;
}

// True when the signature text decodes to a block under the key, whatever digest it holds.
bool blockDecodes(const ZString& keyText, const ZString& signatureText)
{
    SecureBuffer signature;
    if (signatureText.length() != kSignatureTextLength || !base64Decode(signatureText, signature)
        || signature.size() != size_t(kSignatureBlockSize))
        return false;
    RsaKey key;
    key.setKeyText(keyText);
    // The block array below has a fixed size, so a key with another block size is refused before
    // applyPublic gets that array.
    if (key.getBlockSize() != kSignatureBlockSize)
        return false;
    uint8_t block[kSignatureBlockSize];
    return key.applyPublic(signature.data(), block) && isSignatureBlock(block);
}

} // namespace

SignatureCheck checkSignatures(const IniFile& document, const ZStringList& keyTexts, const ZStringList& keyNames)
{
    SignatureCheck check;
    const Zarn::ZList<SignatureSlot> slots = readSignatureSlots(document);
    if (slots.isEmpty())
        return check;

    // The sink is used for load failures in verifyFile alone, so null is enough for a document
    // that is already loaded.
    ProjectVerifier verifier(keyTexts, keyNames, nullptr);
    if (verifier.verify(document))
    {
        check.verdict = SignatureVerdict::valid;
        check.keyName = verifier.foundKeyName();
        check.signedBy = verifier.getVerifiedSignerName();
        return check;
    }

    check.verdict = SignatureVerdict::unknownKey;
    for (int i = 0; i < keyNames.count() && i < keyTexts.count(); ++i)
        for (const SignatureSlot& slot : slots)
        {
            if (!slot.keyName.equals(keyNames[i]))
                continue;
            // The digest in the block is not compared here, because this point is reached only
            // after verify found no match.
            const bool decodes = blockDecodes(keyTexts[i], slot.signatureText);
            // The first slot that names a known key replaces unknownKey. After that a damaged slot
            // changes nothing, so the first damaged one is kept, while a decoding one takes over
            // and ends the search.
            if (decodes || check.verdict == SignatureVerdict::unknownKey)
            {
                check.verdict = decodes ? SignatureVerdict::contentChanged : SignatureVerdict::damagedSignature;
                check.keyName = keyNames[i];
                check.signedBy = slot.signedBy;
            }
            if (decodes)
                return check;
        }
    return check;
}

ZString describeSignatureVerdict(SignatureVerdict verdict)
{
    switch (verdict)
    {
    case SignatureVerdict::valid: return "signature OK";
    case SignatureVerdict::noSignatures: return "no signatures";
    case SignatureVerdict::unknownKey: return "signed by a key we do not know";
    case SignatureVerdict::contentChanged: return "content changed since signing";
    case SignatureVerdict::damagedSignature: return "damaged signature text";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "(unknown verdict)";
}
