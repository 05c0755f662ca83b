#include "cli/Output.h"

#include "base/TextEscape.h"
#include "cli/JsonLine.h"

#include <cstdio>

std::string shown(const std::string& text)
{
    return Zarn::escapeControlBytes(text.c_str()).text();
}

void writeError(const std::string& message)
{
    std::fprintf(stderr, "zarnsign: %s\n", shown(message).c_str());
}

void writeResult(FileResult& result, const OutputMode& mode)
{
    for (const std::string& error : result.errors)
        writeError(error);
    if (mode.json)
    {
        Zarn::ZVar errors(Zarn::ZVar::Array);
        for (const std::string& error : result.errors)
            errors.addItem(Zarn::ZVar::fromString(error.c_str()));
        result.record.addMember("errors", errors);
        std::fprintf(stdout, "%s\n", jsonLine(result.record).c_str());
    }
    else if (!mode.quiet)
        for (const std::string& line : result.lines)
            std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}
