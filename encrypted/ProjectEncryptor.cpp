#include "encrypted/ProjectEncryptor.h"

#include "base/Errors.h"
#include "base/FileReplace.h"
#include "base/ZStringList.h"
#include "base/platform/Platform.h"
#include "crypto/AesCipher.h"
#include "crypto/RsaKey.h"
#include "crypto/SecureBuffer.h"
#include "encrypted/EncryptedContainer.h"
#include "encrypted/ProjectDecryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"

#include <cstdio>

using Zarn::ZString;
using Zarn::ZStringList;
namespace platform = Zarn::platform;

namespace
{

// The session key and its wrapped form; zeroed on every way out.
struct SessionKeys
{
    uint8_t sessionKey[kSessionKeySize] = {};
    uint8_t wrappedKey[kWrappedKeySize] = {};

    SessionKeys() = default;
    SessionKeys(const SessionKeys&) = delete;
    SessionKeys& operator=(const SessionKeys&) = delete;
    ~SessionKeys()
    {
        wipeMemory(sessionKey, sizeof(sessionKey));
        wipeMemory(wrappedKey, sizeof(wrappedKey));
    }
};

bool writeAll(FILE* file, const uint8_t* bytes, size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// Encrypts the payload through one buffer, a large piece at a time: CBC chains across pieces
// and only the last one is filled up, so the size of the pieces does not change a byte, and
// large ones keep the cipher's per-call cost out of big projects.
bool writeEncrypted(FILE* file, AesCipher& cipher, const ByteVector& payload)
{
    constexpr size_t kPieceSize = 64 * 1024;
    SecureBuffer buffer;
    buffer.resize(kPieceSize + AesCipher::kBlockSize); // room for the zero fill of the last piece
    uint8_t* const piece = buffer.data();
    bool written = true;
    for (size_t start = 0; written && start < payload.size(); start += kPieceSize)
    {
        const size_t left = payload.size() - start;
        const int count = int(left < kPieceSize ? left : kPieceSize);
        const bool last = start + size_t(count) == payload.size();
        const int produced = cipher.process(AesCipher::kEncrypt, payload.data() + start, count, piece,
                                            int(buffer.size()), last);
        written = produced >= 0 && writeAll(file, piece, static_cast<size_t>(produced));
    }
    return written; // the buffer wipes itself
}

} // namespace

bool containerHoldsLines(const ProjectSigner& signer, const ZString& path, const ZStringList& lines)
{
    ZStringList keyTexts;
    ZStringList keyNames;
    keyTexts.add(signer.getPrivateKeyText()); // the public operation takes n and e from it
    keyNames.add(signer.getKeyName());
    ProjectDecryptor decryptor(keyTexts, keyNames, nullptr);
    IniFile decrypted(path);
    if (decryptor.decryptFile(path, decrypted) != kDecryptOk ||
        !decryptor.getKeyNameInFile().equals(signer.getKeyName()) ||
        !decryptor.getSignerNameInFile().equals(signer.getSignerName()))
        return false;
    ZStringList readBack;
    decrypted.getAllLines(readBack, ZString::empty);
    return readBack.equals(lines);
}

bool encryptToFile(const ProjectSigner& signer, const IniFile& document, const ZString& outputPath)
{
    ZStringList lines;
    document.getAllLines(lines, ZString::empty);
    return encryptLinesToFile(signer, lines, outputPath);
}

bool encryptLinesToFile(const ProjectSigner& signer, const ZStringList& lines, const ZString& outputPath)
{
    const ZString& privateKeyText = signer.getPrivateKeyText();
    if (privateKeyText.length() != RsaKey::kPrivateKeyTextLength)
    {
        signer.report("invalid private key for encrypting project file.");
        return false;
    }
    // A reader cuts longer names, so the vector it folds from them would not be the writer's.
    if (signer.getKeyName().length() > kMaxContainerString || signer.getSignerName().length() > kMaxContainerString)
    {
        signer.report("Error: key name or signer name longer than 10000 bytes, cannot encrypt: %s",
                      outputPath.getFileName());
        return false;
    }

    SessionKeys keys;
    if (!platform::secureRandomBytes(keys.sessionKey, sizeof(keys.sessionKey)))
    {
        Zarn::logMessage(Zarn::kSeverityError, "no secure random source for a session key");
        signer.report("cannot write to file: %s", outputPath.getFileName());
        return false;
    }

    AesCipher cipher;
    cipher.setKey(keys.sessionKey);
    cipher.setIvFromText(ivTextFor(signer.getKeyName(), signer.getSignerName()));

    {
        RsaKey rsa;
        rsa.setKeyText(privateKeyText);
        // A damaged key text of the right length would wrap the key into something nobody can undo.
        if (!rsa.applyPrivate(keys.sessionKey, kSessionKeySize, keys.wrappedKey))
        {
            signer.report("invalid private key for encrypting project file.");
            return false;
        }
    }

    ByteVector payload = encodePayload(platform::localDate(), lines);
    const ByteVector header = encodeContainerHeader(signer.getKeyName(), signer.getSignerName(), keys.wrappedKey);

    const auto write = [&](FILE* file) {
        bool written = writeAll(file, header.data(), header.size()) && writeEncrypted(file, cipher, payload);
        // The plain payload is not needed for the check: free it before the file is read back.
        wipeMemory(payload.data(), payload.size());
        ByteVector().swap(payload);
        return written;
    };
    const auto check = [&](const ZString& tempPath) { return containerHoldsLines(signer, tempPath, lines); };
    // The container's name is derived, not chosen: a link planted there is replaced, never written
    // through.
    Zarn::ReplaceOptions options;
    options.followLinks = false;
    Zarn::ReplaceReport told;
    const Zarn::ReplaceResult result = Zarn::replaceFileChecked(outputPath, write, check, options, &told);
    cipher.wipe();
    wipeMemory(payload.data(), payload.size());
    if (result == Zarn::ReplaceResult::kCheckFailed)
    {
        signer.report("Error: the encrypted file did not decrypt to the project when read back; not written: %s",
                      outputPath.getFileName());
        return false;
    }
    if (result == Zarn::ReplaceResult::kKeptAside)
    {
        signer.report("cannot write to file: %s", outputPath.getFileName() + " (the system moved it away; the new one is kept as "
                                                     + told.tempPath + ")");
        return false;
    }
    const bool written = result == Zarn::ReplaceResult::kReplaced;
    if (!written)
    {
        signer.report("cannot write to file: %s", outputPath.getFileName());
        return false;
    }
    return true;
}
