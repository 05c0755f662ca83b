/*
 * Turns one file into report lines by listing what the file says about itself and then the outcome
 * of checking it. inspectFile gathers the key lists, writes the heading and picks a branch by file
 * extension. The signed branch reads the signature entries itself and leaves the verdict to
 * ProjectVerifier. The encrypted branch runs ProjectDecryptor and then asks it for the facts it
 * collected, so these appear even when decryption failed.
 */
#include "encrypted/FileReport.h"

#include "base/TextEscape.h"
#include "encrypted/BuiltinKey.h"
#include "encrypted/ProjectDecryptor.h"
#include "keys/TKey.h"
#include "project/IniFile.h"
#include "project/ProjectVerifier.h"

using Zarn::ZString;
using Zarn::ZStringList;
using Zarn::escapeControlBytes;

namespace
{

constexpr const char* kSignaturesSection = "Signatures";

// The names listed come from this function's own parse of the file, while the verdict comes from
// the verifier, which is given the path. Listing a signature therefore says nothing about whether
// it is valid.
void reportSignedProject(const ZString& path, const ZStringList& keyTexts, const ZStringList& keyNames,
                         ReportLog& log, Zarn::ErrorMessageCallback* messageSink)
{
    IniFile document(path);
    document.load(); // a file that cannot be loaded simply has no signatures

    // Looked up before the loop because the first line already has to know whether to carry a
    // number.
    const bool several = document.hasKey(kSignaturesSection, "SigName-2");
    bool keyAvailable = false;
    for (int n = 1;; ++n)
    {
        // The first missing or empty name ends the list: with SigName-1 and SigName-3 present but
        // no SigName-2, one unnumbered line is written.
        const ZString name = document.getValue(kSignaturesSection, ZString::format("SigName-%d", n), ZString());
        if (name.isEmpty())
            break;
        const ZString by = document.getValue(kSignaturesSection, ZString::format("SignedBy-%d", n), ZString());
        // Names come from the file: shown escaped, so a crafted value never becomes a line of its own.
        const ZString shownName = escapeControlBytes(name);
        const ZString shownBy = escapeControlBytes(by);
        if (several)
            log.logLine(ZString::format("- signature %d: %s - signed by '%s'", n, shownName.text(), shownBy.text()));
        else
            log.logLine(ZString::format("- signature: %s - signed by '%s'", shownName.text(), shownBy.text()));
        // The raw name is compared, since the escaped one could differ from the stored key name.
        // One match is enough, and it affects just the wording of a failed verification.
        if (keyNames.indexOf(name) >= 0)
            keyAvailable = true;
    }

    ProjectVerifier verifier(keyTexts, keyNames, messageSink);
    if (verifier.verifyFile(path))
        log.logLine(several ? ZString::format("- signature (%s): OK", escapeControlBytes(verifier.foundKeyName()).text())
                            : ZString("- signature OK"));
    else
        log.logLine(keyAvailable ? "- signature or key(s) INVALID" : "- no key available for verifying signature");
}

void reportEncryptedProject(const ZString& path, const ZStringList& keyTexts, const ZStringList& keyNames,
                            ReportLog& log)
{
    // No message sink is passed, because a failure is written to the log below from the result
    // code.
    ProjectDecryptor decryptor(keyTexts, keyNames, nullptr);
    IniFile document(path);
    const DecryptResult result = decryptor.decryptFile(path, document);

    // Whatever the reader got to before it stopped.
    if (!decryptor.getSignerNameInFile().isEmpty())
        log.logLine("- signed by: " + escapeControlBytes(decryptor.getSignerNameInFile()));
    if (!decryptor.getKeyNameInFile().isEmpty())
        log.logLine("- signing key: " + escapeControlBytes(decryptor.getKeyNameInFile()));
    if (!decryptor.getDateText().isEmpty())
        log.logLine("- encryption date: " + decryptor.getDateText());

    // An empty stored name that matches no known key also ends here, and then there is no key to
    // call missing.
    if (result == kDecryptIncompatible)
        log.logLine(decryptor.getKeyNameInFile().isEmpty() ? "- cannot decrypt."
                                                           : "- cannot decrypt: signing key is missing.");
    else if (result >= 0)
        log.logLine("- encrypted file OK");
    else
        log.logLine("- error: " + describeDecryptResult(result));
}

} // namespace

// Both lists must grow together, since a position found in the names is used to pick the text. The
// built-in key goes last, so a record of the same name is found first.
void buildInspectionKeyLists(const Zarn::ZList<TKey*>& keys, ZStringList& keyTexts, ZStringList& keyNames)
{
    keyTexts.clear();
    keyNames.clear();
    for (int i = 0; i < keys.count(); ++i)
    {
        keyTexts.add(keys[i]->keyText);
        keyNames.add(keys[i]->name);
    }
    ZString builtinText;
    if (getBuiltinKeyText(builtinText))
    {
        keyTexts.add(builtinText);
        keyNames.add(kBuiltinKeyName);
    }
}

void inspectFile(const ZString& path, const Zarn::ZList<TKey*>& keys, ReportLog& log,
                 Zarn::ErrorMessageCallback* messageSink)
{
    ZStringList keyTexts;
    ZStringList keyNames;
    buildInspectionKeyLists(keys, keyTexts, keyNames);

    log.logLine(ZString());
    log.logLine(escapeControlBytes(path.getFileName()) + ":");
    if (path.endsWithIgnoreCase(".zovp"))
        reportSignedProject(path, keyTexts, keyNames, log, messageSink);
    else if (path.endsWithIgnoreCase(".zove"))
        reportEncryptedProject(path, keyTexts, keyNames, log);
}

// Takes a plain int, so a value outside the enum is accepted and reaches the default text.
ZString describeDecryptResult(int result)
{
    switch (result)
    {
    case kDecryptOk: return "OK";
    case kDecryptCannotOpen: return "could not read file";
    case kDecryptNotContainer: return "not a .zove file";
    case kDecryptCorrupt: return "corrupt .zove file";
    case kDecryptOutdatedVersion: return "outdated .zove file version";
    case kDecryptUnknownVersion: return "unknown .zove file version";
    case kDecryptIncompatible: return "incompatible project file";
    default: return "(unknown decrypt result)";
    }
}
