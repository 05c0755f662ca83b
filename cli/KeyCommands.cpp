// keygen, pubkey and keys: the commands about keys.

#include "cli/CommandSupport.h"
#include "cli/KeySet.h"
#include "cli/TokenKeys.h"

#include "crypto/HeldPrivateKey.h"
#include "base/platform/Platform.h"
#include "keys/KeyPair.h"
#include "token/TokenKeygen.h"
#include "project/ProjectSignature.h"

#include <cstdio>

using Zarn::ZString;
using Zarn::ZVar;

namespace
{

// A name or display text fit for one line of a key file.
bool isSingleLine(const std::string& text)
{
    // The cast keeps bytes of 128 and above, as in UTF-8 letters, from turning negative where char
    // is signed and being refused as control bytes. Tab (9) and line feed (10) are refused; byte
    // 127 and an empty text pass.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32)
            return false;
    return true;
}

// keygen --token URI [--from KEYFILE[:NAME]]: the key is made in (or brought into) the token and
// the new key file names it by its URI.
int keygenInToken(const Arguments& arguments, const OutputMode& mode, const std::string& name,
                  const std::string& display, const std::string& path)
{
    const ZString tokenUri = arguments.value("--token").c_str();
    // Owns the TKey that from points to, so it must stay in scope until the last use of from, near
    // the end of the function.
    KeySet keys;
    std::string loadError;
    const TKey* from = nullptr;
    if (arguments.has("--from"))
    {
        if (!keys.loadGivenKey(arguments.value("--from"), loadError))
            return usageError("keygen", loadError);
        // A successful load leaves at least one key in given(). Without NAME it may hold several
        // keys of the file, and the first one is imported.
        from = keys.given()[0];
        if (from->isHeldInToken())
            return usageError("keygen", "--from needs a key from a key file; '" + std::string(from->name.text())
                                            + "' is held in a token already");
    }
    // Checked first: a key made in the token for a file that cannot be written would be lost.
    if (Zarn::platform::fileExists(path.c_str()) || Zarn::platform::folderExists(path.c_str()))
        return usageError("keygen", "already exists: " + path);

    FileResult result;
    result.record.addMember("file", jsonText(path));
    TokenKeyMade made;
    ZString error;
    // Both calls report through made and error, so the steps after them are shared. The import
    // also passes on the key text read from the file.
    const bool inToken = from != nullptr
                             ? importTokenKey(tokenUri, name.c_str(), from->keyText, commandLinePin(), made, error)
                             : generateTokenKey(tokenUri, name.c_str(), commandLinePin(), made, error);
    // Nothing has gone to standard output yet: a token failure ends with a message and an exit
    // code, and gives no record even with --json.
    if (!inToken)
    {
        writeError(error.text());
        return kExitUsage;
    }
    // The file gets made.uri in the place where runKeygen passes the key text, so it refers to the
    // key without holding it.
    if (writeNewKeyFile(path.c_str(), name.c_str(), display.c_str(), made.uri, error))
    {
        result.record.addMember("name", jsonText(name));
        result.record.addMember("displayName", jsonText(display));
        result.record.addMember("uri", jsonText(made.uri.text()));
        result.record.addMember("publicKey", jsonText(made.publicKeyText.text()));
        result.lines.push_back("wrote key '" + name + "', held in the token, to " + shown(path));
        result.lines.push_back(made.publicKeyText.text());
        if (from != nullptr)
            result.lines.push_back("the key is in the token now; " + shown(from->keyFilePath.text())
                                   + " still holds it: destroy that copy once the token is backed up");
    }
    else
    {
        result.ok = false;
        result.errors.push_back(error.text());
    }
    result.record.addMember("ok", ZVar::fromBool(result.ok));
    // The public key text is output the user needs: --quiet does not hold it back.
    return writeResult(result, OutputMode { mode.json, false }) && result.ok ? kExitOk : kExitFailed;
}

} // namespace

// The arguments are checked before any key is made, so a refused call leaves neither a file nor a
// key in a token. With --token the work passes to keygenInToken, which does not repeat the name
// checks and relies on them having been made here.
int runKeygen(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    // A result of 0 or more is already the exit code of the command; a negative one means the
    // arguments were read and the work can start.
    const int parsed = parseCommand("keygen", words,
                                    { { "--name", nullptr, OptionValue::once },
                                      { "--display", nullptr, OptionValue::once },
                                      { "--token", nullptr, OptionValue::once },
                                      { "--from", nullptr, OptionValue::once } },
                                    arguments, mode);
    if (parsed >= 0)
        return parsed;
    const std::string name = arguments.value("--name");
    const std::string display = arguments.value("--display");
    if (arguments.operands.size() != 1)
        return usageError("keygen", "give exactly one key file to write");
    // Length is measured after trimming so that spaces cannot pad a short name: "a  " counts as 1
    // character. The second test refuses " abc", which is long enough when trimmed but then
    // differs from what was given.
    if (ZString(name.c_str()).trim().length() < kMinNameLength || ZString(name.c_str()).trim() != name.c_str())
        return usageError("keygen", "--name needs a name of at least 3 characters without surrounding spaces");
    if (!isSingleLine(name) || !isSingleLine(display))
        return usageError("keygen", "names must not contain line breaks or control characters");

    if (arguments.has("--from") && !arguments.has("--token"))
        return usageError("keygen", "--from needs --token: it brings a key into a token");
    const std::string path = arguments.operands[0];
    if (arguments.has("--token"))
        return keygenInToken(arguments, mode, name, display, path);
    FileResult result;
    result.record.addMember("file", jsonText(path));
    ZString keyText;
    ZString error;
    // The file is written only once there is a key text. Either failure is reported through error,
    // which is looked at once, after this chain.
    if (!generatePrivateKeyText(keyText))
        error = "cannot generate a key";
    else if (writeNewKeyFile(path.c_str(), name.c_str(), display.c_str(), keyText, error))
    {
        // Derived after the file is written, so a failed run never shows the public key of a key
        // that was not kept.
        const ZString publicKey = publicKeyTextOf(keyText);
        result.record.addMember("name", jsonText(name));
        result.record.addMember("displayName", jsonText(display));
        result.record.addMember("publicKey", jsonText(publicKey.text()));
        result.lines.push_back("wrote key '" + name + "' to " + shown(path));
    }
    if (!error.isEmpty())
    {
        result.ok = false;
        result.errors.push_back(error.text());
    }
    result.record.addMember("ok", ZVar::fromBool(result.ok));
    // Unlike in keygenInToken, mode is passed on unchanged: the plain line only confirms the file,
    // and the public key appears in the JSON record alone, so --quiet may drop the line.
    return writeResult(result, mode) && result.ok ? kExitOk : kExitFailed;
}

// When FILE holds several keys and no NAME is given, the first one loaded is used. A key that
// cannot be loaded, opened or read ends the command before anything reaches standard output.
int runPubkey(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    const int parsed = parseCommand("pubkey", words, {}, arguments, mode);
    if (parsed >= 0)
        return parsed;
    if (arguments.operands.size() != 1)
        return usageError("pubkey", "give exactly one FILE[:NAME]");
    KeySet keys;
    std::string error;
    if (!keys.loadGivenKey(arguments.operands[0], error))
        return usageError("pubkey", error);
    const TKey* key = keys.given()[0];
    // Must come before the findHeldKey call below, whose result is used without a null test.
    if (!openHeldKey(*key, error))
    {
        writeError(error);
        return kExitUsage;
    }
    const ZString publicKey = key->isHeldInToken() ? findHeldKey(key->keyText)->publicKeyText()
                                                   : publicKeyTextOf(key->keyText);
    // An empty text is how a failed derivation shows itself here, so it is turned into an error
    // instead of an empty output line.
    if (publicKey.isEmpty())
        return usageError("pubkey", "unreadable key text in key file: " + std::string(key->keyFilePath.text()));

    FileResult result;
    result.record.addMember("file", jsonText(key->keyFilePath.text()));
    result.record.addMember("ok", ZVar::fromBool(true));
    result.record.addMember("name", jsonText(key->name.text()));
    result.record.addMember("publicKey", jsonText(publicKey.text()));
    result.lines.push_back(publicKey.text());
    // The key text is the command's output: --quiet does not hold it back.
    return writeResult(result, OutputMode { mode.json, false }) ? kExitOk : kExitFailed;
}

// Finding no keys is not a failure: the hint goes to standard error, standard output stays empty
// and the exit code is still kExitOk.
int runKeys(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    const int parsed = parseCommand("keys", words, {}, arguments, mode);
    if (parsed >= 0)
        return parsed;
    if (!arguments.operands.empty())
        return usageError("keys", "keys takes no operands");
    KeySet keys;
    keys.loadKnownKeys();
    // Points to an element of known(), so the loop can recognise it by comparing addresses. In
    // inspect mode it is null and no key is marked.
    const TKey* selected = keys.selectedKey();
    if (keys.known().isEmpty())
        writeError("no keys known: drop a key file (.zovk) on the window to register it, or put it in the "
                   "documents folder; 'zarnsign keygen --name NAME FILE' makes a new one");
    for (const TKey* key : keys.known())
    {
        // A new result for each key gives each its own line or JSON object. Names and paths in the
        // line pass through shown(), so a tab inside one is written out and cannot shift the
        // tab-separated fields.
        FileResult result;
        result.record.addMember("name", jsonText(key->name.text()));
        result.record.addMember("displayName", jsonText(key->getDisplayName().text()));
        result.record.addMember("file", jsonText(key->keyFilePath.text()));
        result.record.addMember("selected", ZVar::fromBool(key == selected));
        result.record.addMember("heldInToken", ZVar::fromBool(key->isHeldInToken()));
        // A fifth field, after those completion scripts read, marks a key held in a token.
        result.lines.push_back(std::string(key == selected ? "*" : " ") + "\t" + shown(key->name.text()) + "\t"
                               + shown(key->getDisplayName().text()) + "\t" + shown(key->keyFilePath.text())
                               + (key->isHeldInToken() ? "\ttoken" : ""));
        // A failed standard output does not recover within the run, so going on with the list
        // would be useless.
        if (!writeResult(result, OutputMode { mode.json, false }))
            return kExitFailed;
    }
    return kExitOk;
}
