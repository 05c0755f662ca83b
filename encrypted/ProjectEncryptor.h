#pragma once

// Turns a signed project document into an encrypted project file for the signer's key.

#include "base/FileReplace.h"
#include "base/ZString.h"
#include "base/ZStringList.h"

#include <cstdio>

class IniFile;
class ProjectSigner;

// Writes document, encrypted under a fresh random session key that is wrapped with the signer's
// private key, to outputPath through replaceFileChecked: the finished temporary file must
// decrypt with the key's public half to exactly the document's lines before it takes the place
// of outputPath, so a failure leaves no partial file and any earlier file at outputPath
// unchanged. A symbolic link at outputPath is replaced itself, never written through. False after reporting through the signer:
// "invalid private key for encrypting project file." (key text unusable; no file touched),
// "Error: cannot encrypt with the token key: URI: C_Sign: CKR_... (...); not written: NAME",
// "Error: key name or signer name longer than 10000 bytes ..." (a reader could not rebuild the
// vector), "Error: the encrypted file did not decrypt ..." (the check failed) or
// "cannot write to file: %s" with the file name (any create, write, flush or rename failure).
bool encryptToFile(const ProjectSigner& signer, const IniFile& document, const Zarn::ZString& outputPath);
// The same for a document's lines as getAllLines gives them (a signed file's, as signFile hands
// them out, saves loading the file again).
bool encryptLinesToFile(const ProjectSigner& signer, const Zarn::ZStringList& lines, const Zarn::ZString& outputPath);

// encryptToFile in two halves. stageEncrypted writes the container to its temporary file and
// reads it back (the processor's share), false after reporting as encryptToFile does; then
// finishEncrypted flushes, checks and renames it, false after reporting a failure. A staged
// container never finished leaves no file.
bool stageEncrypted(const ProjectSigner& signer, const IniFile& document, const Zarn::ZString& outputPath,
                    Zarn::StagedReplace& staged);
bool finishEncrypted(const ProjectSigner& signer, Zarn::StagedReplace& staged, const Zarn::ZString& outputPath);

// The work of encryptToFile without the file: the container is written to stream (open for
// reading and writing, at its start) and read back through it as encryptToFile checks it. True
// when it decrypts to the document; for measuring the processor's share of the work.
bool encryptToStream(const ProjectSigner& signer, const IniFile& document, FILE* stream);

// The check before a container takes its place: whether the file at path decrypts with the
// public half of the signer's key, under the signer's key and signer names, to exactly lines.
bool containerHoldsLines(const ProjectSigner& signer, const Zarn::ZString& path, const Zarn::ZStringList& lines);
