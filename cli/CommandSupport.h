#pragma once

// What the commands share: the common options, turning operands into files, message sinks.

#include "base/Errors.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/FileRun.h"
#include "encrypted/FileReport.h"

#include <string>
#include <vector>

// Parses words with the command's own options plus --json, --quiet and --help. Returns -1 to
// go on; otherwise the exit code after the help text or a usage error has been written.
int parseCommand(const std::string& command, const Words& words, std::vector<OptionSpec> specs,
                 Arguments& arguments, OutputMode& mode);
// "zarnsign: <message>" and a hint at --help on standard error; returns kExitUsage.
int usageError(const std::string& command, const std::string& message);

// One operand as the files a job works on: a folder's files (see listJobFiles), else the path.
// Operands that name nothing stay in the list; the work on them reports that.
std::vector<std::string> expandOperands(const std::vector<std::string>& operands, bool inspecting);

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
