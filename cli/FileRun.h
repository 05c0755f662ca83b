#pragma once

// Working off a list of files on several threads while the output keeps the order of the list.

#include "cli/Output.h"

#include <functional>

// Runs work(i, result) for i in [0, count) on up to jobs threads at a time, and on diskWaiters
// threads more while some wait on the disk (ProcessorGate, DiskWait); each result is written as
// soon as it and all before it are done, so the output is that of one thread. The threads run at
// most a few files ahead of the output. When standard output fails, or an interrupt or a request to
// end comes (platform::catchInterruptions, caught from here on), no further file is begun and the
// files in progress are finished and written. While it runs, standard error shows "<done>/<count>
// files, <rate> files/s" when it is a terminal and the output is neither quiet nor JSON: redrawn
// a few times a second and standing between redraws, taken away only for a line that reaches
// the terminal and drawn again after it. At the end, when standard error is a terminal and the
// output is not quiet, and after an interruption wherever it goes, it gets "<files> files: <ok>
// <doneVerb>, <failed> failed, <seconds> s" (digits grouped with ','), where paths that named
// nothing and folders that yielded no file are not files but follow the failed ones: "; <n> paths
// not found", "; <n> folders without files"; then "; interrupted, <n> files not begun" or
// "; output closed, <n> files not begun" when the run stopped early. True when every result was
// ok and written.
bool runFiles(int count, int jobs, const OutputMode& mode, const char* doneVerb,
              const std::function<void(int, FileResult&)>& work, int diskWaiters = 0);
