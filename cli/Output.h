#pragma once

// What the commands write: results on standard output (plain lines or JSON), messages on
// standard error, and what happens when standard output fails.

#include "settings/ZVar.h"

#include <string>
#include <vector>

// What one file produced.
struct FileResult
{
    // What the path of the result named: the summary counts files apart from the rest.
    enum class Subject
    {
        file,
        nothing, // a path that names nothing
        folder,  // a folder that yields no file
    };
    Subject subject = Subject::file;
    bool ok = true;
    std::vector<std::string> lines;  // the plain output, for standard output; names in it shown()
    std::vector<std::string> errors; // complete messages, for standard error
    std::vector<std::string> warnings; // notes on work that was done (standard error too)
    Zarn::ZVar record { Zarn::ZVar::Object }; // the JSON output; "errors", "warnings" added when writing
};

struct OutputMode
{
    bool json = false;  // one JSON object per line instead of the plain lines
    bool quiet = false; // no plain lines (errors and JSON still come)
};

// Standard output gets the JSON record (see jsonLine) or the plain lines; standard error the
// errors and warnings, each as "zarnsign: <message>". False when standard output has failed (a write or
// flush error, now or before): nothing more goes there, and standard error has had one
// message about it for the whole run.
bool writeResult(FileResult& result, const OutputMode& mode);
// Writes text to standard output and flushes it; false when standard output has failed (see
// writeResult).
bool writeText(const std::string& text);
// One line "zarnsign: <message>" on standard error, control bytes written out (shown()).
void writeError(const std::string& message);
// text with every control byte written out ("\n", "\x1b", ...), as the window's log shows
// names: a name from a file or folder listing can never make two lines or move the cursor.
std::string shown(const std::string& text);
// Flushes standard output at the end of a command: exitCode, or kExitFailed in place of
// kExitOk when standard output failed (after the one message about it).
int finishOutput(int exitCode);
