// keygen, pubkey and keys: the commands about keys.

#include "cli/CommandSupport.h"
#include "cli/KeySet.h"

#include "keys/KeyPair.h"
#include "project/ProjectSignature.h"

#include <cstdio>

using Zarn::ZString;
using Zarn::ZVar;

namespace
{

// A name or display text fit for one line of a key file.
bool isSingleLine(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32)
            return false;
    return true;
}

} // namespace

int runKeygen(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    const int parsed = parseCommand("keygen", words,
                                    { { "--name", nullptr, OptionValue::once },
                                      { "--display", nullptr, OptionValue::once } },
                                    arguments, mode);
    if (parsed >= 0)
        return parsed;
    const std::string name = arguments.value("--name");
    const std::string display = arguments.value("--display");
    if (arguments.operands.size() != 1)
        return usageError("keygen", "give exactly one key file to write");
    if (ZString(name.c_str()).trim().length() < kMinNameLength || ZString(name.c_str()).trim() != name.c_str())
        return usageError("keygen", "--name needs a name of at least 3 characters without surrounding spaces");
    if (!isSingleLine(name) || !isSingleLine(display))
        return usageError("keygen", "names must not contain line breaks or control characters");

    const std::string path = arguments.operands[0];
    FileResult result;
    result.record.addMember("file", jsonText(path));
    ZString keyText;
    ZString error;
    if (!generatePrivateKeyText(keyText))
        error = "cannot generate a key";
    else if (writeNewKeyFile(path.c_str(), name.c_str(), display.c_str(), keyText, error))
    {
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
    return writeResult(result, mode) && result.ok ? kExitOk : kExitFailed;
}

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
    const ZString publicKey = publicKeyTextOf(key->keyText);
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
    const TKey* selected = keys.selectedKey();
    if (keys.known().isEmpty())
        writeError("no keys known: drop a key file (.zovk) on the window to register it, or put it in the "
                   "documents folder; 'zarnsign keygen --name NAME FILE' makes a new one");
    for (const TKey* key : keys.known())
    {
        FileResult result;
        result.record.addMember("name", jsonText(key->name.text()));
        result.record.addMember("displayName", jsonText(key->getDisplayName().text()));
        result.record.addMember("file", jsonText(key->keyFilePath.text()));
        result.record.addMember("selected", ZVar::fromBool(key == selected));
        result.lines.push_back(std::string(key == selected ? "*" : " ") + "\t" + shown(key->name.text()) + "\t"
                               + shown(key->getDisplayName().text()) + "\t" + shown(key->keyFilePath.text()));
        if (!writeResult(result, OutputMode { mode.json, false }))
            return kExitFailed;
    }
    return kExitOk;
}
