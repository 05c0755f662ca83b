/*
 * Decides whether a project carries a signature that one of the known keys confirms. verifyFile
 * loads the document and hands it to verify, which reads the signature slots, builds one digester
 * and tries pairs of key and slot through slotVerifiesWith until one succeeds. The winning index
 * and signer name stay in the object for later queries, and each run clears them first.
 */
#include "project/ProjectVerifier.h"

#include "base/Files.h"
#include "base/platform/LastError.h"
#include "base/platform/Platform.h"
#include "crypto/RsaKey.h"
#include "project/IniFile.h"

using Zarn::ZList;
using Zarn::ZString;
using Zarn::ZStringList;

ProjectVerifier::ProjectVerifier(const ZStringList& texts, const ZStringList& names, Zarn::ErrorMessageCallback* sink)
    : messageSink(sink), keyTexts(texts), keyNames(names)
{
}

bool ProjectVerifier::verifyFile(const ZString& path)
{
    foundIndex = -1;
    verifiedSignerName = ZString::empty;
    IniFile document(path);
    // Cleared before the load so that the reason added to the message does not come from an
    // earlier failed call.
    Zarn::platform::clearLastError();
    if (!document.load())
    {
        Zarn::reportError(messageSink, "cannot load file: %s",
                          Zarn::withReason(path, Zarn::platform::lastErrorText()).text());
        return false;
    }
    return verify(document);
}

bool ProjectVerifier::verify(const IniFile& document)
{
    // Repeated here because verify can be called directly; without it a failed run would leave the
    // previous key and signer in place.
    foundIndex = -1;
    verifiedSignerName = ZString::empty;
    const ZList<SignatureSlot> slots = readSignatureSlots(document);
    if (slots.isEmpty())
        return false;
    const ProjectDigester digester(document);
    // The shorter list sets the bound: with three names and two texts, only indices 0 and 1 are
    // tried.
    for (int i = 0; i < keyNames.count() && i < keyTexts.count(); ++i)
        for (const SignatureSlot& slot : slots)
            if (slotVerifiesWith(digester, slot, i))
            {
                foundIndex = i;
                verifiedSignerName = slot.signedBy;
                return true;
            }
    return false;
}

ZString ProjectVerifier::foundKeyName() const
{
    return foundIndex >= 0 && foundIndex < keyNames.count() ? keyNames[foundIndex] : ZString::empty;
}

int ProjectVerifier::findVerifyingKey(const IniFile& document, const SignatureSlot& slot) const
{
    const ProjectDigester digester(document);
    for (int i = 0; i < keyNames.count() && i < keyTexts.count(); ++i)
        if (slotVerifiesWith(digester, slot, i))
            return i;
    return -1;
}

bool ProjectVerifier::slotVerifiesWith(const ProjectDigester& digester, const SignatureSlot& slot, int keyIndex) const
{
    const ZString& name = keyNames[keyIndex];
    // Names match exactly; the length checks reject malformed entries before any decoding.
    if (!name.equals(slot.keyName) || name.length() < kMinNameLength ||
        slot.signatureText.length() != kSignatureTextLength || slot.signedBy.trim().length() < kMinNameLength)
        return false;

    uint8_t digest[kProjectDigestSize];
    // The signer name enters the digest, so it is computed per slot, from the untrimmed name.
    digester.digestFor(slot.signedBy, digest);
    RsaKey key;
    key.setKeyText(keyTexts[keyIndex]);
    return key.verify(digest, slot.signatureText);
}
