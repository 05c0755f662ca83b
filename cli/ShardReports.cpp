/*
 * Reads line-by-line JSON reports into parts, one for each run found, and then judges whether the
 * parts form one complete sharded run. readShardReport cuts a report at its summary records;
 * checkShards settles the run id, sorts the usable parts by shard index and adds up their file
 * records. Findings gather as messages in the result, so one pass can report several problems. The
 * result points into the caller's parts, which must therefore outlive it and not be moved or
 * resized meanwhile.
 */
#include "cli/ShardReports.h"

#include "base/platform/Platform.h"
#include "cli/RunSummary.h"
#include "settings/JsonReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

using Zarn::ZVar;

namespace
{

// Gives the empty text for a missing member, one that is not a string, or a value that is no
// object, so callers treat all of these like an absent text.
std::string textOf(const ZVar& object, const char* name)
{
    const int at = object.isObject() ? object.indexOfMember(name) : -1;
    if (at < 0 || object[at].getKind() != ZVar::String)
        return std::string();
    return std::string(object[at].getText().text(), size_t(object[at].getText().length()));
}

bool hasMember(const ZVar& object, const char* name)
{
    return object.isObject() && object.indexOfMember(name) >= 0;
}

// Returns -1 when the member is missing or not an integer, which keeps a real count of 0 distinct.
// The object check is left to the caller.
int countOf(const ZVar& object, const char* name)
{
    const int at = object.indexOfMember(name);
    return at >= 0 && object[at].getKind() == ZVar::Int ? object[at].getInt() : -1;
}

bool isTrue(const ZVar& object, const char* name)
{
    const int at = object.indexOfMember(name);
    return at >= 0 && object[at].getKind() == ZVar::Bool && object[at].getBool();
}

bool readAll(const std::string& name, std::string& text, std::string& error)
{
    const bool fromInput = name == "-";
    // Cleared first so that an error left by earlier work is not reported as the reason for this
    // one.
    errno = 0;
    FILE* file = fromInput ? stdin : Zarn::platform::openFile(name.c_str(), "rb");
    if (file == nullptr)
    {
        error = "cannot read report " + name + ": " + std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno. Standard input is left open because this
    // function did not open it.
    const int readError = errno;
    if (!fromInput)
        std::fclose(file);
    if (failed)
        error = "cannot read report " + (fromInput ? std::string("from standard input") : name) + ": "
              + std::strerror(readError != 0 ? readError : EIO);
    return !failed;
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The run a part belongs to: its summary's, else its records'; empty when it has none.
std::string runIdOf(const ReportPart& part)
{
    // A part without a summary must hold at least one record, or front() has nothing to return;
    // readShardReport adds such a part only when it has records.
    return part.summary.isObject() ? textOf(part.summary, "runId") : textOf(part.records.front(), "runId");
}

// "K/N" of a part (unsharded: 0/1); false for a shard text that does not read.
bool shardOf(const ReportPart& part, Shard& shard)
{
    const std::string text = textOf(part.summary.isObject() ? part.summary : part.records.front(), "shard");
    std::string ignored;
    // Reset first, so a part that names no shard counts as 0/1 and matches a check for a single
    // shard.
    shard = Shard();
    return text.empty() || parseShard(text, shard, ignored);
}

std::string runName(const std::string& runId)
{
    return runId.empty() ? "without a run id" : "'" + runId + "'";
}

std::string shardName(uint64_t index, uint64_t count)
{
    return "shard " + shardText(Shard { index, count });
}

// The run id of the parts when they share one; else a problem naming theirs.
bool commonRunId(const std::vector<ReportPart>& parts, std::string& runId, std::string& problem)
{
    // Parts without an id are counted under the empty text, so they clash with named ones. Two
    // parts of run 'a' and one without an id give "without a run id: 1, 'a': 2", in the map's
    // sorted order.
    std::map<std::string, int> ids;
    for (const ReportPart& part : parts)
        ++ids[runIdOf(part)];
    if (ids.size() <= 1)
    {
        runId = ids.empty() ? std::string() : ids.begin()->first;
        return true;
    }
    problem = "the reports are of more than one run (";
    for (auto id = ids.begin(); id != ids.end(); ++id)
        problem += (id == ids.begin() ? "" : ", ") + runName(id->first) + ": " + std::to_string(id->second);
    problem += "): name the run with --run-id";
    return false;
}

// Why a finished part's records do not add up to its summary; empty when they do.
std::string summaryMismatch(const ReportPart& part)
{
    const int files = countOf(part.summary, "files");
    const int succeeded = countOf(part.summary, "succeeded");
    const int failed = countOf(part.summary, "failed");
    if (files < 0 || succeeded < 0 || failed < 0)
        return "its summary record has no counts";
    // Catches lost lines as well as a run that stopped counting early: a summary with files 3,
    // succeeded 2, failed 1 over only 2 records is a mismatch, although its own figures add up.
    if (size_t(files) != part.records.size() || succeeded + failed != files)
        return "it has " + std::to_string(part.records.size()) + " file records, its summary counts "
             + std::to_string(files) + " files, " + std::to_string(succeeded + failed) + " done";
    return std::string();
}

// The message for a file record that did not succeed.
std::string failure(const ReportPart& part, const ZVar& record)
{
    // Prefers the first entry of "errors" as the message. Without one it builds the message from
    // file and reason, and names the report when the record has no file member.
    const int errors = record.indexOfMember("errors");
    if (errors >= 0 && record[errors].isArray() && record[errors].count() > 0
        && record[errors][0].getKind() == ZVar::String)
        return "failed: " + std::string(record[errors][0].getText().text());
    const std::string file = hasMember(record, "file") ? textOf(record, "file") : part.report;
    const std::string reason = textOf(record, "reason");
    return "failed: " + file + (reason.empty() ? "" : ": " + reason);
}

} // namespace

// Parts finished before a bad line have already been added to parts when this returns false.
bool readShardReport(const std::string& name, std::vector<ReportPart>& parts, std::string& error)
{
    std::string text;
    if (!readAll(name, text, error))
        return false;
    ReportPart part;
    part.report = name;
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size();)
    {
        // With no newline left, find gives npos and the minimum makes it the text's end, so a last
        // line without a line end is still read. start then lies past the end and stops the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isBlank(line))
            continue;
        ZVar record;
        // The parser gets a C string, which ends at the first NUL; without this test the front of
        // a damaged line could pass as a whole record.
        const bool read = line.find('\0') == std::string::npos
                       && !Zarn::parseJson(line.c_str(), record, Zarn::JsonSyntax::strict).failed;
        if (!read || !record.isObject())
        {
            error = "report " + name + ", line " + std::to_string(lineNumber) + ": not a JSON object";
            return false;
        }
        if (hasMember(record, kSummaryMember))
        {
            // A summary closes the part even when no records came before it, as for a shard that
            // had no files. The fresh part must get the report name again, since several runs may
            // follow each other in one report.
            part.summary = record;
            parts.push_back(std::move(part));
            part = ReportPart();
            part.report = name;
            continue;
        }
        // Both lists grow together, so lines[i] is the source text of records[i].
        part.lines.push_back(line);
        part.records.push_back(record);
    }
    // Records after the last summary become a part with no summary, which checkShards reports as
    // incomplete.
    if (!part.records.empty())
        parts.push_back(std::move(part));
    return true;
}

ShardCheck checkShards(const std::vector<ReportPart>& parts, uint64_t count, const std::string& runId)
{
    ShardCheck check;
    check.runId = runId;
    std::string problem;
    // A given id skips this test, and parts of other runs are then listed as stale one by one.
    // Without one, mixed ids end the check here, before any shard is called missing.
    if (runId.empty() && !commonRunId(parts, check.runId, problem))
    {
        check.problems.push_back(problem);
        return check;
    }
    // Indexing by shard number stays in range because parseShard ensures index < count and a part
    // gets in only when its own count equals this one.
    std::vector<std::vector<const ReportPart*>> byShard(count);
    for (const ReportPart& part : parts)
    {
        Shard shard;
        const bool finished = part.summary.isObject();
        // The order of the tests decides the message: a part of another run is called stale even
        // if its shard count differs too, and the counts are compared only once a summary is known
        // to exist. A part that fails any test is kept out of byShard, so its shard is also listed
        // as missing unless another part fills it.
        if (!shardOf(part, shard))
            check.problems.push_back(part.report + ": a record's shard is not K/N");
        else if (runIdOf(part) != check.runId)
        {
            check.stale.push_back(part.report);
            check.problems.push_back(part.report + ": stale: " + shardName(shard.index, shard.count) + " of the run "
                                     + runName(runIdOf(part)) + ", not of the run " + runName(check.runId));
        }
        else if (shard.count != count)
            check.problems.push_back(part.report + ": " + shardName(shard.index, shard.count) + " is not one of "
                                     + std::to_string(count) + " shards");
        else if (!finished)
            check.problems.push_back(part.report + ": incomplete: " + shardName(shard.index, count)
                                     + " has no summary record (the run did not finish)");
        else if (!summaryMismatch(part).empty())
            check.problems.push_back(part.report + ": incomplete: " + shardName(shard.index, count) + ": "
                                     + summaryMismatch(part));
        else
            byShard[shard.index].push_back(&part);
    }
    // Walking by index puts taken in shard order whatever the order of the reports. With count 4
    // and good parts for 0, 1, 1 and 3, shard 2 is missing, shard 1 is doubled and three parts are
    // taken.
    for (uint64_t index = 0; index < count; ++index)
    {
        const std::vector<const ReportPart*>& found = byShard[index];
        if (found.empty())
        {
            check.missing.push_back(index);
            check.problems.push_back(shardName(index, count) + " is missing");
            continue;
        }
        if (found.size() > 1)
        {
            check.doubled.push_back(index);
            std::string reports;
            for (const ReportPart* part : found)
                reports += (reports.empty() ? "" : ", ") + part->report;
            check.problems.push_back(shardName(index, count) + " is there more than once: " + reports);
        }
        // Of doubled parts the first one read is used, so its files are not counted twice.
        const ReportPart& part = *found.front();
        const std::string command = textOf(part.summary, "command");
        const bool dryRun = isTrue(part.summary, "dryRun");
        // The first part taken sets the command and dry-run state for the rest. A later part that
        // differs is reported and skipped, and its files stay out of the totals.
        if (check.taken.empty())
        {
            check.command = command;
            check.dryRun = dryRun;
        }
        else if (command != check.command || dryRun != check.dryRun)
        {
            check.problems.push_back(part.report + ": a " + command + (dryRun ? " --dry-run" : "") + " run among "
                                     + check.command + (check.dryRun ? " --dry-run" : "") + " runs");
            continue;
        }
        check.taken.push_back(&part);
        check.files += int(part.records.size());
        for (const ZVar& record : part.records)
        {
            // A record whose "ok" is missing or not a boolean counts as failed. The totals come
            // from the records themselves, not from the summary's figures.
            const bool ok = isTrue(record, "ok");
            ++(ok ? check.succeeded : check.failed);
            if (!ok)
                check.problems.push_back(failure(part, record));
        }
    }
    return check;
}
