#pragma once

// The byte layout of an encrypted project (".zove"): a little-endian tagged header naming the
// signing key and the signer, the wrapped session key, then the encrypted payload (a date and the
// project text). Writers build the fields in memory; readers walk them with ContainerReader.

#include "base/ZString.h"
#include "base/ZStringList.h"
#include "base/platform/Platform.h"

#include <cstdint>
#include <vector>

// Result of reading a container. Negative values are failures.
enum DecryptResult : int
{
    kDecryptOk = 1,               // read, decrypted and handed to the document
    kDecryptCannotOpen = -1,      // the file cannot be opened
    kDecryptNotContainer = -2,    // the first 4 bytes are not the magic
    kDecryptCorrupt = -3,         // a missing tag, an empty signer name, an undecryptable payload
    kDecryptOutdatedVersion = -4, // format version below kContainerVersion
    kDecryptUnknownVersion = -5,  // format version above kContainerVersion
    kDecryptIncompatible = -6,    // no known key has the key name stored in the file
};

// "Corrupt file (err %d)" numbers: which check of the reading order failed.
enum ContainerError : int
{
    kErrorNoKeyNameTag = 3,
    kErrorNoSignerTag = 5,
    kErrorEmptySigner = 7,
    kErrorNoSessionKeyTag = 9,
    kErrorNoDataTag = 11,
    kErrorNoDateTag = 13, // also what a wrong key or a damaged payload ends in
    kErrorNoProjectTag = 19,
};

// A tag is 4 ASCII bytes in reading order, compared as one little-endian integer.
constexpr uint32_t makeTag(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint32_t kTagMagic = makeTag("ZOVE");
constexpr uint32_t kTagKeyName = makeTag("KEYN");
constexpr uint32_t kTagSignerName = makeTag("LICN");
constexpr uint32_t kTagSessionKey = makeTag("SYMK");
constexpr uint32_t kTagData = makeTag("DATA");
constexpr uint32_t kTagDate = makeTag("DATE");
constexpr uint32_t kTagProject = makeTag("INID");

constexpr uint32_t kContainerVersion = 2;
// Strings longer than this are cut by writers and read as empty (unskipped) by readers.
constexpr int kMaxContainerString = 10000;
// The wrapped session key is one RSA block of the 1024-bit signing keys.
constexpr int kWrappedKeySize = 128;
// AES-192 session key.
constexpr int kSessionKeySize = 24;
// "DATE", the 4 date bytes and "INID" before the project text.
constexpr int kPayloadPrefixSize = 12;

// ---- Writing -----------------------------------------------------------------------------

using ByteVector = std::vector<uint8_t>;

void appendUint32(ByteVector& bytes, uint32_t value);
// Length and bytes; texts longer than kMaxContainerString are cut to that many bytes.
void appendString(ByteVector& bytes, const Zarn::ZString& text);

// Magic, version, "KEYN" + key name, "LICN" + signer name, "SYMK" + wrapped key, "DATA":
// everything that precedes the encrypted payload.
ByteVector encodeContainerHeader(const Zarn::ZString& keyName, const Zarn::ZString& signerName,
                                 const uint8_t wrappedKey[kWrappedKeySize]);
// The plaintext payload: "DATE", year (16 bits), month, day, "INID", then every line followed
// by CR LF.
ByteVector encodePayload(const Zarn::platform::LocalDate& date, const Zarn::ZStringList& lines);

// The text t = keyName + signerName, exactly as stored, that the initialisation vector is
// folded from.
Zarn::ZString ivTextFor(const Zarn::ZString& keyName, const Zarn::ZString& signerName);

// ---- Reading -----------------------------------------------------------------------------

// Walks bytes in memory. Reads that run past the end give 0 / empty and stop at the end.
class ContainerReader
{
public:
    ContainerReader(const uint8_t* bytes, size_t byteCount) : data(bytes), size(byteCount) {}

    // A 4-byte little-endian integer (or tag); 0 when fewer than 4 bytes are left.
    uint32_t readUint32();
    // Length then bytes: 0 gives the empty text; above kMaxContainerString the empty text with the
    // bytes left unskipped; otherwise the bytes that are there (a NUL byte ends the text).
    Zarn::ZString readString();
    // Copies count bytes; false (and copies what there is) when fewer are left.
    bool readBytes(uint8_t* target, size_t count);

    size_t position() const { return offset; }
    size_t remaining() const { return size - offset; }
    const uint8_t* current() const { return data + offset; }

private:
    const uint8_t* data;
    size_t size;
    size_t offset = 0;
};

// What the header of a container said, as far as it was read.
struct ContainerHeader
{
    Zarn::ZString keyName;
    Zarn::ZString signerName;
    uint8_t wrappedKey[kWrappedKeySize] = {};
};

// Reads magic through the "DATA" tag, filling header as it goes. Returns kDecryptOk with the
// reader at the encrypted payload, or the failure code; for kDecryptCorrupt errorNumber says
// which check failed.
DecryptResult readContainerHeader(ContainerReader& reader, ContainerHeader& header, int& errorNumber);
// Reads "DATE", the date and "INID" from decrypted data. kDecryptOk with the reader at the
// project text and the date set; else kDecryptCorrupt with errorNumber. hasDate tells whether
// the date was read.
DecryptResult readPayloadStart(ContainerReader& reader, Zarn::platform::LocalDate& date, bool& hasDate,
                               int& errorNumber);

// Unwraps the session key with the public operation of keyText: the block's last kSessionKeySize
// bytes. A wrong or unusable key text is not detected here; it gives a key whose payload fails
// the "DATE" check.
void unwrapSessionKey(const Zarn::ZString& keyText, const uint8_t wrappedKey[kWrappedKeySize],
                      uint8_t sessionKey[kSessionKeySize]);

// "%04d-%02d-%02d".
Zarn::ZString formatContainerDate(const Zarn::platform::LocalDate& date);

// The message a reader reports for a failure code (with errorNumber for kDecryptCorrupt) about
// the file named fileName; empty for kDecryptOk.
Zarn::ZString containerFailureMessage(DecryptResult result, int errorNumber, const Zarn::ZString& fileName);
