#include "encrypted/ProjectEncryptor.h"

#include "base/Errors.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/ZStringList.h"
#include "base/platform/Platform.h"
#include "crypto/AesCipher.h"
#include "crypto/HeldPrivateKey.h"
#include "crypto/RsaKey.h"
#include "crypto/SecureBuffer.h"
#include "encrypted/EncryptedContainer.h"
#include "project/IniFile.h"
#include "project/IniReadBack.h"
#include "project/ProjectSigner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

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

// Plain and encrypted pieces: large enough to keep the cipher's and the C library's per-call cost
// out of big projects, small enough that no copy of a whole project is ever held. With the room
// for a block of zero fill a piece's buffer is 64 KiB, so its wiping never covers more.
constexpr size_t kPieceSize = 64 * 1024 - AesCipher::kBlockSize;

// Gives a fresh reader of the lines each time: the payload is produced once to be written and
// once more to be compared with what was read back.
using MakeLines = std::function<std::unique_ptr<IniLineSource>()>;

bool writeAll(FILE* file, const uint8_t* bytes, size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// The project text of a payload, produced in pieces: every line followed by CR LF.
class CrLfText
{
public:
    explicit CrLfText(IniLineSource& source) : lines(source) {}

    // Copies the next bytes to out, at most size; fewer only at the end.
    size_t fill(uint8_t* out, size_t size)
    {
        size_t filled = 0;
        while (filled < size)
        {
            if (offset < current.size())
            {
                const size_t count = std::min(size - filled, current.size() - offset);
                std::memcpy(out + filled, current.data() + offset, count);
                filled += count;
                offset += count;
                continue;
            }
            if (endDue > 0)
            {
                out[filled++] = endDue == 2 ? '\r' : '\n';
                --endDue;
                continue;
            }
            if (!lines.next(current))
            {
                current = std::string_view();
                break;
            }
            offset = 0;
            endDue = 2;
        }
        return filled;
    }

private:
    IniLineSource& lines;
    std::string_view current;
    size_t offset = 0;
    int endDue = 0; // bytes of CR LF still to come after current
};

size_t textSize(IniLineSource& lines)
{
    size_t total = 0;
    std::string_view line;
    while (lines.next(line))
        total += line.size() + 2;
    return total;
}

// Encrypts the payload (prefix, then the lines) a piece at a time, in place in one buffer: CBC
// chains across pieces and only the last one is filled up, so the size of the pieces does not
// change a byte.
bool writeEncrypted(FILE* file, AesCipher& cipher, const ByteVector& prefix, const MakeLines& makeLines)
{
    const size_t total = prefix.size() + textSize(*makeLines());
    const std::unique_ptr<IniLineSource> lines = makeLines();
    CrLfText text(*lines);
    SecureBuffer buffer;
    // Room for the zero fill of the last piece; no larger than a small project needs.
    buffer.resize(std::min(total, kPieceSize) + AesCipher::kBlockSize);
    const size_t pieceSize = buffer.size() - AesCipher::kBlockSize;
    uint8_t* const piece = buffer.data();
    std::memcpy(piece, prefix.data(), prefix.size());
    size_t count = prefix.size() + text.fill(piece + prefix.size(), pieceSize - prefix.size());
    for (size_t done = 0;;)
    {
        done += count;
        const bool last = done >= total || count == 0;
        const int produced = cipher.process(AesCipher::kEncrypt, piece, int(count), piece, int(buffer.size()), last);
        if (produced < 0 || !writeAll(file, piece, static_cast<size_t>(produced)))
            return false;
        if (last)
            return true; // the buffer wipes itself
        count = text.fill(piece, pieceSize);
    }
}

// Compares decrypted payload bytes, as they come, with the payload meant: the "DATE" tag, any
// date, the "INID" tag, the lines with CR LF, then only the zero fill of the last block. The
// lines are also parsed as a reader of the container parses them.
class PayloadComparer
{
public:
    explicit PayloadComparer(const MakeLines& makeLines)
        : meantLines(makeLines()), parsedLines(makeLines()), text(*meantLines), readBack(*parsedLines, false)
    {
        appendUint32(prefix, kTagDate);
        appendUint32(prefix, 0); // the date: any
        appendUint32(prefix, kTagProject);
    }

    void add(const uint8_t* plain, size_t size)
    {
        size_t i = 0;
        for (; i < size && position < prefix.size(); ++i, ++position)
            if ((position < 4 || position >= 8) && plain[i] != prefix[position])
                same = false;
        if (!textDone && i < size && same)
        {
            const size_t wanted = size - i;
            if (meant.size() < wanted)
                meant.resize(wanted); // the largest piece so far: a small project's size at most
            const size_t got = text.fill(meant.data(), wanted);
            if (std::memcmp(plain + i, meant.data(), got) != 0)
                same = false;
            else
                readBack.addPiece(reinterpret_cast<const char*>(plain + i), int(got));
            textDone = got < wanted;
            i += got;
            position += got;
        }
        for (; i < size; ++i, ++position)
        {
            if (plain[i] != 0)
                same = false;
            ++zeroFill;
        }
    }

    // True when the payload was all there, with no more than the last block's zero fill after it.
    bool finish()
    {
        if (!textDone)
        {
            uint8_t more = 0;
            textDone = text.fill(&more, 1) == 0;
        }
        return same && textDone && position >= prefix.size() && zeroFill < size_t(AesCipher::kBlockSize) &&
               position % AesCipher::kBlockSize == 0 && readBack.finish();
    }

private:
    std::unique_ptr<IniLineSource> meantLines;
    std::unique_ptr<IniLineSource> parsedLines;
    CrLfText text;
    IniReadBack readBack;
    ByteVector prefix;
    SecureBuffer meant;
    size_t position = 0;
    size_t zeroFill = 0;
    bool textDone = false;
    bool same = true;
};

// Whether the container read from file decrypts, with the public half of the signer's key and under the
// signer's key and signer names, to exactly the lines; read and decrypted a piece at a time.
bool containerHolds(const ProjectSigner& signer, FILE* file, const MakeLines& makeLines)
{
    // The encrypted bytes need no wiping; the plain ones do, in a buffer no larger than needed.
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPieceSize]);
    SecureBuffer plain;
    size_t got = std::fread(piece.get(), 1, kPieceSize, file);
    plain.resize(got + AesCipher::kBlockSize);
    ContainerReader reader(piece.get(), got);
    ContainerHeader header;
    int errorNumber = 0;
    bool same = readContainerHeader(reader, header, errorNumber) == kDecryptOk &&
                header.keyName.equals(signer.getKeyName()) && header.signerName.equals(signer.getSignerName());
    AesCipher cipher;
    if (same)
    {
        uint8_t sessionKey[kSessionKeySize];
        unwrapSessionKey(signer.getPrivateKeyText(), header.wrappedKey, sessionKey);
        cipher.setKey(sessionKey);
        cipher.setIvFromText(ivTextFor(header.keyName, header.signerName));
        wipeMemory(sessionKey, sizeof(sessionKey));
    }
    wipeMemory(header.wrappedKey, sizeof(header.wrappedKey));
    PayloadComparer payload(makeLines);
    size_t start = reader.position();
    size_t encrypted = 0;
    while (same && got > start)
    {
        const int count = int(got - start);
        encrypted += size_t(count);
        if (plain.size() < got + AesCipher::kBlockSize)
            plain.resize(got + AesCipher::kBlockSize);
        const int produced =
            cipher.process(AesCipher::kDecrypt, piece.get() + start, count, plain.data(), int(plain.size()), false);
        if (produced < 0)
            same = false;
        else
            payload.add(plain.data(), size_t(produced));
        got = std::fread(piece.get(), 1, kPieceSize, file);
        start = 0;
    }
    same = same && !std::ferror(file) && encrypted % AesCipher::kBlockSize == 0;
    cipher.wipe();
    return same && payload.finish();
}

// Reports a container's replace that failed; true when it did not.
bool reportReplaced(const ProjectSigner& signer, Zarn::ReplaceResult result, const Zarn::ReplaceReport& told,
                    const ZString& outputPath)
{
    if (result == Zarn::ReplaceResult::kCheckFailed)
    {
        signer.report("Error: the encrypted file did not decrypt to the project when read back; not written: %s",
                      outputPath.getFileName());
        return false;
    }
    if (result == Zarn::ReplaceResult::kKeptAside)
    {
        signer.report("cannot write to file: %s", outputPath.getFileName() + " (the system moved it away; the new one is kept as "
                                                     + told.keptPath + ")");
        return false;
    }
    if (result != Zarn::ReplaceResult::kReplaced)
    {
        signer.report("cannot write to file: %s", Zarn::withReason(outputPath.getFileName(), told.reason));
        return false;
    }
    return true;
}

// With stream (open for reading and writing, at its start), the container is written and read
// back through it instead of a file at outputPath. With staged, it is written and read back at
// outputPath's temporary file, its flush and rename left to the caller.
bool encryptToContainer(const ProjectSigner& signer, const MakeLines& makeLines, const ZString& outputPath,
                        FILE* stream = nullptr, Zarn::StagedReplace* staged = nullptr)
{
    const ZString& privateKeyText = signer.getPrivateKeyText();
    if (privateKeyText.length() != RsaKey::kPrivateKeyTextLength && !isHeldKeyText(privateKeyText))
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
            const ZString tokenFailure = takeHeldKeyFailure();
            if (!tokenFailure.isEmpty())
                signer.report("Error: cannot encrypt with the token key: %s",
                              tokenFailure + "; not written: " + outputPath.getFileName());
            else
                signer.report("invalid private key for encrypting project file.");
            return false;
        }
    }

    const ByteVector prefix = encodePayload(platform::localDate(), ZStringList());
    const ByteVector header = encodeContainerHeader(signer.getKeyName(), signer.getSignerName(), keys.wrappedKey);

    const auto write = [&](FILE* file) {
        return writeAll(file, header.data(), header.size()) && writeEncrypted(file, cipher, prefix, makeLines);
    };
    const auto check = [&](FILE* file) { return containerHolds(signer, file, makeLines); };
    if (stream != nullptr)
    {
        const bool held = write(stream) && std::fflush(stream) == 0 && std::fseek(stream, 0, SEEK_SET) == 0 &&
                          check(stream);
        cipher.wipe();
        return held;
    }
    // The container's name is derived, not chosen: a link planted there is replaced, never written
    // through.
    Zarn::ReplaceOptions options;
    options.followLinks = false;
    Zarn::ReplaceReport told;
    Zarn::ReplaceResult result;
    if (staged != nullptr)
    {
        result = Zarn::stageReplaceReadBack(outputPath, write, check, *staged, options, &told);
        cipher.wipe();
        return result == Zarn::ReplaceResult::kReplaced || reportReplaced(signer, result, told, outputPath);
    }
    result = Zarn::replaceFileReadBack(outputPath, write, check, options, &told);
    cipher.wipe();
    return reportReplaced(signer, result, told, outputPath);
}

} // namespace

bool containerHoldsLines(const ProjectSigner& signer, const ZString& path, const ZStringList& lines)
{
    FILE* file = platform::openRegularFile(path);
    if (file == nullptr)
        return false;
    const bool holds =
        containerHolds(signer, file, [&lines] { return std::unique_ptr<IniLineSource>(new IniListLines(lines)); });
    std::fclose(file);
    return holds;
}

bool encryptToFile(const ProjectSigner& signer, const IniFile& document, const ZString& outputPath)
{
    return encryptToContainer(
        signer, [&document] { return std::unique_ptr<IniLineSource>(new IniDocumentLines(document)); }, outputPath);
}

bool encryptLinesToFile(const ProjectSigner& signer, const ZStringList& lines, const ZString& outputPath)
{
    return encryptToContainer(
        signer, [&lines] { return std::unique_ptr<IniLineSource>(new IniListLines(lines)); }, outputPath);
}

bool stageEncrypted(const ProjectSigner& signer, const IniFile& document, const ZString& outputPath,
                    Zarn::StagedReplace& staged)
{
    return encryptToContainer(
        signer, [&document] { return std::unique_ptr<IniLineSource>(new IniDocumentLines(document)); }, outputPath,
        nullptr, &staged);
}

bool finishEncrypted(const ProjectSigner& signer, Zarn::StagedReplace& staged, const ZString& outputPath)
{
    Zarn::ReplaceReport told;
    const Zarn::ReplaceResult result = staged.finish(&told);
    return reportReplaced(signer, result, told, outputPath);
}

bool encryptToStream(const ProjectSigner& signer, const IniFile& document, FILE* stream)
{
    return encryptToContainer(
        signer, [&document] { return std::unique_ptr<IniLineSource>(new IniDocumentLines(document)); }, ZString(),
        stream);
}
