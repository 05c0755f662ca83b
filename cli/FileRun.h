#pragma once

// Working off a list of files on several threads while the output keeps the order of the list.

#include "settings/ZVar.h"

#include <functional>
#include <string>
#include <vector>

// What one file produced.
struct FileResult
{
    bool ok = true;
    std::vector<std::string> lines;  // the plain output, for standard output
    std::vector<std::string> errors; // complete messages, for standard error
    Zarn::ZVar record { Zarn::ZVar::Object }; // the JSON output; "errors" is added when writing
};

struct OutputMode
{
    bool json = false;  // one JSON object per line instead of the plain lines
    bool quiet = false; // no plain lines (errors and JSON still come)
};

// Standard output gets the JSON record or the plain lines; standard error the errors, each as
// "zarnsign: <message>".
void writeResult(FileResult& result, const OutputMode& mode);
// One line "zarnsign: <message>" on standard error.
void writeError(const std::string& message);

// Runs work(i, result) for i in [0, count) on up to jobs threads; each result is written as soon
// as it and all before it are done, so the output is that of one thread. While it runs, standard
// error shows "<done>/<count> files, <rate> files/s" when it is a terminal and the output is
// neither quiet nor JSON. True when every result was ok.
bool runFiles(int count, int jobs, const OutputMode& mode, const std::function<void(int, FileResult&)>& work);
