// merge: the reports of a sharded run gathered into one, and checked to be the whole run.

#include "cli/CommandSupport.h"
#include "cli/JsonLine.h"
#include "cli/RunSummary.h"
#include "cli/ShardReports.h"

#include <cstdlib>

using Zarn::ZVar;

namespace
{

// More shards than this are a typing error, not a job: each one is listed when missing.
constexpr unsigned long kMostShards = 100000;

// Only digits are let through, because strtoul would also take signs and leading spaces. Six
// characters at most keep the value below 1000000, so it cannot overflow: "000012" gives 12,
// "0000012" is refused for its length, and "0" and "100001" fail the range test. In those last two
// cases count has been set although the result is false.
bool parseShardCount(const std::string& text, uint64_t& count)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    count = value;
    return value >= 1 && value <= kMostShards;
}

// Each number is narrowed to int, so it has to fit one. No numbers give an empty array, not a
// missing member.
ZVar numberList(const std::vector<uint64_t>& numbers)
{
    ZVar list(ZVar::Array);
    for (const uint64_t number : numbers)
        list.addItem(ZVar::fromInt(int(number)));
    return list;
}

ZVar textList(const std::vector<std::string>& texts)
{
    ZVar list(ZVar::Array);
    for (const std::string& text : texts)
        list.addItem(jsonText(text));
    return list;
}

// The shards' own lines are passed on as they were read, and the summary of the merge follows as
// the last line. Writing stops at the first failure, so a broken output ends without a summary.
bool writeJsonReport(const ShardCheck& check, uint64_t count)
{
    for (const ReportPart* part : check.taken)
        for (const std::string& line : part->lines)
            if (!writeText(line + "\n"))
                return false;
    ZVar record(ZVar::Object);
    record.addMember(kSummaryMember, ZVar::fromBool(true));
    record.addMember("command", jsonText("merge"));
    record.addMember("merged", jsonText(check.command));
    if (check.dryRun)
        record.addMember("dryRun", ZVar::fromBool(true));
    // Rests on the same list as the exit code of runMerge, so the two agree.
    record.addMember("ok", ZVar::fromBool(check.problems.empty()));
    record.addMember("files", ZVar::fromInt(check.files));
    record.addMember("succeeded", ZVar::fromInt(check.succeeded));
    record.addMember("failed", ZVar::fromInt(check.failed));
    record.addMember("shards", ZVar::fromInt(int(count)));
    if (!check.runId.empty())
        record.addMember("runId", jsonText(check.runId));
    record.addMember("missing", numberList(check.missing));
    record.addMember("doubled", numberList(check.doubled));
    record.addMember("stale", textList(check.stale));
    record.addMember("errors", textList(check.problems));
    return writeText(jsonLine(record) + "\n");
}

// Only sign has its own wording for a dry run. A command not listed here gets "ok", which still
// reads well after a count.
const char* doneVerb(const ShardCheck& check)
{
    if (check.command == "sign")
        return check.dryRun ? "can be signed" : "signed";
    if (check.command == "verify")
        return "verified";
    if (check.command == "inspect")
        return "inspected";
    return "ok";
}

// For 3 shards, run ID n7, 10 files and one failure with a problem found, the line is: 3 shards of
// run 'n7', 10 files: 9 signed, 1 failed; not complete.
bool writePlainReport(const ShardCheck& check, uint64_t count)
{
    const std::string run = check.runId.empty() ? "" : " of run '" + shown(check.runId) + "'";
    return writeText(std::to_string(count) + (count == 1 ? " shard" : " shards") + run + ", "
                     + std::to_string(check.files) + (check.files == 1 ? " file: " : " files: ")
                     + std::to_string(check.succeeded) + " " + doneVerb(check) + ", " + std::to_string(check.failed)
                     + " failed" + (check.problems.empty() ? "" : "; not complete") + "\n");
}

} // namespace

// Reads all reports before checking any, since a missing or doubled shard shows only across the
// whole set. One unreadable report ends the command with kExitUsage and nothing on standard
// output.
int runMerge(const Words& words)
{
    Arguments arguments;
    OutputMode mode;
    const std::vector<OptionSpec> specs = { { "--shards", nullptr, OptionValue::once },
                                            { "--run-id", nullptr, OptionValue::once } };
    const int parsed = parseCommand("merge", words, specs, arguments, mode);
    if (parsed >= 0)
        return parsed;
    uint64_t count = 0;
    if (!arguments.has("--shards"))
        return usageError("merge", "--shards N is needed: the number of shards of the run");
    if (!parseShardCount(arguments.value("--shards"), count))
        return usageError("merge", "--shards needs a number from 1 to " + std::to_string(kMostShards) + ": "
                                       + arguments.value("--shards"));
    if (arguments.has("--run-id") && arguments.value("--run-id").empty())
        return usageError("merge", "--run-id needs a non-empty ID");
    if (arguments.operands.empty())
        return usageError("merge", "no reports given");

    std::vector<ReportPart> parts;
    std::vector<std::string> empty; // a shard that wrote nothing at all: one of the missing
    for (const std::string& report : arguments.operands)
    {
        std::string error;
        // readShardReport appends to parts, so an unchanged size after a successful read means the
        // report held nothing. That is noted as a problem and the reading goes on.
        const size_t before = parts.size();
        if (!readShardReport(report, parts, error))
        {
            writeError(error);
            return kExitUsage;
        }
        if (parts.size() == before)
            empty.push_back(report + ": empty report");
    }
    // The check lists its reports as ReportPart pointers, so keep parts alive and unchanged until
    // the output is written.
    ShardCheck check = checkShards(parts, count, arguments.value("--run-id"));
    // Has to happen before the output and the exit code, which both depend on whether problems is
    // empty.
    check.problems.insert(check.problems.begin(), empty.begin(), empty.end());
    for (const std::string& problem : check.problems)
        writeError(problem);
    if (mode.json)
        writeJsonReport(check, count);
    else if (!mode.quiet)
        writePlainReport(check, count);
    // The results of the two writers are not needed here: after a failed write, finishOutput in
    // main turns kExitOk into kExitFailed.
    return check.problems.empty() ? kExitOk : kExitFailed;
}
