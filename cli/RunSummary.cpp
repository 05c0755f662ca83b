/*
 * Runs one piece of work over the selected files through runFiles and counts how each ended. With
 * JSON output a summary record built from those counts follows the file records; the verdict
 * covers both the files and the writing.
 */
#include "cli/RunSummary.h"

#include "cli/JsonLine.h"

#include "base/PathTurns.h"
#include "base/ProcessorGate.h"

#include <atomic>

using Zarn::ZVar;

namespace
{

// Written only when the run's output is JSON, after the last file record.
bool writeRunSummary(const RunKind& kind, const FileSelection& selection, int succeeded, int failed)
{
    const int files = int(selection.files.size());
    ZVar record(ZVar::Object);
    record.addMember(kSummaryMember, ZVar::fromBool(true));
    record.addMember("command", jsonText(kind.command));
    if (kind.dryRun)
        record.addMember("dryRun", ZVar::fromBool(true));
    // Comparing with files catches those that were never worked on: 7 succeeded and 0 failed out
    // of 10 is not ok.
    record.addMember("ok", ZVar::fromBool(failed == 0 && succeeded == files));
    record.addMember("files", ZVar::fromInt(files));
    record.addMember("succeeded", ZVar::fromInt(succeeded));
    record.addMember("failed", ZVar::fromInt(failed));
    if (selection.sharded)
        record.addMember("shard", jsonText(shardText(selection.shard)));
    if (!selection.runId.empty())
        record.addMember("runId", jsonText(selection.runId));
    return writeText(jsonLine(record) + "\n");
}

} // namespace

bool runSelection(const RunKind& kind, const FileSelection& selection, int jobs, const OutputMode& mode,
                  const char* doneVerb, const std::function<void(const JobFile&, FileResult&)>& work)
{
    // Atomic because the work may run on several threads at once.
    std::atomic<int> succeeded { 0 };
    std::atomic<int> failed { 0 };
    const std::vector<JobFile>& files = selection.files;
    // Only a run that writes waits on the disk's flushes and renames, and takes turns on a file
    // named twice.
    const bool writes = kind.command == "sign" && !kind.dryRun;
    Zarn::PathTurns turns;
    const bool allOk = runFiles(
        int(files.size()), jobs, mode, doneVerb,
        [&](int i, FileResult& result) {
            const JobFile& file = files[size_t(i)];
            if (writes)
            {
                // Held to the end of this block, so two entries with the same path are worked on
                // one after the other.
                const Zarn::PathTurns::Turn turn(turns, file.path.c_str());
                work(file, result);
            }
            else
                work(file, result);
            noteShard(selection, result);
            // Counts exactly one of the two, after work has settled result.ok.
            ++(result.ok ? succeeded : failed);
        },
        writes ? Zarn::kDiskWaitThreads : 0);
    if (!mode.json)
        return allOk;
    // The summary stands first in the condition so that it is written even when a file failed.
    return writeRunSummary(kind, selection, succeeded, failed) && allOk;
}
