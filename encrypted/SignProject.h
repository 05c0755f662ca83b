#pragma once

// Signing one project file as a job does it: sign in place, then (optionally) write the
// encrypted container beside it. The window's job and the command line both sign through here.

#include "base/Errors.h"
#include "base/ZString.h"
#include "encrypted/FileReport.h"

class TKey;

// What became of one project.
struct SignOutcome
{
    bool signedOk = false;       // the project was signed and replaced
    bool encrypted = false;      // the container was written
    Zarn::ZString containerPath; // where the container goes (set when encrypting was asked for)
};

// Signs the project at path with key under signerName and, when encrypt is set and signing
// succeeded, writes the container "<name>.zove" beside it. The container is written and checked
// before the project's flush, and takes its place only after the project has taken its own. log gets "- <file name>" before
// signing and "- <container name>" once the container is written; failures go to sink (may be
// null) as error messages. key must be usable (isUsableSigningKey).
SignOutcome signProjectFile(const Zarn::ZString& path, const TKey& key, const Zarn::ZString& signerName,
                            bool encrypt, ReportLog& log, Zarn::ErrorMessageCallback* sink);

// What signProjectFile would meet, found without changing anything (no temporary file, no lock,
// no write): the project is refused, loaded, signed and read back in memory as signing does it
// (ProjectSigner::checkSignBytes), and the project and (with encrypt) its container are checked
// as the checked replace checks them (checkReplace). The outcome tells what would be signed and
// encrypted; each obstacle goes to sink as an error message, dropped lines as a note.
SignOutcome checkSignProjectFile(const Zarn::ZString& path, const TKey& key, const Zarn::ZString& signerName,
                                 bool encrypt, Zarn::ErrorMessageCallback* sink);
