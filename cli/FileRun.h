#pragma once

// Working off a list of files on several threads while the output keeps the order of the list.

#include "cli/Output.h"

#include <functional>

// Runs work(i, result) for i in [0, count) on up to jobs threads; each result is written as soon
// as it and all before it are done, so the output is that of one thread. The threads run at most
// a few files ahead of the output. When standard output fails, no further file is begun and the
// files in progress are finished. While it runs, standard error shows "<done>/<count> files,
// <rate> files/s" when it is a terminal and the output is neither quiet nor JSON, cleared before
// every line of output. At the end, when standard error is a terminal and the output is not
// quiet, it gets "<files> files: <ok> <doneVerb>, <failed> failed, <seconds> s" (digits grouped
// with ','), where paths that named nothing and folders that yielded no file are not files but
// follow the failed ones: "; <n> paths not found", "; <n> folders without files". True when
// every result was ok and written.
bool runFiles(int count, int jobs, const OutputMode& mode, const char* doneVerb,
              const std::function<void(int, FileResult&)>& work);
