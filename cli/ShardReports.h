#pragma once

// The JSON reports of a sharded run read back and checked as one run: every shard there once,
// all of one run, each finished (its summary record came) and no file failed.

#include "cli/Shard.h"
#include "settings/ZVar.h"

#include <cstdint>
#include <string>
#include <vector>

// One run's records in a report: the file records before its summary record, or those the
// report ends with when the run died before writing one.
struct ReportPart
{
    std::string report;                  // the report's name as given
    std::vector<std::string> lines;      // the file records as read (line ends removed)
    std::vector<Zarn::ZVar> records;     // the same, parsed
    Zarn::ZVar summary;                  // Unset when the report ended without one
};

// Reads the report name ('-': standard input) and appends its parts; an empty report adds none.
// False, with error set, when it cannot be read or a line that is not blank is not a JSON object
// (standard JSON).
bool readShardReport(const std::string& name, std::vector<ReportPart>& parts, std::string& error);

// What the parts make together for count shards.
struct ShardCheck
{
    std::string runId;                    // the run taken: the given id, else the reports' one
    std::string command;                  // of the run's summary records ("sign", ...)
    bool dryRun = false;
    std::vector<const ReportPart*> taken; // one finished part for each shard there, in shard order
    int files = 0;
    int succeeded = 0;
    int failed = 0;
    std::vector<uint64_t> missing;        // shards without a finished part of the run
    std::vector<uint64_t> doubled;        // shards with more than one
    std::vector<std::string> stale;       // reports (parts) of another run
    std::vector<std::string> problems;    // one complete message for each thing that is wrong
};

// Checks the parts as the shards 0..count-1 of the run runId (empty: the one run id that all
// the reports share, absent counting as one). problems is empty when they make a complete run
// in which every file succeeded.
ShardCheck checkShards(const std::vector<ReportPart>& parts, uint64_t count, const std::string& runId);
