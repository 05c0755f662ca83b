#include "encrypted/SignProject.h"

#include "encrypted/ProjectEncryptor.h"
#include "keys/TKey.h"
#include "project/FileTypes.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"

using Zarn::ZString;

SignOutcome signProjectFile(const ZString& path, const TKey& key, const ZString& signerName, bool encrypt,
                            ReportLog& log, Zarn::ErrorMessageCallback* sink)
{
    SignOutcome outcome;
    ProjectSigner signer(sink, key.keyText, key.name, signerName);
    log.logLine("- " + path.getFileName());
    outcome.signedOk = signer.signFile(path);
    if (!outcome.signedOk || !encrypt)
        return outcome;

    outcome.containerPath = path.withExtension(kEncryptedExtension);
    IniFile signedProject(path);
    if (!signedProject.load())
    {
        signer.report("cannot load file: %s", path);
        return outcome;
    }
    outcome.encrypted = encryptToFile(signer, signedProject, outcome.containerPath);
    if (outcome.encrypted)
        log.logLine("- " + outcome.containerPath.getFileName());
    return outcome;
}
