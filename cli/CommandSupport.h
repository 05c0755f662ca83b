#pragma once

// What the commands share: the common options, turning operands into files, message sinks.

#include "base/Errors.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/FileRun.h"
#include "cli/Shard.h"
#include "encrypted/FileReport.h"

#include <string>
#include <vector>

// Parses words with the command's own options plus --json, --quiet and --help. Returns -1 to
// go on; otherwise the exit code after the help text or a usage error has been written.
int parseCommand(const std::string& command, const Words& words, std::vector<OptionSpec> specs,
                 Arguments& arguments, OutputMode& mode);
// "zarnsign: <message>", each of details on a line of its own indented by two spaces, and a hint
// at --help on standard error; returns kExitUsage.
int usageError(const std::string& command, const std::string& message,
               const std::vector<std::string>& details = {});

// One entry of a job: a file to work on, or an operand that yields none.
struct JobFile
{
    std::string path;
    std::string problem;      // why the folder yields no file; empty for a file to work on
    std::string relativeName; // the name relative to its operand, which picks its shard
    // No shard can tell that its share of this operand is empty (a folder that cannot be read or
    // yields no file, a path that names nothing and is not named as one of our files): every
    // shard reports it.
    bool inEveryShard = false;
};

// The paths as the files a job works on, in order: a folder's files (see listJobFiles), each
// named by the path as given joined with its name, else the path itself (one that names nothing
// stays; the work on it reports that). A folder that cannot be read or holds no file of the job's
// kinds stays as an entry with its problem. Paths are taken in the platform's form ('/' works on
// Windows too) and never otherwise rewritten: relative ones stay relative, "~" is a name.
std::vector<JobFile> expandOperands(const std::vector<std::string>& paths, bool inspecting);

// The options of the commands that work through files: --files-from FILE, -0/--null, --shard,
// --run-id.
void addFileOptions(std::vector<OptionSpec>& specs);
// What those options chose.
struct FileSelection
{
    std::vector<JobFile> files;
    bool sharded = false;
    Shard shard;
    std::string runId; // empty when not given
};
// The operands followed by the entries of --files-from, expanded (expandOperands), and of those
// only the shard's when --shard is given (entries inEveryShard in every shard). Returns -1 to go
// on, else the exit code after a usage error (no paths, a bad --shard, an empty --run-id, --null
// without a list, a list that cannot be read, an operand '-' that names nothing).
int selectFiles(const std::string& command, const Arguments& arguments, bool inspecting, FileSelection& selection);
// A result's record gets "shard" when the run is sharded and "runId" when it has one.
void noteShard(const FileSelection& selection, FileResult& result);
// An entry's problem as result's error "<folder>: <problem>" and its "reason", failing it.
void reportProblem(const JobFile& file, FileResult& result);
// Fails result for a path that was not worked on: the error "<path>: <reason>", the record's
// "reason"; subject tells the summary what the path named.
void reportNotWorkedOn(const std::string& path, const std::string& reason, FileResult& result,
                       FileResult::Subject subject = FileResult::Subject::file);

// Collects the engine's messages and report lines for one file's result; errors become
// "<path>: <message>" and make the result fail.
class ResultSink final : public Zarn::ErrorMessageCallback, public ReportLog
{
public:
    ResultSink(FileResult& target, const std::string& filePath) : result(target), path(filePath) {}
    void onErrorMessage(int code, const Zarn::ZString& message) override;
    void logLine(const Zarn::ZString& line) override { reportLines.push_back(line.text()); }
    std::vector<std::string> reportLines;

private:
    FileResult& result;
    const std::string path;
};

Zarn::ZVar jsonText(const std::string& text);
