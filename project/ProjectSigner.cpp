#include "project/ProjectSigner.h"

#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/ProcessorGate.h"
#include "base/TextEscape.h"
#include "base/ZStringList.h"
#include "base/platform/LastError.h"
#include "base/platform/Platform.h"
#include "crypto/HeldPrivateKey.h"
#include "crypto/RsaKey.h"
#include "project/IniFile.h"
#include "project/IniReadBack.h"
#include "project/ProjectSignature.h"
#include "project/ProjectText.h"
#include "base/ZStreams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using Zarn::ZString;
using Zarn::ZStringList;
namespace platform = Zarn::platform;

namespace
{

// Times a file is read and signed again when a writer that takes no lock changed it meanwhile.
constexpr int kChangedRereads = 5;

// Names go into "key=value" lines unquoted: a control byte would break the line, and a leading
// double quote would be read back as a quoted value, so the signature would never verify.
bool canCarryName(const ZString& name)
{
    return !Zarn::hasControlBytes(name) && name.text()[0] != '"';
}

// Pieces in which a signed file is written and read back.
constexpr size_t kPieceSize = 64 * 1024;

// The text of a signed file, produced in pieces: the header comment, then every line of the
// document, each followed by LF. Writing and checking use the same producer.
class SignedText
{
public:
    explicit SignedText(const IniFile& document) : lines(document, ZString::empty), current(kSignedFileHeader) {}

    // Copies the next bytes to out, at most size; fewer only at the end.
    size_t fill(char* out, size_t size)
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
            if (lineEndDue)
            {
                out[filled++] = '\n';
                lineEndDue = false;
                continue;
            }
            bool isHeader = false;
            if (!lines.next(current, isHeader))
            {
                current = std::string_view();
                break;
            }
            offset = 0;
            lineEndDue = true;
        }
        return filled;
    }

private:
    IniFile::LineCursor lines;
    std::string_view current;
    size_t offset = 0;
    bool lineEndDue = true;
};

// The slot a signature for keyName (trimmed) went into, as storeSignature chose it; null when
// the document has none.
const SignatureSlot* slotFor(const Zarn::ZList<SignatureSlot>& slots, const ZString& keyName)
{
    for (const SignatureSlot& slot : slots)
        if (slot.keyName.trim().equalsIgnoreCase(keyName))
            return &slot;
    return nullptr;
}

// The slots other than number, as they are stored.
Zarn::ZList<SignatureSlot> otherSlots(const Zarn::ZList<SignatureSlot>& slots, int number)
{
    Zarn::ZList<SignatureSlot> others;
    for (const SignatureSlot& slot : slots)
        if (slot.number != number)
            others.add(slot);
    return others;
}

bool sameSlots(const Zarn::ZList<SignatureSlot>& a, const Zarn::ZList<SignatureSlot>& b)
{
    if (a.count() != b.count())
        return false;
    for (int i = 0; i < a.count(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace

ProjectSigner::ProjectSigner(Zarn::ErrorMessageCallback* sink, const ZString& privateKeyText_, const ZString& keyName_,
                             const ZString& signerName_)
    : messageSink(sink), privateKeyText(privateKeyText_), keyName(keyName_), signerName(signerName_)
{
}

void ProjectSigner::report(const char* format, const ZString& text) const
{
    if (messageSink == nullptr)
        return;
    if (std::strchr(format, '%') == nullptr)
        Zarn::reportError(messageSink, "%s", format);
    else
        messageSink->onErrorMessage(0, ZString::format(format, text.text()));
}

void ProjectSigner::note(const char* format, const ZString& text) const
{
    if (messageSink != nullptr)
        messageSink->onErrorMessage(Zarn::kMessageNote, ZString::format(format, text.text()));
}

bool ProjectSigner::signFile(const ZString& path, ZStringList* signedLines, Zarn::FileLock* heldLock)
{
    if (signedLines != nullptr)
        signedLines->clear();
    IniFile document(path);
    if (!signFile(path, document, heldLock))
        return false;
    if (signedLines != nullptr)
        document.getAllLines(*signedLines, ZString::empty);
    return true;
}

bool ProjectSigner::signFile(const ZString& path, IniFile& signedDocument, Zarn::FileLock* heldLock,
                             const StagedCall& whileStaged)
{
    // Held from the read to the rename: another writer waits, then reads what this one wrote.
    Zarn::FileLock lock;
    Zarn::ReplaceReport told;
    Zarn::ReplaceResult result = Zarn::ReplaceResult::kChanged;
    IniFile document(path);
    ProjectTextFindings found;
    for (int round = 0; round < kChangedRereads && result == Zarn::ReplaceResult::kChanged; ++round)
    {
        platform::FileStatus before;
        platform::clearLastError();
        Zarn::ProcessorGate::resume();
        Zarn::FileLock::Result locked = lock.acquire(path, 0);
        if (locked == Zarn::FileLock::Result::kBusy)
        {
            // Another writer's lock is waited for without a processor slot: that writer (a thread
            // of this batch, given one file twice) may need one to finish.
            {
                const Zarn::DiskWait waiting;
                locked = lock.acquire(path);
            }
            Zarn::ProcessorGate::resume();
        }
        if (locked == Zarn::FileLock::Result::kBusy)
        {
            report("Error: another program kept the file locked; left unchanged: %s", path);
            return false;
        }
        document = IniFile(path);
        if (locked == Zarn::FileLock::Result::kLocked && lock.lockedStatus(before) && before.size > Zarn::kMaxWholeFileSize)
        {
            report("Error: file too large to sign (over 1 GiB), left unchanged: %s", path);
            return false;
        }
        // Read once, through the lock's own handle where the system allows.
        uint8_t* data = nullptr;
        int length = 0;
        if (locked != Zarn::FileLock::Result::kLocked || !lock.lockedStatus(before) || !lock.readContent(data, length))
        {
            report("Error: cannot load file: %s", Zarn::withReason(path, platform::lastErrorText()));
            return false;
        }
        Zarn::ZList<SignatureSlot> slots;
        uint8_t digest[kProjectDigestSize];
        if (!loadAndSign(path, data, length, document, slots, digest, found))
            return false;
        // A writer that does not take the lock may still have changed the file: then it is read
        // and signed again, never overwritten.
        result = writeSignedFile(document, slots, digest, path, before, lock, told, whileStaged);
    }
    switch (result)
    {
    case Zarn::ReplaceResult::kReplaced:
        if (!told.groupKept)
            note("Warning: the file's group could not be kept (the signer is not a member of it): %s", path);
        noteDroppedLines(path, found);
        if (heldLock != nullptr)
            *heldLock = std::move(lock);
        signedDocument = std::move(document);
        return true;
    case Zarn::ReplaceResult::kCheckFailed:
        report("Error: the signed file did not verify when read back; left unchanged: %s", path);
        return false;
    case Zarn::ReplaceResult::kChanged:
        report("Error: the file kept changing while it was signed; left as the other writer left it: %s", path);
        return false;
    case Zarn::ReplaceResult::kKeptAside:
        report("Error: cannot save file: %s", path + " (the system moved it away; the signed file is kept as "
                                                      + told.keptPath + ")");
        return false;
    default:
        report("Error: cannot save file: %s", Zarn::withReason(path, told.reason));
        return false;
    }
}

bool ProjectSigner::checkSignBytes(const ZString& path, uint8_t* data, int length, ProjectTextFindings& found) const
{
    IniFile document(path);
    Zarn::ZList<SignatureSlot> slots;
    uint8_t digest[kProjectDigestSize];
    if (!loadAndSign(path, data, length, document, slots, digest, found))
        return false;
    // The text signFile would write, read back as its check reads the file.
    SignedText text(document);
    const auto read = [&text](char* out, size_t size) { return text.fill(out, size); };
    if (!checkSignedPieces(read, document, slots, false, digest))
    {
        report("Error: the signed file would not verify when read back: %s", path);
        return false;
    }
    return true;
}

void ProjectSigner::noteDroppedLines(const ZString& path, const ProjectTextFindings& found) const
{
    const ZString dropped = droppedLinesText(found);
    if (!dropped.isEmpty())
        note("Warning: %s", dropped + ": " + path);
}

bool ProjectSigner::loadAndSign(const ZString& path, uint8_t* data, int length, IniFile& document,
                                Zarn::ZList<SignatureSlot>& before, uint8_t digest[kProjectDigestSize],
                                ProjectTextFindings& found) const
{
    found = examineProjectText(reinterpret_cast<const char*>(data), length);
    const ZString refusal = projectTextRefusal(found);
    if (!refusal.isEmpty())
    {
        delete[] data;
        report("Error: %s", refusal + "; left unchanged: " + path);
        return false;
    }
    if (!document.loadBytes(data, length))
    {
        report("Error: cannot load file: %s", path);
        return false;
    }
    before = readAllSignatureSlots(document);
    return sign(document, digest);
}

bool ProjectSigner::sign(IniFile& document) const
{
    uint8_t digest[kProjectDigestSize];
    return sign(document, digest);
}

bool ProjectSigner::sign(IniFile& document, uint8_t digest[kProjectDigestSize]) const
{
    if (privateKeyText.length() != kSigningKeyTextLength && !isHeldKeyText(privateKeyText))
    {
        report("invalid private key for signing project file.");
        return false;
    }
    const ZString trimmedKeyName = keyName.trim();
    if (trimmedKeyName.length() < kMinNameLength)
    {
        report("internal Error: private key name is not valid.");
        return false;
    }
    if (signerName.trim().length() < kMinNameLength)
    {
        report("required registered user name is missing");
        return false;
    }
    if (!canCarryName(trimmedKeyName))
    {
        report("Error: key name cannot be written to a project file (control character or leading quote): %s",
               Zarn::escapeControlBytes(trimmedKeyName));
        return false;
    }
    if (!canCarryName(signerName))
    {
        report("Error: signer name cannot be written to a project file (control character or leading quote): %s",
               Zarn::escapeControlBytes(signerName));
        return false;
    }

    // A token key signs only once its holder has opened it (logged in with the token's PIN).
    if (isHeldKeyText(privateKeyText) && !findHeldKey(privateKeyText))
    {
        report("Error: the key is held in a token that is not open: %s",
               Zarn::escapeControlBytes(trimmedKeyName));
        return false;
    }
    computeDigest(document, signerName, digest);
    RsaKey key;
    key.setKeyText(privateKeyText);
    const ZString signature = key.sign(digest);
    // A key text of the right length can still be damaged; an empty signature must not be stored.
    if (signature.isEmpty())
    {
        // A token key says what the token did (removed, session ended) instead of blaming the key.
        const ZString tokenFailure = takeHeldKeyFailure();
        if (!tokenFailure.isEmpty())
            report("Error: cannot sign with the token key: %s",
                   tokenFailure + "; left unchanged: " + document.getPath());
        else
            report("invalid private key for signing project file.");
        return false;
    }
    storeSignature(document, trimmedKeyName, signature, signerName);
    return true;
}

Zarn::ReplaceResult ProjectSigner::writeSignedFile(const IniFile& document, const Zarn::ZList<SignatureSlot>& before,
                                                   const uint8_t* signedDigest, const ZString& path,
                                                   const platform::FileStatus& read, Zarn::FileLock& lock,
                                                   Zarn::ReplaceReport& told, const StagedCall& whileStaged) const
{
    const auto write = [&document](FILE* file) {
        std::unique_ptr<char[]> piece(new char[kPieceSize]);
        SignedText text(document);
        for (;;)
        {
            const size_t count = text.fill(piece.get(), kPieceSize);
            if (count == 0)
                return true;
            if (std::fwrite(piece.get(), 1, count, file) != count)
                return false;
        }
    };
    const auto check = [&](FILE* file) { return checkSignedText(file, document, before, true, signedDigest); };
    Zarn::ReplaceOptions options;
    options.unchangedSince = &read;
    options.heldLock = &lock;
    Zarn::StagedReplace staged;
    const Zarn::ReplaceResult result = Zarn::stageReplaceReadBack(path, write, check, staged, options, &told);
    if (result != Zarn::ReplaceResult::kReplaced)
        return result;
    if (whileStaged)
        whileStaged(document);
    return staged.finish(&told);
}

bool ProjectSigner::checkSignedFile(const ZString& tempPath, const ZStringList& lines,
                                    const Zarn::ZList<SignatureSlot>& before) const
{
    // The document the lines describe, checked to give back exactly these lines.
    Zarn::ZMemOutputStream joined;
    for (const ZString& line : lines)
        if (!joined.writeText(line) || !joined.write("\n", 1))
            return false;
    Zarn::ZMemInputStream stream(joined.getData(), joined.getSize());
    IniFile expected(tempPath);
    if (!expected.loadFromStream(stream))
        return false;
    IniListLines listed(lines);
    IniDocumentLines rebuilt(expected);
    std::string_view a;
    std::string_view b;
    for (;;)
    {
        const bool more = listed.next(a);
        if (more != rebuilt.next(b))
            return false;
        if (!more)
            break;
        if (a != b)
            return false;
    }
    return checkSignedFile(tempPath, expected, before, false);
}

bool ProjectSigner::checkSignedFile(const ZString& tempPath, const IniFile& document,
                                    const Zarn::ZList<SignatureSlot>& before, bool exactText) const
{
    FILE* file = platform::openRegularFile(tempPath);
    if (file == nullptr)
        return false;
    const bool same = checkSignedText(file, document, before, exactText);
    std::fclose(file);
    return same;
}

bool ProjectSigner::checkSignedText(FILE* file, const IniFile& document, const Zarn::ZList<SignatureSlot>& before,
                                    bool exactText, const uint8_t* signedDigest) const
{
    bool failed = false;
    const auto read = [file, &failed](char* out, size_t size) {
        const size_t got = std::fread(out, 1, size, file);
        failed = failed || std::ferror(file) != 0;
        return got;
    };
    return checkSignedPieces(read, document, before, exactText, signedDigest) && !failed;
}

bool ProjectSigner::checkSignedPieces(const PieceReader& read, const IniFile& document,
                                      const Zarn::ZList<SignatureSlot>& before, bool exactText,
                                      const uint8_t* signedDigest) const
{
    // Read in pieces: each is compared with the text meant and parsed as a load would parse it.
    IniDocumentLines lines(document);
    IniReadBack readBack(lines, true);
    SignedText meant(document);
    std::unique_ptr<char[]> piece(new char[kPieceSize]);
    std::unique_ptr<char[]> expected(exactText ? new char[kPieceSize] : nullptr);
    bool same = true;
    for (;;)
    {
        const size_t got = read(piece.get(), kPieceSize);
        if (exactText && (meant.fill(expected.get(), got) != got || std::memcmp(piece.get(), expected.get(), got) != 0))
            same = false;
        if (got == 0 || !same)
            break;
        readBack.addPiece(piece.get(), static_cast<int>(got));
    }
    same = same && (!exactText || meant.fill(expected.get(), 1) == 0);
    // Every line as meant: a name or value the file format cannot carry shows here.
    return same && readBack.finish() && carriesOwnSignature(document, before, signedDigest);
}

bool ProjectSigner::carriesOwnSignature(const IniFile& document, const Zarn::ZList<SignatureSlot>& before,
                                        const uint8_t* signedDigest) const
{
    // Every slot, past gaps too: filling a gap shows readers the slots behind it, which must be
    // as they were; the own slot must be one readers reach.
    const Zarn::ZList<SignatureSlot> after = readAllSignatureSlots(document);
    const SignatureSlot* slot = slotFor(after, keyName.trim());
    if (slot == nullptr || !slot->signedBy.equals(signerName) || slot->number > readSignatureSlots(document).count())
        return false;
    if (!sameSlots(otherSlots(after, slot->number), otherSlots(before, slot->number)))
        return false;

    uint8_t digest[kProjectDigestSize];
    if (signedDigest != nullptr)
        std::memcpy(digest, signedDigest, sizeof digest);
    else
        computeDigest(document, slot->signedBy, digest);
    RsaKey key;
    key.setKeyText(privateKeyText); // its public half checks the signature
    return key.verify(digest, slot->signatureText);
}
