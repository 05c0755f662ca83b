#pragma once

#include "base/Errors.h"
#include "base/ZString.h"
#include "base/ZStringList.h"
#include "project/ProjectSignature.h"

class IniFile;

// Checks the signatures of a project against the keys the tool knows. Built per inspection from
// copies of the key lists; the results describe the last verify or verifyFile call.
class ProjectVerifier
{
public:
    // keyTexts[i] and keyNames[i] describe known key i; sink (may be null) gets load failures.
    ProjectVerifier(const Zarn::ZStringList& keyTexts, const Zarn::ZStringList& keyNames,
                    Zarn::ErrorMessageCallback* sink);

    // Loads and verifies the project at path; reports "cannot load file: %s" when it cannot be
    // loaded and returns false.
    bool verifyFile(const Zarn::ZString& path);
    // True when a signature verifies with a known key: keys are tried in list order, each against
    // the signatures whose SigName equals its name exactly; the first success wins.
    bool verify(const IniFile& document);

    // Position of the key whose signature verified; -1 when none did.
    int getFoundIndex() const { return foundIndex; }
    // Name of that key; empty when none verified.
    Zarn::ZString foundKeyName() const;
    // SignedBy of the signature that verified, untrimmed; empty when none verified.
    const Zarn::ZString& getVerifiedSignerName() const { return verifiedSignerName; }

    // The position of the first known key that has the slot's name and verifies it, or -1;
    // does not change the results above. Lets a report judge every signature on its own.
    int findVerifyingKey(const IniFile& document, const SignatureSlot& slot) const;
    int keyCount() const { return keyNames.count(); }

private:
    bool slotVerifiesWith(const ProjectDigester& digester, const SignatureSlot& slot, int keyIndex) const;

    Zarn::ErrorMessageCallback* messageSink;
    Zarn::ZStringList keyTexts;
    Zarn::ZStringList keyNames;
    int foundIndex = -1;
    Zarn::ZString verifiedSignerName;
};
