/*
 * Writes and reads the byte layout of a project container: a tagged header with names and a
 * wrapped session key, and a payload with a date and text lines. The encoders append little-endian
 * integers and raw bytes to a vector, and the readers take the fields back in the same order
 * through one ContainerReader, whose offset carries the position from call to call. Input that
 * ends early yields zeros or shortened strings instead of reads past the end. Failures travel as a
 * DecryptResult plus an error number, which containerFailureMessage turns into text.
 */
#include "encrypted/EncryptedContainer.h"

#include "crypto/RsaKey.h"
#include "crypto/SecureBuffer.h"

#include <algorithm>
#include <cstring>

using Zarn::ZString;
using Zarn::ZStringList;
using Zarn::platform::LocalDate;

namespace
{

constexpr uint8_t kLineEnd[] = {'\r', '\n'};

void appendBytes(ByteVector& bytes, const void* source, size_t count)
{
    const auto* begin = static_cast<const uint8_t*>(source);
    bytes.insert(bytes.end(), begin, begin + count);
}

} // namespace

// ---- Writing -------------------------------------------------------------------------------

void appendUint32(ByteVector& bytes, uint32_t value)
{
    // Least significant byte first, whatever the CPU's own order: 0x01020304 is stored as 04 03 02
    // 01.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void appendString(ByteVector& bytes, const ZString& text)
{
    // readString returns an empty text for a length above this limit, so a longer text is cut here
    // and its stored length matches the bytes that follow.
    const int length = text.length() < kMaxContainerString ? text.length() : kMaxContainerString;
    appendUint32(bytes, static_cast<uint32_t>(length));
    appendBytes(bytes, text.text(), static_cast<size_t>(length));
}

// The field order must stay in step with readContainerHeader, which checks each tag in turn.
// signerName must not be empty, since the reader rejects such a header as corrupt.
ByteVector encodeContainerHeader(const ZString& keyName, const ZString& signerName,
                                 const uint8_t wrappedKey[kWrappedKeySize])
{
    constexpr int kFixedFields = 8 * 4; // magic, version, four tags, two string lengths
    ByteVector bytes;
    // Names of 5 and 7 characters need 32 + 5 + 7 bytes plus the wrapped key. A name cut by
    // appendString only leaves some of the reservation unused.
    bytes.reserve(static_cast<size_t>(kFixedFields + keyName.length() + signerName.length() + kWrappedKeySize));
    appendUint32(bytes, kTagMagic);
    appendUint32(bytes, kContainerVersion);
    appendUint32(bytes, kTagKeyName);
    appendString(bytes, keyName);
    appendUint32(bytes, kTagSignerName);
    appendString(bytes, signerName);
    appendUint32(bytes, kTagSessionKey);
    appendBytes(bytes, wrappedKey, kWrappedKeySize);
    appendUint32(bytes, kTagData);
    return bytes;
}

ByteVector encodePayload(const LocalDate& date, const ZStringList& lines)
{
    size_t total = kPayloadPrefixSize;
    // Each line costs its length plus two bytes of line end: lines of 3 and 0 characters add 5 + 2
    // = 7.
    for (const ZString& line : lines)
        total += static_cast<size_t>(line.length()) + sizeof(kLineEnd);

    ByteVector bytes;
    bytes.reserve(total);
    appendUint32(bytes, kTagDate);
    // The date takes four bytes: year low, year high, month, day. 15 March 2024 becomes E8 07 03
    // 0F, as 2024 is 0x07E8.
    bytes.push_back(static_cast<uint8_t>(date.year));
    bytes.push_back(static_cast<uint8_t>(date.year >> 8));
    bytes.push_back(static_cast<uint8_t>(date.month));
    bytes.push_back(static_cast<uint8_t>(date.day));
    appendUint32(bytes, kTagProject);
    for (const ZString& line : lines)
    {
        appendBytes(bytes, line.text(), static_cast<size_t>(line.length()));
        appendBytes(bytes, kLineEnd, sizeof(kLineEnd));
    }
    return bytes;
}

ZString ivTextFor(const ZString& keyName, const ZString& signerName)
{
    return keyName + signerName;
}

// ---- Reading -------------------------------------------------------------------------------

uint32_t ContainerReader::readUint32()
{
    if (remaining() < 4)
    {
        // The one to three bytes left over are skipped too, so later reads also find nothing. The
        // 0 returned looks the same as a stored 0.
        offset = size;
        return 0;
    }
    const uint8_t* p = data + offset;
    offset += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

ZString ContainerReader::readString()
{
    const uint32_t length = readUint32();
    // The text's bytes stay unread when the length is over the limit, so the next read starts
    // inside them.
    if (length == 0 || length > static_cast<uint32_t>(kMaxContainerString))
        return ZString();
    // A length beyond the data takes what is left: 10 announced with 6 remaining gives 6
    // characters and a reader at its end.
    const size_t count = length < remaining() ? length : remaining();
    const ZString text(reinterpret_cast<const char*>(data + offset), static_cast<int>(count));
    offset += count;
    return text;
}

// On a short read the bytes present are still copied and consumed, the rest of target keeps its
// old contents, and the result is false.
bool ContainerReader::readBytes(uint8_t* target, size_t count)
{
    const size_t available = count < remaining() ? count : remaining();
    std::memcpy(target, data + offset, available);
    offset += available;
    return available == count;
}

DecryptResult readContainerHeader(ContainerReader& reader, ContainerHeader& header, int& errorNumber)
{
    errorNumber = 0;
    if (reader.readUint32() != kTagMagic)
        return kDecryptNotContainer;
    // The version is settled before any further field is read, so the layout below is applied to
    // kContainerVersion alone. errorNumber stays 0 for these results.
    const uint32_t version = reader.readUint32();
    if (version < kContainerVersion)
        return kDecryptOutdatedVersion;
    if (version > kContainerVersion)
        return kDecryptUnknownVersion;

    // Gives each failed check its own number under the shared kDecryptCorrupt result. Fields read
    // before the failure remain in header.
    const auto corrupt = [&errorNumber](int number) {
        errorNumber = number;
        return kDecryptCorrupt;
    };
    if (reader.readUint32() != kTagKeyName)
        return corrupt(kErrorNoKeyNameTag);
    header.keyName = reader.readString();
    if (reader.readUint32() != kTagSignerName)
        return corrupt(kErrorNoSignerTag);
    header.signerName = reader.readString();
    if (header.signerName.isEmpty())
        return corrupt(kErrorEmptySigner);
    if (reader.readUint32() != kTagSessionKey)
        return corrupt(kErrorNoSessionKeyTag);
    // A short key block leaves the reader at the end, so the "DATA" check below fails.
    reader.readBytes(header.wrappedKey, kWrappedKeySize);
    if (reader.readUint32() != kTagData)
        return corrupt(kErrorNoDataTag);
    return kDecryptOk;
}

DecryptResult readPayloadStart(ContainerReader& reader, LocalDate& date, bool& hasDate, int& errorNumber)
{
    hasDate = false;
    errorNumber = 0;
    if (reader.readUint32() != kTagDate)
    {
        errorNumber = kErrorNoDateTag;
        return kDecryptCorrupt;
    }
    // The four date bytes arrive as one little-endian number: E8 07 03 0F reads as 0x0F0307E8,
    // giving year 0x07E8 = 2024, month 3 and day 15.
    const uint32_t packed = reader.readUint32();
    date.year = static_cast<int>(packed & 0xFFFF);
    date.month = static_cast<int>((packed >> 16) & 0xFF);
    date.day = static_cast<int>(packed >> 24);
    // Set before the project tag is checked, so a payload that fails only there still hands back
    // its date.
    hasDate = true;
    if (reader.readUint32() != kTagProject)
    {
        errorNumber = kErrorNoProjectTag;
        return kDecryptCorrupt;
    }
    return kDecryptOk;
}

// Applies the public key to the wrapped block and takes the session key from the last
// kSessionKeySize bytes of the result. Nothing is returned to signal failure: sessionKey is then
// filled with zeros.
void unwrapSessionKey(const ZString& keyText, const uint8_t wrappedKey[kWrappedKeySize],
                      uint8_t sessionKey[kSessionKeySize])
{
    uint8_t block[kWrappedKeySize] = {};
    RsaKey rsa;
    rsa.setKeyText(keyText);
    // The size is compared first because both arrays hold exactly kWrappedKeySize bytes;
    // applyPublic does not run for a key of another size.
    if (rsa.getBlockSize() != kWrappedKeySize || !rsa.applyPublic(wrappedKey, block))
        wipeMemory(block, sizeof(block));
    std::copy(block + kWrappedKeySize - kSessionKeySize, block + kWrappedKeySize, sessionKey);
    // The block still holds a copy of the session key, which must not stay on the stack.
    wipeMemory(block, sizeof(block));
}

ZString formatContainerDate(const LocalDate& date)
{
    return ZString::format("%04d-%02d-%02d", date.year, date.month, date.day);
}

ZString containerFailureMessage(DecryptResult result, int errorNumber, const ZString& fileName)
{
    switch (result)
    {
    case kDecryptOk:
        return ZString();
    case kDecryptCannotOpen:
        return ZString::format("cannot open file: %s", fileName.text());
    case kDecryptNotContainer:
        return ZString::format("Not a valid project file: %s", fileName.text());
    case kDecryptOutdatedVersion:
    case kDecryptUnknownVersion:
        return ZString::format("Project file version not supported: %s", fileName.text());
    case kDecryptIncompatible:
        return ZString::format("File \"%s\" is incompatible with this software.", fileName.text());
    case kDecryptCorrupt:
        // Leaves the switch instead of returning, so a result with no case of its own also gets
        // the corrupt-file message, the one text that shows errorNumber.
        break;
    }
    return ZString::format("Corrupt file (err %d): %s", errorNumber, fileName.text());
}
