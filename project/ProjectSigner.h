#pragma once

#include "base/Errors.h"
#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/ZString.h"
#include "base/ZStringList.h"
#include "project/ProjectSignature.h"
#include "project/ProjectText.h"

#include <cstdio>
#include <functional>

class IniFile;

// The comment that opens every signed project file. Its own three line breaks are CR LF; the
// file's other lines end with LF.
constexpr const char* kSignedFileHeader =
    "; ------- Zarn Orvane: signed project file\r\n"
    "; ------- You can modify this file as you like, but that will invalidate the\r\n"
    "; ------- signature so that it cannot be opened in the ZarnBox or Orvane Player anymore.\r\n"
    ";";
// Length of the private key text a signer accepts (PKCS #8, 1024-bit RSA, base64).
constexpr int kSigningKeyTextLength = 844;

// Everything one signing job needs: the signing key, the signer's name and where messages go.
// Made per project file; used by one thread at a time.
class ProjectSigner
{
public:
    // The key text and name are copied from the selected key record; sink may be null.
    ProjectSigner(Zarn::ErrorMessageCallback* sink, const Zarn::ZString& privateKeyText,
                  const Zarn::ZString& keyName, const Zarn::ZString& signerName);

    // Hands format, filled with text at its "%s" (if any), to the sink as an error.
    void report(const char* format, const Zarn::ZString& text = Zarn::ZString::empty) const;
    // The same as a note that is no error (the work was done).
    void note(const char* format, const Zarn::ZString& text) const;

    // Loads, signs and rewrites the project at path in the signed-file layout (a symbolic link's
    // target is rewritten), under the file's FileLock from the read to the rename. The new text
    // goes through replaceFileChecked: it is read back and replaces the file only when it holds
    // exactly the signed lines, this signer's signature verifies with the key's public half and
    // the other signatures are unchanged; a file that another writer changed after it was read
    // is read and signed again, never overwritten. Otherwise the file is untouched and the result
    // false after reporting "Error: cannot load file: %s", "Error: file too large to sign ...",
    // "Error: cannot save file: %s", "Error: the signed file did not verify ...", a lock or
    // change that never ended, or the reason sign refused. On success signedLines (when given)
    // receives the lines of the file as read back, which is what loading it again would give,
    // and heldLock (when given) takes over the lock, so that the caller may write what derives
    // from those lines before another writer changes the file.
    bool signFile(const Zarn::ZString& path, Zarn::ZStringList* signedLines = nullptr,
                  Zarn::FileLock* heldLock = nullptr);
    // The same, handing out the signed document itself (whose lines are those of the file as
    // read back) instead of a copy of its lines. whileStaged, when given, is called with the
    // signed document once it is written and read back, before its flush and rename: there the
    // caller prepares what derives from it, with the processor the flush does not need.
    using StagedCall = std::function<void(const IniFile& signedDocument)>;
    bool signFile(const Zarn::ZString& path, IniFile& signedDocument, Zarn::FileLock* heldLock,
                  const StagedCall& whileStaged = {});

    // What signFile would do with the project's bytes (data from new uint8_t[], taken over), found
    // without writing anything: the same refusals ("Error: not a project file: ..."), the same
    // signing, and the same read-back check run on the signed text in memory. True when signFile
    // would write a file that passes its check; found tells what the text held.
    bool checkSignBytes(const Zarn::ZString& path, uint8_t* data, int length, ProjectTextFindings& found) const;
    // The note signing gives when the file's text held lines the signed file drops:
    // "Warning: 2 lines that are neither a section nor key=value were dropped: <path>".
    void noteDroppedLines(const Zarn::ZString& path, const ProjectTextFindings& found) const;

    // Adds this signer's signature to the document or renews it (same key name, any letter
    // case). False, with the document unchanged, after reporting why the key or names are
    // unusable: too short, or holding a control byte or a leading double quote (which a project
    // file cannot carry), or why a token key failed ("Error: cannot sign with the token key: URI:
    // C_SignInit: CKR_DEVICE_REMOVED (...); left unchanged: PATH").
    bool sign(IniFile& document) const;

    // The check before a signed file replaces the project: whether the file at path reads back
    // as exactly lines, carries this signer's signature (the slot of the key name, signed by the
    // signer name) that verifies with the key's public half in a slot readers reach, and keeps
    // every other slot, past gaps too, as before (readAllSignatureSlots of the unsigned document).
    bool checkSignedFile(const Zarn::ZString& path, const Zarn::ZStringList& lines,
                         const Zarn::ZList<SignatureSlot>& before) const;
    // The same for the signed document itself; with exactText the file must also hold, byte for
    // byte, the text signFile writes for it.
    bool checkSignedFile(const Zarn::ZString& path, const IniFile& document,
                         const Zarn::ZList<SignatureSlot>& before, bool exactText) const;

    Zarn::ErrorMessageCallback* getMessageSink() const { return messageSink; }
    const Zarn::ZString& getPrivateKeyText() const { return privateKeyText; }
    const Zarn::ZString& getKeyName() const { return keyName; }
    const Zarn::ZString& getSignerName() const { return signerName; }

private:
    // Writes the signed document over path through a checked replace unless the file is no longer
    // as read; lock moves to the new file.
    Zarn::ReplaceResult writeSignedFile(const IniFile& document, const Zarn::ZList<SignatureSlot>& before,
                                        const uint8_t* signedDigest, const Zarn::ZString& path,
                                        const Zarn::platform::FileStatus& read, Zarn::FileLock& lock,
                                        Zarn::ReplaceReport& told, const StagedCall& whileStaged) const;
    // The project's bytes (taken over) into document, refused with a report when they are no
    // project (see projectTextRefusal), then signed; before receives the slots as they were.
    bool loadAndSign(const Zarn::ZString& path, uint8_t* data, int length, IniFile& document,
                     Zarn::ZList<SignatureSlot>& before, uint8_t digest[kProjectDigestSize],
                     ProjectTextFindings& found) const;
    // Copies the next bytes of a text to out, at most size; 0 at its end.
    using PieceReader = std::function<size_t(char* out, size_t size)>;
    // checkSignedFile on a stream positioned at the file's start.
    // signedDigest, when given, is the digest the signature was made for.
    bool checkSignedText(FILE* file, const IniFile& document, const Zarn::ZList<SignatureSlot>& before,
                         bool exactText, const uint8_t* signedDigest = nullptr) const;
    // The same on a text read through read: the one decision whether a signed text reads back
    // as signed, for the file written and for the text a dry run signs in memory.
    bool checkSignedPieces(const PieceReader& read, const IniFile& document, const Zarn::ZList<SignatureSlot>& before,
                           bool exactText, const uint8_t* signedDigest) const;
    // Whether the document carries this signer's signature, valid for its lines under the key's
    // public half, and the other signatures as they were before signing. The digest of the lines
    // is signedDigest when given: storing a signature touches only the signatures section, which
    // the digest leaves out, so the document still gives the digest it was signed for.
    bool carriesOwnSignature(const IniFile& document, const Zarn::ZList<SignatureSlot>& before,
                             const uint8_t* signedDigest = nullptr) const;
    // sign, handing out the digest the signature was made for.
    bool sign(IniFile& document, uint8_t digest[kProjectDigestSize]) const;

    Zarn::ErrorMessageCallback* messageSink;
    Zarn::ZString privateKeyText;
    Zarn::ZString keyName;
    Zarn::ZString signerName;
};
