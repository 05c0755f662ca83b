// sign, verify and inspect: the commands that work through a list of files.

#include "cli/CommandSupport.h"
#include "cli/KeySet.h"
#include "cli/RunSummary.h"
#include "cli/TokenKeys.h"

#include "base/Files.h"
#include "base/platform/LastError.h"
#include "base/platform/Platform.h"
#include "encrypted/FileReport.h"
#include "encrypted/ProjectDecryptor.h"
#include "encrypted/SignProject.h"
#include "keys/DemoKey.h"
#include "keys/KeyLocations.h"
#include "project/FileTypes.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"
#include "project/SignatureCheck.h"
#include "settings/SignerName.h"

#include <cstdlib>
#include <thread>

using Zarn::ZString;
using Zarn::ZVar;

namespace
{

// Shared by verify and inspect; signOne and planOne word a missing path differently.
constexpr const char* kNoSuchPath = "file or folder does not exist";
constexpr const char* kNotOurType = "not a recognized file type";

// A path that names nothing: the summary does not count it as a file.
void reportMissing(const std::string& path, const char* reason, FileResult& result)
{
    reportNotWorkedOn(path, reason, result, FileResult::Subject::nothing);
}

// -j N: at least one; the default is the number of cores.
bool parseJobs(const Arguments& arguments, int& jobs, std::string& error)
{
    // hardware_concurrency may return 0 when the number is not known, so the default is raised to
    // 1.
    jobs = int(std::thread::hardware_concurrency());
    if (jobs < 1)
        jobs = 1;
    if (!arguments.has("--jobs"))
        return true;
    const std::string text = arguments.value("--jobs");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character that is no digit, so "4x" leaves end at 'x' and is
    // refused. An empty text leaves end at the terminating zero and needs its own test. A number
    // too large for long comes back as the largest long, which the upper limit catches.
    if (text.empty() || *end != '\0' || value < 1 || value > 1024)
    {
        error = "-j needs a number of jobs from 1 to 1024: " + text;
        return false;
    }
    jobs = int(value);
    return true;
}

// A known key as the list of choices shows it.
std::string describeKey(const TKey& key)
{
    // The names stay unescaped here, since usageError passes each detail through shown before
    // printing it.
    std::string text = "'" + std::string(key.name.text()) + "'";
    if (!key.displayName.isEmpty())
        text += ", shown as '" + std::string(key.displayName.text()) + "'";
    if (isPublishedDemoKey(key))
        text += " (the published demo key)";
    return text + ", in " + key.keyFilePath.text();
}

// The key to sign with: the one --key or --key-name names, else the only known signing key
// unless that is the published demo key. A key signs only when chosen: with several known, or
// only the demo key, none is taken. Null, with error set (and details listing the known keys).
const TKey* chooseSigningKey(const Arguments& arguments, KeySet& keys, std::string& error,
                             std::vector<std::string>& details)
{
    // The pointer returned comes out of keys, so the KeySet has to outlive its use; runSign holds
    // it until the run is over.
    const TKey* key = nullptr;
    if (arguments.has("--key"))
    {
        if (!keys.loadGivenKey(arguments.value("--key"), error))
            return nullptr;
        // sign takes --key at most once, so after a successful load the first given key is the one
        // that was named.
        key = keys.given()[0];
    }
    else if (arguments.has("--key-name"))
    {
        // A key named here, like one given with --key, skips the demo key test below: naming it is
        // the choice that test asks for.
        key = keys.findKnownByName(arguments.value("--key-name"));
        if (key == nullptr)
        {
            error = "no known key named '" + arguments.value("--key-name") + "' (see 'zarnsign keys')";
            return nullptr;
        }
    }
    else
    {
        const std::vector<const TKey*> signing = keys.knownSigningKeys();
        if (signing.empty())
        {
            error = "no signing key: register one in the window, or use --key FILE";
            return nullptr;
        }
        // The empty list has already returned, so signing[0] exists. With two keys known the error
        // starts "2 signing keys are known"; with one, the demo key is the only reason to get
        // here.
        if (signing.size() > 1 || isPublishedDemoKey(*signing[0]))
        {
            error = signing.size() > 1
                        ? std::to_string(signing.size()) + " signing keys are known: choose one with --key FILE or "
                                                           "--key-name NAME"
                        : "the only known key is the published demo key, which signs only when named: use "
                          "--key FILE or --key-name NAME";
            for (const TKey* known : signing)
                details.push_back(describeKey(*known));
            return nullptr;
        }
        key = signing[0];
    }
    // All three ways of choosing meet here, so a key named explicitly has to be usable too.
    if (!isUsableSigningKey(key))
    {
        error = "invalid key selected";
        return nullptr;
    }
    return key;
}

// Signs one entry, and encrypts it when asked, leaving the outcome in result. Each branch that
// does no signing adds an error, and the members after the branches are written in every case, so
// failed files have them too.
void signOne(const JobFile& file, const TKey& key, const ZString& signer, bool encrypt, FileResult& result)
{
    const std::string& path = file.path;
    result.record.addMember("file", jsonText(path));
    ResultSink sink(result, path);
    bool signedOk = false;
    bool encrypted = false;
    const PathKind kind = classifyPath(path.c_str());
    // The problem is tested first: a folder that yields no file still exists and would otherwise
    // be reported as an unrecognized file type.
    if (!file.problem.empty())
        reportProblem(file, result);
    else if (!Zarn::platform::fileExistsSettled(path.c_str()))
        reportMissing(path, "project file or dir does not exist", result);
    else if (kind != PathKind::project)
        reportNotWorkedOn(path, kNotOurType, result);
    else
    {
        const SignOutcome outcome = signProjectFile(path.c_str(), key, signer, encrypt, sink, &sink);
        signedOk = outcome.signedOk;
        encrypted = outcome.encrypted;
        // Recorded whenever encryption was asked for, even if it failed; the "encrypted" member
        // tells whether it succeeded.
        if (encrypt)
            result.record.addMember("container", jsonText(outcome.containerPath.text()));
        // Signing can succeed where encrypting fails. The line then says only that the file was
        // signed, without a container, while the result still fails.
        if (signedOk)
            result.lines.push_back(shown(path) + ": signed with key '" + shown(key.name.text()) + "'"
                                   + (encrypted ? ", encrypted to " + shown(outcome.containerPath.text()) : ""));
    }
    // With encrypt set, signedOk true and encrypted false, this is true && (false || false), so
    // the file fails. An error message received through sink fails it as well, whatever the
    // outcome says.
    result.ok = signedOk && (encrypted || !encrypt) && result.errors.empty();
    result.record.addMember("ok", ZVar::fromBool(result.ok));
    result.record.addMember("signed", ZVar::fromBool(signedOk));
    result.record.addMember("encrypted", ZVar::fromBool(encrypted));
    result.record.addMember("key", jsonText(key.name.text()));
}

// What signOne would do, changing nothing: each project that would be signed, with the key, the
// signer and the container that would be written, or what would keep it from being signed.
void planOne(const JobFile& file, const TKey& key, const ZString& signer, bool encrypt, FileResult& result)
{
    // The tests and their order mirror signOne, so that a dry run refuses the same entries for the
    // same reasons; a change to one belongs in the other.
    const std::string& path = file.path;
    result.record.addMember("file", jsonText(path));
    result.record.addMember("dryRun", ZVar::fromBool(true));
    ResultSink sink(result, path);
    // Stays as constructed when an earlier branch reports the file; the error added there makes
    // the result fail regardless.
    SignOutcome outcome;
    if (!file.problem.empty())
        reportProblem(file, result);
    else if (!Zarn::platform::fileExistsSettled(path.c_str()))
        reportMissing(path, "project file or dir does not exist", result);
    else if (classifyPath(path.c_str()) != PathKind::project)
        reportNotWorkedOn(path, kNotOurType, result);
    else
        outcome = checkSignProjectFile(path.c_str(), key, signer, encrypt, &sink);
    result.ok = outcome.signedOk && (outcome.encrypted || !encrypt) && result.errors.empty();
    result.record.addMember("ok", ZVar::fromBool(result.ok));
    result.record.addMember("key", jsonText(key.name.text()));
    result.record.addMember("signer", jsonText(signer.text()));
    // A file refused before the check has no container path, so the member is left out rather than
    // written empty.
    if (encrypt && !outcome.containerPath.isEmpty())
        result.record.addMember("container", jsonText(outcome.containerPath.text()));
    // Only a file that passes gets a line here, whereas signOne also prints one for a file that
    // was signed but not encrypted.
    if (result.ok)
        result.lines.push_back(shown(path) + ": would be signed with key '" + shown(key.name.text()) + "' by '"
                               + shown(signer.text()) + "'"
                               + (encrypt ? ", encrypted to " + shown(outcome.containerPath.text()) : ""));
}

// The known keys as the verifier and decryptor take them (with the built-in key).
struct KeyLists
{
    // The two lists run in parallel: entry i of names belongs to the key text at entry i of texts,
    // so they have to be filled together. One pair serves all files of a run and is passed as
    // const.
    Zarn::ZStringList texts;
    Zarn::ZStringList names;
};

void verifyProject(const std::string& path, const KeyLists& keys, FileResult& result)
{
    result.record.addMember("type", jsonText("project"));
    IniFile document(path.c_str());
    // Cleared so that the reason given for a failed load is not left over from an earlier
    // operation.
    Zarn::platform::clearLastError();
    if (!document.load())
    {
        reportNotWorkedOn(path, Zarn::withReason("cannot load file", Zarn::platform::lastErrorText()).text(), result);
        // This value stands outside the verdict names below: no signature was checked, because the
        // file could not be loaded.
        result.record.addMember("result", jsonText("unreadable"));
        return;
    }
    const SignatureCheck check = checkSignatures(document, keys.texts, keys.names);
    // Indexed by the verdict's numeric value, so the order has to match SignatureVerdict. A
    // verdict added there needs a name here, or the lookup runs past the array's end.
    static const char* const kResultNames[] = { "valid", "noSignatures", "unknownKey", "contentChanged",
                                                "damagedSignature" };
    const std::string reason = describeSignatureVerdict(check.verdict).text();
    // Only a valid signature passes; a project without signatures fails like a changed one.
    result.ok = check.verdict == SignatureVerdict::valid;
    result.record.addMember("result", jsonText(kResultNames[int(check.verdict)]));
    result.record.addMember("reason", jsonText(reason));
    // A failed check can still have identified a key, which is then recorded and added to the
    // line, as in "FAILED: <reason> (key 'A')". With no key name both members are left out.
    if (!check.keyName.isEmpty())
    {
        result.record.addMember("key", jsonText(check.keyName.text()));
        result.record.addMember("signedBy", jsonText(check.signedBy.trim().text()));
    }
    if (result.ok)
        result.lines.push_back(shown(path) + ": OK (key '" + shown(check.keyName.text()) + "', signed by '"
                               + shown(check.signedBy.trim().text()) + "')");
    else if (check.keyName.isEmpty())
        result.lines.push_back(shown(path) + ": FAILED: " + reason);
    else
        result.lines.push_back(shown(path) + ": FAILED: " + reason + " (key '" + shown(check.keyName.text()) + "')");
}

// Verifies a container by decrypting it: the result code decides, and the names found in the file
// go to the record. The decryptor and the document are local to the call, so files handled by
// different jobs share neither.
void verifyContainer(const std::string& path, const KeyLists& keys, FileResult& result)
{
    result.record.addMember("type", jsonText("container"));
    ProjectDecryptor decryptor(keys.texts, keys.names, nullptr);
    IniFile document(path.c_str());
    const DecryptResult decrypted = decryptor.decryptFile(path.c_str(), document);
    // Negative codes are failures; zero and above count as success.
    result.ok = decrypted >= 0;
    std::string reason;
    // When the file names its key, an incompatible result is reported as that key missing, which
    // tells the user more than the general description. Without a key name the general text stays.
    if (decrypted == kDecryptIncompatible && !decryptor.getKeyNameInFile().isEmpty())
        reason = "cannot decrypt: signing key is missing";
    else
        reason = describeDecryptResult(decrypted).text();
    result.record.addMember("result", jsonText(result.ok ? "valid" : "cannotDecrypt"));
    result.record.addMember("reason", jsonText(result.ok ? "encrypted file OK" : reason));
    if (!decryptor.getKeyNameInFile().isEmpty())
        result.record.addMember("key", jsonText(decryptor.getKeyNameInFile().text()));
    if (!decryptor.getSignerNameInFile().isEmpty())
        result.record.addMember("signedBy", jsonText(decryptor.getSignerNameInFile().text()));
    if (result.ok)
        result.lines.push_back(shown(path) + ": OK (key '" + shown(decryptor.getKeyNameInFile().text())
                               + "', signed by '" + shown(decryptor.getSignerNameInFile().text()) + "')");
    else
        result.lines.push_back(shown(path) + ": FAILED: " + reason);
}

// Sends one entry to the check for its kind. A folder's problem and a missing path come before the
// kind, so that they are reported as such and not as an unrecognized type.
void verifyOne(const JobFile& file, const KeyLists& keys, FileResult& result)
{
    const std::string& path = file.path;
    result.record.addMember("file", jsonText(path));
    const PathKind kind = classifyPath(path.c_str());
    if (!file.problem.empty())
        reportProblem(file, result);
    else if (!Zarn::platform::fileExistsSettled(path.c_str()))
        reportMissing(path, kNoSuchPath, result);
    else if (kind == PathKind::project)
        verifyProject(path, keys, result);
    else if (kind == PathKind::container)
        verifyContainer(path, keys, result);
    else
        reportNotWorkedOn(path, kNotOurType, result);
    // Added last because the branches above settle ok; added earlier, the record could disagree
    // with the result.
    result.record.addMember("ok", ZVar::fromBool(result.ok));
}

// Collects the report on one entry. No verdict is worked out here: ok changes only through the
// reporting functions and the errors that reach sink.
void inspectOne(const JobFile& file, const Zarn::ZList<TKey*>& keys, FileResult& result)
{
    const std::string& path = file.path;
    result.record.addMember("file", jsonText(path));
    ResultSink sink(result, path);
    const PathKind kind = classifyPath(path.c_str());
    if (!file.problem.empty())
        reportProblem(file, result);
    else if (!Zarn::platform::fileExistsSettled(path.c_str()))
        reportMissing(path, kNoSuchPath, result);
    else if (kind != PathKind::project && kind != PathKind::container)
        reportNotWorkedOn(path, kNotOurType, result);
    else
        inspectFile(path.c_str(), keys, sink, &sink);
    // The array is added even when nothing was inspected, and is then empty. Printed lines go
    // through shown, while the record gets the text as it is.
    ZVar report(ZVar::Array);
    for (const std::string& line : sink.reportLines)
    {
        result.lines.push_back(shown(line));
        report.addItem(jsonText(line));
    }
    result.record.addMember("ok", ZVar::fromBool(result.ok));
    result.record.addMember("report", report);
}

// Known keys (or, with onlyGiven, just the --key ones) as texts and names, built-in key last.
bool collectKeys(const std::string& command, const Arguments& arguments, KeySet& keys, bool onlyGiven,
                 Zarn::ZList<TKey*>& chosen, int& exitCode)
{
    // The first key that cannot be loaded ends the command with a usage error; later ones are not
    // tried.
    for (const std::string& spec : arguments.values("--key"))
    {
        std::string error;
        if (!keys.loadGivenKey(spec, error))
        {
            exitCode = usageError(command, error);
            return false;
        }
    }
    // Token keys named with --key give their public halves from the token.
    for (const TKey* key : keys.given())
    {
        std::string error;
        // Only keys given with --key are opened, so known token keys are not touched here. A
        // failure is written without the usage hint but still gives the usage exit code.
        if (!openHeldKey(*key, error))
        {
            writeError(error);
            exitCode = kExitUsage;
            return false;
        }
    }
    // With onlyGiven and two --key options, chosen holds just those two; with none given it falls
    // back to all keys. It holds pointers, so keys has to live as long as chosen is used.
    chosen = onlyGiven && !keys.given().isEmpty() ? keys.given() : keys.all();
    return true;
}

} // namespace

// Checks run from the arguments through the files and the key to the signer name, and the token is
// opened last. Each failure returns before any project is signed.
int runSign(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    std::vector<OptionSpec> specs = { { "--encrypt", nullptr, OptionValue::none },
                                      { "--key", nullptr, OptionValue::once },
                                      { "--key-name", nullptr, OptionValue::once },
                                      { "--signer", nullptr, OptionValue::once },
                                      { "--jobs", "-j", OptionValue::once },
                                      { "--dry-run", "-n", OptionValue::none } };
    addFileOptions(specs);
    const int parsed = parseCommand("sign", words, specs, arguments, mode);
    if (parsed >= 0)
        return parsed;
    std::string error;
    std::vector<std::string> details;
    int jobs = 1;
    if (!parseJobs(arguments, jobs, error))
        return usageError("sign", error);
    // chooseSigningKey looks at --key first and would silently ignore --key-name.
    if (arguments.has("--key") && arguments.has("--key-name"))
        return usageError("sign", "use either --key or --key-name");
    FileSelection selection;
    // With inspecting false, folders are searched for project files only, not for encrypted ones.
    const int selected = selectFiles("sign", arguments, false, selection);
    if (selected >= 0)
        return selected;

    KeySet keys;
    keys.loadKnownKeys();
    const TKey* key = chooseSigningKey(arguments, keys, error, details);
    if (key == nullptr)
        return usageError("sign", error, details);
    // A name from --signer takes the place of the configured one.
    const ZString signer = chooseSignerName(arguments.has("--signer") ? ZString(arguments.value("--signer").c_str())
                                                                      : keys.choices().configuredSigner);
    // Blanks at the ends do not count: " ab " has two characters and is refused.
    if (signer.trim().length() < kMinNameLength)
        return usageError("sign", "the signer name needs at least 3 characters: use --signer NAME");
    // A token key logs in before the first file: a wrong or missing PIN changes nothing.
    if (!openHeldKey(*key, error))
    {
        writeError(error);
        return kExitUsage;
    }

    // A dry run has passed the same key, signer and token checks by now and differs only in the
    // function called for each file.
    const bool encrypt = arguments.has("--encrypt");
    const bool dryRun = arguments.has("--dry-run");
    // The function captures by reference, so key, signer and keys have to stay in place until
    // runSelection returns. Each call writes only to the result it is handed.
    const bool allOk = runSelection({ "sign", dryRun }, selection, jobs, mode, dryRun ? "can be signed" : "signed",
                                    [&](const JobFile& file, FileResult& result) {
                                        if (dryRun)
                                            planOne(file, *key, signer, encrypt, result);
                                        else
                                            signOne(file, *key, signer, encrypt, result);
                                    });
    return allOk ? kExitOk : kExitFailed;
}

int runVerify(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    std::vector<OptionSpec> specs = { { "--key", nullptr, OptionValue::repeatable },
                                      { "--jobs", "-j", OptionValue::once } };
    addFileOptions(specs);
    const int parsed = parseCommand("verify", words, specs, arguments, mode);
    if (parsed >= 0)
        return parsed;
    int jobs = 1;
    std::string error;
    if (!parseJobs(arguments, jobs, error))
        return usageError("verify", error);
    FileSelection selection;
    // With inspecting true, folders yield encrypted projects as well as plain ones.
    const int selected = selectFiles("verify", arguments, true, selection);
    if (selected >= 0)
        return selected;
    KeySet keys;
    keys.loadKnownKeys();
    Zarn::ZList<TKey*> chosen;
    int exitCode = kExitOk;
    if (!collectKeys("verify", arguments, keys, true, chosen, exitCode))
        return exitCode;
    KeyLists lists;
    // Keys given with --key replace the known ones: only signatures by these keys can verify, and
    // the lists are filled directly, without buildInspectionKeyLists.
    if (arguments.has("--key"))
        for (const TKey* key : chosen)
        {
            lists.texts.add(key->keyText);
            lists.names.add(key->name);
        }
    else
        buildInspectionKeyLists(chosen, lists.texts, lists.names);

    // The finished lists are only read from here on, so every call can use the same ones.
    const bool allOk = runSelection({ "verify" }, selection, jobs, mode, "verified",
                                    [&](const JobFile& file, FileResult& result) { verifyOne(file, lists, result); });
    return allOk ? kExitOk : kExitFailed;
}

int runInspect(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    std::vector<OptionSpec> specs = { { "--key", nullptr, OptionValue::repeatable },
                                      { "--jobs", "-j", OptionValue::once } };
    addFileOptions(specs);
    const int parsed = parseCommand("inspect", words, specs, arguments, mode);
    if (parsed >= 0)
        return parsed;
    int jobs = 1;
    std::string error;
    if (!parseJobs(arguments, jobs, error))
        return usageError("inspect", error);
    FileSelection selection;
    const int selected = selectFiles("inspect", arguments, true, selection);
    if (selected >= 0)
        return selected;
    KeySet keys;
    keys.loadKnownKeys();
    Zarn::ZList<TKey*> chosen;
    int exitCode = kExitOk;
    // Unlike in verify, --key does not narrow the choice here: passing false selects all keys of
    // the set.
    if (!collectKeys("inspect", arguments, keys, false, chosen, exitCode))
        return exitCode;
    // inspectOne gets the keys themselves rather than lists of texts and names, so keys has to
    // outlive this call.
    const bool allOk = runSelection({ "inspect" }, selection, jobs, mode, "inspected",
                                    [&](const JobFile& file, FileResult& result) { inspectOne(file, chosen, result); });
    return allOk ? kExitOk : kExitFailed;
}
