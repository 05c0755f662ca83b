#include "encrypted/SignProject.h"

#include "base/FileLock.h"
#include "encrypted/ProjectEncryptor.h"
#include "keys/TKey.h"
#include "project/FileTypes.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"

using Zarn::ZString;
using Zarn::ZStringList;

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
