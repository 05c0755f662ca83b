#include "encrypted/SignProject.h"

#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "encrypted/ProjectEncryptor.h"
#include "keys/TKey.h"
#include "project/FileTypes.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Whether the file at path could be replaced as the checked replace does it; else says why.
bool mayWrite(const ProjectSigner& signer, const ZString& path, bool followLinks)
{
    Zarn::ReplaceOptions options;
    options.followLinks = followLinks;
    switch (Zarn::checkReplace(path, options))
    {
    case Zarn::ReplaceResult::kReplaced:
        return true;
    case Zarn::ReplaceResult::kCannotCreate:
        signer.report("Error: no temporary file can be made in the folder of: %s", path);
        return false;
    default:
        signer.report("Error: the file may not be written: %s", path);
        return false;
    }
}

} // namespace

SignOutcome signProjectFile(const ZString& path, const TKey& key, const ZString& signerName, bool encrypt,
                            ReportLog& log, Zarn::ErrorMessageCallback* sink)
{
    SignOutcome outcome;
    ProjectSigner signer(sink, key.keyText, key.name, signerName);
    log.logLine("- " + path.getFileName());
    IniFile signedDocument(path);
    // The project stays locked until its container is written: another writer's signature then
    // reaches the container too, as it reaches the project.
    Zarn::FileLock projectLock;
    outcome.signedOk = signer.signFile(path, signedDocument, encrypt ? &projectLock : nullptr);
    if (!outcome.signedOk || !encrypt)
        return outcome;

    // The document the signed file was checked to hold: the container needs no second load.
    outcome.containerPath = path.withExtension(kEncryptedExtension);
    outcome.encrypted = encryptToFile(signer, signedDocument, outcome.containerPath);
    if (outcome.encrypted)
        log.logLine("- " + outcome.containerPath.getFileName());
    return outcome;
}

SignOutcome checkSignProjectFile(const ZString& path, const TKey& key, const ZString& signerName, bool encrypt,
                                 Zarn::ErrorMessageCallback* sink)
{
    SignOutcome outcome;
    ProjectSigner signer(sink, key.keyText, key.name, signerName);
    if (Zarn::isTooLargeToLoad(path))
    {
        signer.report("Error: file too large to sign (over 1 GiB): %s", path);
        return outcome;
    }
    uint8_t* data = nullptr;
    int length = 0;
    if (!Zarn::loadFile(path, data, length))
    {
        signer.report("Error: cannot load file: %s", path);
        return outcome;
    }
    // The same refusals, signing and read-back check as the real run, on the text in memory.
    ProjectTextFindings found;
    outcome.signedOk = signer.checkSignBytes(path, data, length, found) && mayWrite(signer, path, true);
    if (outcome.signedOk)
        signer.noteDroppedLines(path, found);
    if (!outcome.signedOk || !encrypt)
        return outcome;
    outcome.containerPath = path.withExtension(kEncryptedExtension);
    // A link at the container's name is replaced, not followed, as the real write does.
    outcome.encrypted = mayWrite(signer, outcome.containerPath, false);
    return outcome;
}
