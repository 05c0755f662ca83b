#pragma once

// Turns a signed project document into an encrypted project file for the signer's key.

#include "base/ZString.h"

class IniFile;
class ProjectSigner;

// Writes document, encrypted under a fresh random session key that is wrapped with the signer's
// private key, to outputPath. The file is written to an exclusive temporary file beside it,
// flushed to disk and renamed over outputPath, so a failure leaves no partial file and any earlier
// file at outputPath unchanged. False after reporting through the signer:
// "invalid private key for encrypting project file." (key text unusable; no file touched) or
// "cannot write to file: %s" with the file name (any create, write, flush or rename failure).
bool encryptToFile(const ProjectSigner& signer, const IniFile& document, const Zarn::ZString& outputPath);
