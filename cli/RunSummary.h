#pragma once

// The record that ends every --json run of sign, verify and inspect: what ran and how its files
// came out, so that a gather step (zarnsign merge) tells a finished shard from one that died.

#include "cli/CommandSupport.h"

#include <functional>
#include <string>

// The member that marks a summary record; file records never have it.
constexpr const char* kSummaryMember = "summary";

// What a run of a file command is, for its summary record.
struct RunKind
{
    std::string command; // "sign", "verify" or "inspect"
    bool dryRun = false;
};

// Works through the selection's files with runFiles (work on each, then its shard and run id
// noted) and, with --json, ends with one summary record:
// {"summary":true,"command":C,["dryRun":true,]"ok":B,"files":N,"succeeded":N,"failed":N,
//  ["shard":"K/N",]["runId":ID]}; ok when every file succeeded. True when every file was ok
// and everything was written.
bool runSelection(const RunKind& kind, const FileSelection& selection, int jobs, const OutputMode& mode,
                  const char* doneVerb, const std::function<void(const JobFile&, FileResult&)>& work);
