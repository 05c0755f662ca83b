/*
 * Turns a command's words into options, then into the files to work on, and records what became of
 * each file. A command calls parseCommand first and selectFiles next; both return -1 to go on, and
 * a value of 0 or more is the exit code to stop with. selectFiles gathers the paths,
 * expandOperands makes them JobFile entries, and the shard then picks among those. The remaining
 * functions and ResultSink write into a FileResult, where errors, ok and the record have to agree.
 */
#include "cli/CommandSupport.h"

#include "base/Files.h"
#include "base/ZStringList.h"
#include "base/platform/Platform.h"
#include "cli/FileList.h"
#include "project/FileTypes.h"

#include <cstdio>

namespace
{

// The name of a path's last part, trailing separators aside.
std::string lastName(const Zarn::ZString& path)
{
    // Without the loop "a/b/" would end in an empty part; with it "a/b//" gives "b". The size test
    // leaves a lone "/" as it is.
    std::string text = path.text();
    while (text.size() > 1 && text.back() == Zarn::kPathSeparator)
        text.pop_back();
    return Zarn::ZString(text.c_str()).getFileName().text();
}

// Whether nothing has that name, links followed (a link to a folder not mounted names nothing),
// or the system cannot tell (a folder on the way may not be read).
bool namesNothing(const Zarn::ZString& path)
{
    Zarn::platform::FileStatus status;
    return !Zarn::platform::fileStatus(path, true, status);
}

// A path named as one of our files: one that is missing is a file of its shard; any other path
// that names nothing may be a folder that is not there, whose share no shard knows.
bool namedAsOurFile(const Zarn::ZString& path)
{
    const Zarn::ZString extension = path.getExtension();
    return extension.equalsIgnoreCase(kProjectExtension) || extension.equalsIgnoreCase(kEncryptedExtension);
}

// The operand "-" is standard input to many programs; here only --files-from reads it.
constexpr const char* kStandardInputOperand = "-";

} // namespace

int usageError(const std::string& command, const std::string& message, const std::vector<std::string>& details)
{
    writeError(message);
    for (const std::string& detail : details)
        std::fprintf(stderr, "  %s\n", shown(detail).c_str());
    // An empty command gives "zarnsign --help", and "sign" gives "zarnsign sign --help": the blank
    // comes with the name.
    std::fprintf(stderr, "Run 'zarnsign %s--help' for usage.\n", command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

int parseCommand(const std::string& command, const Words& words, std::vector<OptionSpec> specs,
                 Arguments& arguments, OutputMode& mode)
{
    // specs is a copy, so these additions do not reach the caller's list.
    specs.push_back({ "--json", nullptr, OptionValue::none });
    specs.push_back({ "--quiet", "-q", OptionValue::none });
    specs.push_back({ "--help", "-h", OptionValue::none });
    std::string error;
    // Parsing comes before the test for --help, so words that fail to parse end in a usage error
    // even with --help among them.
    if (!parseArguments(words, specs, arguments, error))
        return usageError(command, error);
    if (arguments.has("--help"))
    {
        std::fputs(helpText(command).c_str(), stdout);
        return kExitOk;
    }
    mode.json = arguments.has("--json");
    mode.quiet = arguments.has("--quiet");
    return -1;
}

std::vector<JobFile> expandOperands(const std::vector<std::string>& paths, bool inspecting)
{
    std::vector<JobFile> files;
    for (const std::string& given : paths)
    {
        // Converted first, because lastName strips only the platform's own separator and the
        // stored path should have one form.
        const Zarn::ZString operand = Zarn::withPlatformSeparators(given.c_str());
        if (classifyPath(operand) != PathKind::folder)
        {
            JobFile file { operand.text(), std::string(), lastName(operand) };
            // The name is tested first, so the file system is asked only about other paths. A
            // missing project file is left to the one shard its name falls in, while a missing
            // "build" is reported by every shard.
            file.inEveryShard = !namedAsOurFile(operand) && namesNothing(operand);
            files.push_back(std::move(file));
            continue;
        }
        Zarn::ZStringList inside;
        if (!listJobFiles(operand, inspecting, inside))
            files.push_back({ operand.text(), "cannot read folder", lastName(operand), true });
        else if (inside.isEmpty())
            files.push_back({ operand.text(),
                              inspecting ? "no project or encrypted project files in folder"
                                         : "no project files in folder",
                              lastName(operand), true });
        // A folder's files lie directly inside it: the name is the path relative to it.
        for (const Zarn::ZString& file : inside)
            files.push_back({ file.text(), std::string(), file.getFileName().text() });
    }
    return files;
}

void addFileOptions(std::vector<OptionSpec>& specs)
{
    specs.push_back({ "--files-from", nullptr, OptionValue::once });
    specs.push_back({ "--null", "-0", OptionValue::none });
    specs.push_back({ "--shard", nullptr, OptionValue::once });
    specs.push_back({ "--run-id", nullptr, OptionValue::once });
}

int selectFiles(const std::string& command, const Arguments& arguments, bool inspecting, FileSelection& selection)
{
    std::string error;
    // The options are checked before the list is read, so a bad --shard or --run-id stops the
    // command without consuming standard input.
    selection.sharded = arguments.has("--shard");
    if (selection.sharded && !parseShard(arguments.value("--shard"), selection.shard, error))
        return usageError(command, error);
    selection.runId = arguments.value("--run-id");
    // An empty runId means that none was given, so an explicitly empty one has to be refused here
    // or it would go unnoticed.
    if (arguments.has("--run-id") && selection.runId.empty())
        return usageError(command, "--run-id needs a non-empty ID");
    if (arguments.has("--null") && !arguments.has("--files-from"))
        return usageError(command, "--null needs --files-from");
    std::vector<std::string> paths = arguments.operands;
    // A file really named "-" passes. Only operands are tested, not the entries of a list.
    for (const std::string& operand : arguments.operands)
        if (operand == kStandardInputOperand && namesNothing(operand.c_str()))
            return usageError(command, "'-' is not a file: to read paths from standard input use --files-from -");
    // An empty list is no usage error: the test for no paths applies only without --files-from.
    if (arguments.has("--files-from"))
    {
        if (!readPathList(arguments.value("--files-from"), arguments.has("--null"), paths, error))
            return usageError(command, error);
    }
    else if (paths.empty())
        return usageError(command, command == "sign" ? "no projects given" : "no files given");
    // The returned vector lives until the loop ends, so its entries can be moved out. The shard
    // test reads relativeName before that move.
    for (JobFile& file : expandOperands(paths, inspecting))
        if (!selection.sharded || file.inEveryShard || isInShard(file.relativeName, selection.shard))
            selection.files.push_back(std::move(file));
    return -1;
}

void noteShard(const FileSelection& selection, FileResult& result)
{
    if (selection.sharded)
        result.record.addMember("shard", jsonText(shardText(selection.shard)));
    if (!selection.runId.empty())
        result.record.addMember("runId", jsonText(selection.runId));
}

void reportProblem(const JobFile& file, FileResult& result)
{
    reportNotWorkedOn(file.path, file.problem, result, FileResult::Subject::folder);
}

void reportNotWorkedOn(const std::string& path, const std::string& reason, FileResult& result,
                       FileResult::Subject subject)
{
    result.ok = false;
    result.subject = subject;
    // Callers such as signOne work out ok anew from errors, so this entry is what keeps the result
    // failed there.
    result.errors.push_back(path + ": " + reason);
    result.record.addMember("reason", jsonText(reason));
}

void ResultSink::onErrorMessage(int code, const Zarn::ZString& message)
{
    // The engine's messages mostly name the file already: it is named once.
    const std::string text = message.text();
    // For the path "a/b", "cannot load" becomes "a/b: cannot load", while "a/b is damaged" stays
    // as it is.
    const std::string line = text.find(path) != std::string::npos ? text : path + ": " + text;
    // Any code other than kMessageError counts as a warning and leaves ok alone.
    if (code == Zarn::kMessageError)
    {
        result.errors.push_back(line);
        result.ok = false;
    }
    else
        result.warnings.push_back(line);
}

Zarn::ZVar jsonText(const std::string& text)
{
    return Zarn::ZVar::fromString(text.c_str());
}
