#pragma once

#include "base/ZList.h"
#include "base/ZString.h"
#include "crypto/Sha1.h"

#include <cstdint>

class IniFile;

// The section that holds a project's signatures; it never takes part in the digest, in any
// letter case, so adding or renewing one signature leaves the others valid.
constexpr const char* kSignaturesSection = "Signatures";
constexpr int kProjectDigestSize = 20;
// Base64 of the 128-byte signature block of a 1024-bit key.
constexpr int kSignatureTextLength = 172;
// Key names and signer names shorter than this (after trimming) are refused.
constexpr int kMinNameLength = 3;

// Entry names of signature n (counted from 1): "SigName-n", "Signature-n", "SignedBy-n".
Zarn::ZString sigNameKey(int n);
Zarn::ZString signatureKey(int n);
Zarn::ZString signedByKey(int n);

// The project digest: the trimmed lines of every section except "Signatures" (headers
// included), without empty, "#" and ";" lines, sorted byte-wise, then signerName as given,
// concatenated without separators and hashed with SHA-1 reading little-endian words.
void computeDigest(const IniFile& document, const Zarn::ZString& signerName, uint8_t digest[kProjectDigestSize]);

// The same digest for several signer names: the document's lines are collected, sorted and
// hashed once, and each name is hashed on a copy of that state.
class ProjectDigester
{
public:
    explicit ProjectDigester(const IniFile& document);
    void digestFor(const Zarn::ZString& signerName, uint8_t digest[kProjectDigestSize]) const;

private:
    Sha1 linesHashed;
};

// One signature of a project as it is stored (values untrimmed).
struct SignatureSlot
{
    int number = 0;
    Zarn::ZString keyName;       // SigName-n
    Zarn::ZString signatureText; // Signature-n
    Zarn::ZString signedBy;      // SignedBy-n

    bool operator==(const SignatureSlot& other) const
    {
        return number == other.number && keyName == other.keyName && signatureText == other.signatureText &&
               signedBy == other.signedBy;
    }
};

// The signatures 1, 2, ... up to the first empty or missing SigName (where readers stop).
Zarn::ZList<SignatureSlot> readSignatureSlots(const IniFile& document);
// Every numbered slot the section holds any entry of, past gaps too, in ascending number: what
// signing must leave as it was (a gap it fills lets readers see the slots behind it).
Zarn::ZList<SignatureSlot> readAllSignatureSlots(const IniFile& document);

// Writes a signature for keyName (already trimmed): into the first slot whose trimmed SigName
// equals keyName ignoring ASCII case (its SigName is kept as it is), else into the first free
// slot. Returns the slot number.
int storeSignature(IniFile& document, const Zarn::ZString& keyName, const Zarn::ZString& signatureText,
                   const Zarn::ZString& signerName);
