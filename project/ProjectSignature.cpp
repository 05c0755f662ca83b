#include "project/ProjectSignature.h"

#include "base/ZStringList.h"
#include "crypto/Sha1.h"
#include "project/IniFile.h"

using Zarn::ZList;
using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Lines that only carry layout or comments do not change what a project means.
bool isDigestLine(const ZString& trimmed)
{
    return !trimmed.isEmpty() && trimmed.text()[0] != '#' && trimmed.text()[0] != ';';
}

void hashText(Sha1& sha, const ZString& text)
{
    sha.update(text.text(), static_cast<uint32_t>(text.length()));
}

} // namespace

ZString sigNameKey(int n)
{
    return ZString::format("SigName-%d", n);
}

ZString signatureKey(int n)
{
    return ZString::format("Signature-%d", n);
}

ZString signedByKey(int n)
{
    return ZString::format("SignedBy-%d", n);
}

void computeDigest(const IniFile& document, const ZString& signerName, uint8_t digest[kProjectDigestSize])
{
    ProjectDigester(document).digestFor(signerName, digest);
}

ProjectDigester::ProjectDigester(const IniFile& document) : linesHashed(Sha1::littleEndianWords)
{
    ZStringList lines;
    document.getAllLines(lines, kSignaturesSection);

    ZStringList kept;
    for (int i = 0; i < lines.count(); ++i)
    {
        const ZString trimmed = lines[i].trim();
        if (isDigestLine(trimmed))
            kept.add(trimmed);
    }
    kept.sort();

    // Hashing piece by piece equals hashing the concatenation, without building it.
    for (int i = 0; i < kept.count(); ++i)
        hashText(linesHashed, kept[i]);
}

void ProjectDigester::digestFor(const ZString& signerName, uint8_t digest[kProjectDigestSize]) const
{
    Sha1 sha = linesHashed;
    hashText(sha, signerName);
    sha.finish();
    sha.getDigest(digest);
}

ZList<SignatureSlot> readSignatureSlots(const IniFile& document)
{
    ZList<SignatureSlot> slots;
    for (int n = 1;; ++n)
    {
        SignatureSlot slot;
        slot.number = n;
        slot.keyName = document.getValue(kSignaturesSection, sigNameKey(n), ZString::empty);
        if (slot.keyName.isEmpty())
            break;
        slot.signatureText = document.getValue(kSignaturesSection, signatureKey(n), ZString::empty);
        slot.signedBy = document.getValue(kSignaturesSection, signedByKey(n), ZString::empty);
        slots.add(slot);
    }
    return slots;
}

int storeSignature(IniFile& document, const ZString& keyName, const ZString& signatureText, const ZString& signerName)
{
    int n = 1;
    ZString stored;
    for (;; ++n)
    {
        stored = document.getValue(kSignaturesSection, sigNameKey(n), ZString::empty).trim();
        if (stored.isEmpty() || stored.equalsIgnoreCase(keyName))
            break;
    }
    if (stored.isEmpty())
        document.setValue(kSignaturesSection, sigNameKey(n), keyName);
    document.setValue(kSignaturesSection, signatureKey(n), signatureText);
    document.setValue(kSignaturesSection, signedByKey(n), signerName);
    return n;
}
