#include "cli/CommandSupport.h"

#include "base/ZStringList.h"
#include "project/FileTypes.h"

#include <cstdio>

int usageError(const std::string& command, const std::string& message)
{
    writeError(message);
    std::fprintf(stderr, "Run 'zarnsign %s--help' for usage.\n", command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

int parseCommand(const std::string& command, const Words& words, std::vector<OptionSpec> specs,
                 Arguments& arguments, OutputMode& mode)
{
    specs.push_back({ "--json", nullptr, OptionValue::none });
    specs.push_back({ "--quiet", "-q", OptionValue::none });
    specs.push_back({ "--help", "-h", OptionValue::none });
    std::string error;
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

std::vector<JobFile> expandOperands(const std::vector<std::string>& operands, bool inspecting)
{
    std::vector<JobFile> files;
    for (const std::string& operand : operands)
    {
        if (classifyPath(operand.c_str()) != PathKind::folder)
        {
            files.push_back({ operand, std::string() });
            continue;
        }
        Zarn::ZStringList inside;
        if (!listJobFiles(operand.c_str(), inspecting, inside))
            files.push_back({ operand, "cannot read folder" });
        else if (inside.isEmpty())
            files.push_back({ operand, inspecting ? "no project or encrypted project files in folder"
                                                  : "no project files in folder" });
        for (const Zarn::ZString& file : inside)
            files.push_back({ file.text(), std::string() });
    }
    return files;
}

void reportProblem(const JobFile& file, FileResult& result)
{
    result.ok = false;
    result.errors.push_back(file.path + ": " + file.problem);
}

void ResultSink::onErrorMessage(int code, const Zarn::ZString& message)
{
    if (code == Zarn::kMessageError)
    {
        result.errors.push_back(path + ": " + message.text());
        result.ok = false;
    }
    else
        result.warnings.push_back(path + ": " + message.text());
}

Zarn::ZVar jsonText(const std::string& text)
{
    return Zarn::ZVar::fromString(text.c_str());
}
