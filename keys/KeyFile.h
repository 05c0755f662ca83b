#pragma once

#include "base/ZList.h"
#include "base/ZString.h"
#include "keys/TKey.h"

// Section of a key file holding the numbered "Name", "DisplayName" and "Key" entries.
constexpr const char* kKeysSection = "Keys";
// Length of a key file's key text: the PKCS #8 private key of a 1024-bit RSA pair in base64.
// The shorter PKCS #1 texts the RSA code also reads are not taken from key files.
constexpr int kKeyFileKeyTextLength = 844;

// Whether text can be a key file's "Key" entry: a key text of kKeyFileKeyTextLength characters,
// or the pkcs11 URI (with its module-path) of a key held in a token.
bool isKeyFileKeyText(const Zarn::ZString& text);
// Why the pkcs11 URI text cannot name a key of a key file; empty when it can.
Zarn::ZString heldKeyUriProblem(const Zarn::ZString& text);

// Receives the lines that reading key files produces; the panel adds them to its log.
class KeyLogSink
{
public:
    virtual ~KeyLogSink() = default;
    virtual void log(const Zarn::ZString& line) = 0;
    virtual void logError(const Zarn::ZString& line) = 0; // shown with an error mark
    // A key file read with private keys in it that others may read or write (isOpenToOthers),
    // told at every load, quiet or not: the sink warns about each file once (KeyFileWarnings).
    virtual void exposedKeyFile(const Zarn::ZString& path) { (void)path; }
    // A key file that gave no key at all, told at every load, quiet or not, with the reason
    // (kKeyFileUnreadable, kKeyFileWithoutKeys).
    virtual void skippedKeyFile(const Zarn::ZString& path, const char* reason) { (void)path; (void)reason; }
};

// Why a key file gave no key.
constexpr const char* kKeyFileUnreadable = "cannot be read as a key file";
constexpr const char* kKeyFileWithoutKeys = "no signing keys";

// How chatty loading is. Messages about keys that were added or already known appear only when
// the location is new (verbose) and the first scan after start has finished (keysLoadedOnce).
struct KeyLoadMode
{
    bool verbose = false;
    bool keysLoadedOnce = false;
};

// Reads the key file at path and appends a new TKey (owned by the list's owner) for every usable
// key whose key text is not in keys yet. Keys are read for n = 1, 2, ... until the first one with
// an empty name or a key text that isKeyFileKeyText refuses (a refused URI is logged when verbose). Returns the number of records appended;
// failures become log lines (sink may be null). A file with a usable key that others may read
// or write is told to sink->exposedKeyFile, unless all its keys are held in tokens.
int loadKeyFile(const Zarn::ZString& path, KeyLoadMode mode, Zarn::ZList<TKey*>& keys, KeyLogSink* sink);

// The same for a key file's text held in memory (a secret handed over in the environment):
// origin stands for the file in the keys' keyFilePath and in messages, which never quote the
// text. There are no permission bits to check.
int loadKeyText(const Zarn::ZString& text, const Zarn::ZString& origin, KeyLoadMode mode, Zarn::ZList<TKey*>& keys,
                KeyLogSink* sink);

// The position in keys of the record with the same key text as key, or -1.
int findSameKey(const Zarn::ZList<TKey*>& keys, const TKey& key);
