#pragma once

// Reads an encrypted project back with the keys the tool knows, and keeps what the file said
// about itself (key name, signer, date) even when it cannot be decrypted.

#include "base/Errors.h"
#include "base/ZString.h"
#include "base/ZStringList.h"
#include "encrypted/EncryptedContainer.h"

class IniFile;

// Built per inspection from copies of the key lists; the facts describe the last file read,
// also after a failure (whatever was read before it stays).
class ProjectDecryptor
{
public:
    // keyTexts[i] and keyNames[i] describe known key i (public or private key texts); sink
    // (may be null) receives one message per failure.
    ProjectDecryptor(const Zarn::ZStringList& keyTexts, const Zarn::ZStringList& keyNames,
                     Zarn::ErrorMessageCallback* sink);

    // Reads and decrypts the file at path into document (through loadFromStream). Returns
    // kDecryptOk or the failure code after reporting its message with the file name.
    DecryptResult decryptFile(const Zarn::ZString& path, IniFile& document);

    // Position of the first known key named as the file's key; set before decrypting, so also
    // after a failed decryption; -1 when no key matched or the name was not reached.
    int getFoundIndex() const { return foundIndex; }
    // Name of that key; empty when foundIndex is out of range.
    Zarn::ZString foundKeyName() const;

    // The "KEYN" and "LICN" strings and the payload date ("%04d-%02d-%02d"); empty until read.
    const Zarn::ZString& getKeyNameInFile() const { return keyNameInFile; }
    const Zarn::ZString& getSignerNameInFile() const { return signerNameInFile; }
    const Zarn::ZString& getDateText() const { return dateText; }

private:
    // Frees data (owned, from loadFile) as soon as it is decrypted.
    DecryptResult decryptData(uint8_t*& data, size_t size, IniFile& document, int& errorNumber);
    DecryptResult fail(DecryptResult result, int errorNumber, const Zarn::ZString& path) const;

    Zarn::ErrorMessageCallback* messageSink;
    Zarn::ZStringList keyTexts;
    Zarn::ZStringList keyNames;
    int foundIndex = -1;
    Zarn::ZString keyNameInFile;
    Zarn::ZString signerNameInFile;
    Zarn::ZString dateText;
};
