#include "encrypted/SignProject.h"

#include "base/DurableNames.h"
#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/ProcessorGate.h"
#include "base/platform/LastError.h"
#include "base/platform/Platform.h"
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
    ZString reason;
    switch (Zarn::checkReplace(path, options, &reason))
    {
    case Zarn::ReplaceResult::kReplaced:
        return true;
    case Zarn::ReplaceResult::kCannotCreate:
        signer.report("Error: no temporary file can be made in the folder of: %s", Zarn::withReason(path, reason));
        return false;
    default:
        signer.report("Error: the file may not be written: %s", Zarn::withReason(path, reason));
        return false;
    }
}

// Where the lock could not follow the signed file to its new name (another writer took it in the
// moment after the rename, on Windows), the container is made from what the project holds once
// the lock is ours again: the other writer's signature then reaches it too.
bool relockSigned(const ProjectSigner& signer, const ZString& path, Zarn::FileLock& lock, IniFile& document)
{
    if (lock.isHeld())
        return true;
    uint8_t* data = nullptr;
    int length = 0;
    IniFile reread(path);
    Zarn::platform::clearLastError();
    if (lock.acquire(path) != Zarn::FileLock::Result::kLocked || !lock.readContent(data, length) ||
        !reread.loadBytes(data, length))
    {
        signer.report("Error: cannot load file: %s", Zarn::withReason(path, Zarn::platform::lastErrorText()));
        return false;
    }
    document = std::move(reread);
    return true;
}

// Flushes the folders that received the new names; a failure is an error of the file's: its
// new content is in place but might not survive a power cut.
void makeDurable(const ProjectSigner& signer, Zarn::DurableNames& names)
{
    ZString folder;
    ZString reason;
    if (!names.flush(&folder, &reason))
        signer.report("Error: the new name may not survive a power cut: cannot flush the folder: %s",
                      Zarn::withReason(folder.isEmpty() ? ZString(".") : folder, reason));
}

} // namespace

SignOutcome signProjectFile(const ZString& path, const TKey& key, const ZString& signerName, bool encrypt,
                            ReportLog& log, Zarn::ErrorMessageCallback* sink)
{
    SignOutcome outcome;
    ProjectSigner signer(sink, key.keyText, key.name, signerName);
    log.logLine("- " + path.getFileName());
    // The new names are made durable together before the file is reported done.
    Zarn::DurableNames names;
    IniFile signedDocument(path);
    // The project stays locked until its container is written: another writer's signature then
    // reaches the container too, as it reaches the project.
    Zarn::FileLock projectLock;
    outcome.containerPath = path.withExtension(kEncryptedExtension);
    // The container is written and checked while the project's flush is still to come: the
    // file's processor work is done in one go, and both flushes and renames in one wait.
    Zarn::StagedReplace container;
    bool staged = false;
    const auto stageContainer = [&](const IniFile& document) {
        staged = stageEncrypted(signer, document, outcome.containerPath, container);
    };
    outcome.signedOk = encrypt ? signer.signFile(path, signedDocument, &projectLock, stageContainer)
                               : signer.signFile(path, signedDocument, nullptr);
    if (!outcome.signedOk || !encrypt)
    {
        container.abandon();
        projectLock.release();
        makeDurable(signer, names);
        return outcome;
    }

    // A container that could not be staged was reported there.
    if (projectLock.isHeld())
        outcome.encrypted = staged && finishEncrypted(signer, container, outcome.containerPath);
    else
    {
        // The document the signed file was checked to hold: the container needs no second load.
        container.abandon();
        Zarn::ProcessorGate::resume();
        outcome.encrypted = relockSigned(signer, path, projectLock, signedDocument) &&
                            encryptToFile(signer, signedDocument, outcome.containerPath);
    }
    projectLock.release();
    makeDurable(signer, names);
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
    Zarn::platform::clearLastError();
    if (!Zarn::loadFile(path, data, length))
    {
        signer.report("Error: cannot load file: %s", Zarn::withReason(path, Zarn::platform::lastErrorText()));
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
