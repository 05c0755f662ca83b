#pragma once

// Why a project does or does not verify against the keys the tool knows: the one-line reason a
// pipeline needs when a check fails.

#include "base/ZString.h"
#include "base/ZStringList.h"

class IniFile;

enum class SignatureVerdict
{
    valid,            // a signature verifies with a known key
    noSignatures,     // no "SigName-1" entry
    unknownKey,       // no signature names a known key
    contentChanged,   // a known key's signature block decodes, but for another digest
    damagedSignature  // a known key's signature text is malformed or its block does not decode
};

struct SignatureCheck
{
    SignatureVerdict verdict = SignatureVerdict::noSignatures;
    Zarn::ZString keyName;  // the known key the verdict is about (valid, contentChanged, damaged)
    Zarn::ZString signedBy; // that signature's SignedBy, untrimmed
};

// Checks document against keyTexts[i] / keyNames[i] (the order of ProjectVerifier). When no
// signature verifies, a contentChanged finding wins over a damaged one, which wins over
// unknownKey.
SignatureCheck checkSignatures(const IniFile& document, const Zarn::ZStringList& keyTexts,
                               const Zarn::ZStringList& keyNames);

// The user's one-line text for a verdict: "signature OK", "no signatures", ...
Zarn::ZString describeSignatureVerdict(SignatureVerdict verdict);
