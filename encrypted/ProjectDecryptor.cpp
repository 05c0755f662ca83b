/*
 * Decrypts a container held in memory and passes its project text to an IniFile. decryptFile
 * clears the facts of the previous file, loads the bytes and reports any failure, while
 * decryptData does the work in a fixed order: header, key lookup by name, session key, payload,
 * date, text. Each fact is stored as soon as it is known, so the getters still answer after a
 * later step fails.
 */
#include "encrypted/ProjectDecryptor.h"

#include "base/Files.h"
#include "base/ZStreams.h"
#include "crypto/AesCipher.h"
#include "crypto/RsaKey.h"
#include "crypto/SecureBuffer.h"
#include "project/IniFile.h"

#include <climits>
#include <memory>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Owns the bytes loadFile hands out.
struct FileBytes
{
    uint8_t* data = nullptr;
    int length = 0;
    ~FileBytes() { delete[] data; }
};

// Decrypts the whole blocks of the encrypted payload straight into plain; an incomplete last
// block is dropped.
void decryptPayload(AesCipher& cipher, const uint8_t* data, size_t size, SecureBuffer& plain)
{
    // With AES's 16-byte blocks, 100 bytes give 100 - 4 = 96 to decrypt. The cipher call takes int
    // sizes, hence the upper limit below; returning early leaves plain as the caller passed it,
    // which is empty.
    const size_t whole = size - size % AesCipher::kBlockSize;
    if (whole == 0 || whole > size_t(INT_MAX))
        return;
    plain.resize(whole);
    const int produced = cipher.process(AesCipher::kDecrypt, data, int(whole), plain.data(), int(whole), false);
    // A failed cipher call leaves plain empty, so it surfaces later as a missing "DATE" tag.
    plain.resize(produced > 0 ? size_t(produced) : 0);
}

} // namespace

ProjectDecryptor::ProjectDecryptor(const ZStringList& keyTexts_, const ZStringList& keyNames_,
                                   Zarn::ErrorMessageCallback* sink)
    : messageSink(sink)
{
    keyTexts.addAll(keyTexts_);
    keyNames.addAll(keyNames_);
}

ZString ProjectDecryptor::foundKeyName() const
{
    return (foundIndex >= 0 && foundIndex < keyNames.count()) ? keyNames[foundIndex] : ZString();
}

// An unreadable file reports error number 0, as no check of the reading order has run yet.
DecryptResult ProjectDecryptor::decryptFile(const ZString& path, IniFile& document)
{
    foundIndex = -1;
    keyNameInFile = ZString();
    signerNameInFile = ZString();
    dateText = ZString();

    FileBytes file;
    if (!Zarn::loadFile(path, file.data, file.length))
        return fail(kDecryptCannotOpen, 0, path);
    int errorNumber = 0;
    const DecryptResult result = decryptData(file.data, static_cast<size_t>(file.length), document, errorNumber);
    return result == kDecryptOk ? result : fail(result, errorNumber, path);
}

// data is a reference so that the caller's FileBytes sees it become null. The early returns leave
// it untouched, and FileBytes frees it then.
DecryptResult ProjectDecryptor::decryptData(uint8_t*& data, size_t size, IniFile& document, int& errorNumber)
{
    ContainerReader reader(data, size);
    ContainerHeader header;
    const DecryptResult headerResult = readContainerHeader(reader, header, errorNumber);
    // Copied before the result is examined, so a header that breaks off after the key name still
    // yields that name.
    keyNameInFile = header.keyName;
    signerNameInFile = header.signerName;
    if (headerResult != kDecryptOk)
    {
        wipeMemory(header.wrappedKey, sizeof(header.wrappedKey));
        return headerResult;
    }

    // The position comes from the names but indexes the texts, so it is checked against the length
    // of the text list too.
    foundIndex = keyNames.indexOf(keyNameInFile);
    if (foundIndex < 0 || foundIndex >= keyTexts.count())
    {
        foundIndex = -1;
        wipeMemory(header.wrappedKey, sizeof(header.wrappedKey));
        return kDecryptIncompatible;
    }

    uint8_t sessionKey[kSessionKeySize];
    unwrapSessionKey(keyTexts[foundIndex], header.wrappedKey, sessionKey);
    AesCipher cipher;
    cipher.setKey(sessionKey);
    cipher.setIvFromText(ivTextFor(keyNameInFile, signerNameInFile));
    SecureBuffer plain;
    plain.resize(size + AesCipher::kBlockSize); // one reservation for the whole payload
    plain.resize(0);
    decryptPayload(cipher, reader.current(), reader.remaining(), plain);
    // The file's bytes are done with: the document is built beside the plain text alone.
    delete[] data;
    // Without this, the FileBytes destructor would free the same array a second time.
    data = nullptr;
    cipher.wipe();
    wipeMemory(header.wrappedKey, sizeof(header.wrappedKey));
    wipeMemory(sessionKey, sizeof(sessionKey));

    ContainerReader payload(plain.data(), plain.size());
    Zarn::platform::LocalDate date;
    bool hasDate = false;
    const DecryptResult payloadResult = readPayloadStart(payload, date, hasDate, errorNumber);
    // Comes before the result check, because the date may have been read even though the "INID"
    // tag after it is missing.
    if (hasDate)
        dateText = formatContainerDate(date);
    if (payloadResult != kDecryptOk)
        return payloadResult;

    // The cast cannot overflow, since decryptPayload refuses more than INT_MAX bytes.
    Zarn::ZMemInputStream stream(payload.current(), static_cast<int>(payload.remaining()));
    document.loadFromStream(stream);
    return kDecryptOk;
}

// Hands the code back unchanged, so callers can report and return in one statement.
DecryptResult ProjectDecryptor::fail(DecryptResult result, int errorNumber, const ZString& path) const
{
    if (messageSink != nullptr)
        messageSink->onErrorMessage(0, containerFailureMessage(result, errorNumber, path.getFileName()));
    return result;
}
