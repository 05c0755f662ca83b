/*
 * Sends results to standard output and messages to standard error. Writes to standard output go
 * through writeOutput, which flushes each one; the first failure sets outputFailed, which is never
 * cleared, and later writes return false without trying. finishOutput has to come last, since it
 * carries that failure into the exit code.
 */
#include "cli/Output.h"

#include "base/TextEscape.h"
#include "cli/Commands.h"
#include "cli/JsonLine.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

std::atomic<bool> outputFailed { false };

// Notes the failure of standard output (errno tells why) with one message for the run.
void noteOutputFailure(int error)
{
    // exchange gives the old value, so only one of several threads failing together writes the
    // message.
    if (!outputFailed.exchange(true))
        writeError(std::string("cannot write to standard output: ") + std::strerror(error));
}

// Writes text and flushes; false after noting a failure.
bool writeOutput(const std::string& text)
{
    if (outputFailed)
        return false;
    // Cleared so that an older error is not blamed; if the failing call sets none, EIO stands in.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    noteOutputFailure(errno != 0 ? errno : EIO);
    return false;
}

} // namespace

std::string shown(const std::string& text)
{
    return Zarn::escapeControlBytes(text.c_str()).text();
}

bool writeText(const std::string& text)
{
    return writeOutput(text);
}

void writeError(const std::string& message)
{
    std::fprintf(stderr, "zarnsign: %s\n", shown(message).c_str());
}

// Call it once per result, as JSON mode adds members to result.record.
bool writeResult(FileResult& result, const OutputMode& mode)
{
    for (const std::string& error : result.errors)
        writeError(error);
    for (const std::string& warning : result.warnings)
        writeError(warning);
    std::string text;
    if (mode.json)
    {
        Zarn::ZVar errors(Zarn::ZVar::Array);
        for (const std::string& error : result.errors)
            errors.addItem(Zarn::ZVar::fromString(error.c_str()));
        result.record.addMember("errors", errors);
        Zarn::ZVar warnings(Zarn::ZVar::Array);
        for (const std::string& warning : result.warnings)
            warnings.addItem(Zarn::ZVar::fromString(warning.c_str()));
        result.record.addMember("warnings", warnings);
        text = jsonLine(result.record) + "\n";
    }
    else if (!mode.quiet)
        for (const std::string& line : result.lines)
            text += line + "\n";
    // With quiet the text is empty, but the call still flushes and reports a failure.
    return writeOutput(text);
}

int finishOutput(int exitCode)
{
    errno = 0;
    if (!outputFailed && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        noteOutputFailure(errno != 0 ? errno : EIO);
    return outputFailed && exitCode == kExitOk ? kExitFailed : exitCode;
}
