// The summary record that ends every --json run, and zarnsign merge gathering the reports of a
// sharded run: real shard runs of verify, their reports put together whole, short, doubled, of
// another run, with a failure, empty, cut short or unreadable.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace Zarn::test
{
namespace
{

// Two groups of checks run the real program and read back what it writes. The first compares the
// closing JSON record of verify, inspect and sign with the files worked on, once plain and once
// with a shard and a run id. The second feeds saved shard reports to merge and expects exit code 0
// for a whole run, 1 for a run that is incomplete or has failures, and 2 for input that is no
// report. The fixture signs the projects before a test starts, and the tests then change files in
// its folder, so the order in which reports are taken decides what they contain.
constexpr int kProjects = 6;
// Several expected messages spell these counts out ("shard 1/3 is missing", "3 shards of run 'r1',
// 6 files"), so changing either constant means changing those texts too.
constexpr int kShards = 3;

// The index counts from 0, so the shards of three are 0/3, 1/3 and 2/3.
std::string shardOf(int index)
{
    return std::to_string(index) + "/" + std::to_string(kShards);
}

// A number member as its digits (the strict reader gives numbers as Double); empty when absent.
std::string number(const ZVar& object, const char* name)
{
    // A missing member gives an empty string rather than "0", so a count that was left out cannot
    // pass for a count of zero.
    const int at = object.indexOfMember(name);
    return at < 0 ? std::string() : std::to_string(static_cast<long long>(object[at].getDouble()));
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A folder of signed projects and the verify reports of its shards for a few runs.
class MergeFixture
{
public:
    // Writes p0.zovp to p5.zovp and signs them in one run, so a verify of the untouched folder
    // succeeds. The exit code is checked with EXPECT because the ASSERT macros return from the
    // function, which a constructor does not allow.
    MergeFixture()
    {
        key = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
        folder = home.files().file("projects");
        platform::createFolder(folder);
        for (int i = 0; i < kProjects; ++i)
            writeFile(folder.withTrailingBackslash() + ("p" + std::to_string(i) + ".zovp").c_str(), projectText(i));
        const CliRun signedRun
            = runCli({ "sign", "--quiet", "--key", key.text(), "--signer", "Pat Doe", folder.text() });
        EXPECT_EQ(signedRun.exitCode, 0) << signedRun.err;
    }

    // Standard output of verify --json for one shard of the run runId.
    std::string report(int index, const std::string& runId) const
    {
        // Exit code 1 is let through, since the run taken after p3.zovp is changed has a failing
        // file; only the usage error 2 would leave no report to merge.
        const CliRun run = runCli(
            { "verify", "--json", "--key", key.text(), "--shard", shardOf(index), "--run-id", runId, folder.text() });
        EXPECT_NE(run.exitCode, 2) << run.err;
        return run.out;
    }

    // The text written as a report file named name; its path.
    std::string put(const std::string& name, const std::string& text) const
    {
        // The returned path is both the operand given to merge and the text its error messages are
        // searched for.
        const ZString path = home.files().file(name.c_str());
        EXPECT_TRUE(writeFile(path, text));
        return path.text();
    }

    CliHome home;
    ZString key;
    ZString folder;
};

TEST(CliSummary, EveryJsonRunEndsWithOneSummaryRecord)
{
    MergeFixture fixture;
    // This file is added after the fixture has signed its folder, so it is the one unsigned file
    // among seven.
    const ZString broken = fixture.folder.withTrailingBackslash() + "broken.zovp";
    writeFile(broken, "[Project]\nName=unsigned\n");
    const std::string key = fixture.key.text();
    const std::string folder = fixture.folder.text();
    // The order of the cases matters: verify must see broken.zovp unsigned, and the last case
    // signs it for good. The dry run before that may not change it. Seven files with one failure
    // give verify 6 succeeded and 1 failed, while inspect counts the unsigned file as a success.
    const struct
    {
        std::vector<std::string> words;
        const char* command;
        bool dryRun;
        int failed;
    } cases[] = {
        { { "verify", "--key", key }, "verify", false, 1 }, // broken.zovp is not signed (yet)
        { { "inspect", "--key", key }, "inspect", false, 0 },
        { { "sign", "-n", "--key", key, "--signer", "Pat Doe" }, "sign", true, 0 },
        { { "sign", "--key", key, "--signer", "Pat Doe" }, "sign", false, 0 },
    };
    // The second pass of each case adds shard 0/1, which is the whole folder, so the expected
    // counts are the same in both passes.
    for (const auto& c : cases)
        for (const bool named : { false, true })
        {
            SCOPED_TRACE(c.words.front() + (c.dryRun ? " -n" : "") + (named ? " sharded, with a run id" : ""));
            std::vector<std::string> words = c.words;
            words.push_back("--json");
            if (named)
                words.insert(words.end(), { "--shard", "0/1", "--run-id", "build 41" });
            words.push_back(folder);
            const CliRun run = runCli(words);
            EXPECT_EQ(run.exitCode, c.failed > 0 ? 1 : 0) << run.err;
            const std::vector<ZVar> lines = run.jsonLines();
            // Seven file records and one summary make eight lines. A wrong count ends the test
            // here, before the last line is taken as the summary.
            ASSERT_EQ(lines.size(), size_t(kProjects + 2)) << run.out;
            for (size_t i = 0; i + 1 < lines.size(); ++i)
            {
                EXPECT_FALSE(hasMember(lines[i], "summary")) << run.outLines()[i];
                EXPECT_EQ(member(lines[i], "runId"), named ? "build 41" : "") << run.outLines()[i];
                // An absent member also reads as "", so presence is checked separately: without
                // --run-id the member must be left out, not written empty.
                EXPECT_EQ(hasMember(lines[i], "runId"), named);
            }
            const ZVar& summary = lines.back();
            ASSERT_EQ(summary.getKind(), ZVar::Object) << run.out;
            EXPECT_EQ(summary.memberName(0), "summary");
            EXPECT_EQ(member(summary, "summary"), "1");
            EXPECT_EQ(member(summary, "command"), c.command);
            // A false value reads as "0", as with "ok" below, so expecting "" means that dryRun is
            // left out of a real run.
            EXPECT_EQ(member(summary, "dryRun"), c.dryRun ? "1" : "");
            EXPECT_EQ(member(summary, "ok"), c.failed == 0 ? "1" : "0");
            EXPECT_EQ(number(summary, "files"), std::to_string(kProjects + 1));
            EXPECT_EQ(number(summary, "succeeded"), std::to_string(kProjects + 1 - c.failed));
            EXPECT_EQ(number(summary, "failed"), std::to_string(c.failed));
            EXPECT_EQ(member(summary, "shard"), named ? "0/1" : "");
            EXPECT_EQ(hasMember(summary, "shard"), named);
            EXPECT_EQ(member(summary, "runId"), named ? "build 41" : "");
            EXPECT_EQ(hasMember(summary, "runId"), named);
        }
    // Plain output has no summary record.
    const CliRun plain = runCli({ "verify", "--key", key, folder });
    EXPECT_FALSE(contains(plain.out, "summary")) << plain.out;
}

TEST(CliMerge, TellsACompleteRunFromOneWithShardsMissingDoubledStaleFailedOrCutShort)
{
    MergeFixture fixture;
    // Element i holds the path of shard i's report. These reports, the stale one and the cut one
    // must be taken before p3.zovp is changed, or they would hold a failure as well.
    std::vector<std::string> run1;
    for (int index = 0; index < kShards; ++index)
        run1.push_back(fixture.put("r1-" + std::to_string(index) + ".json", fixture.report(index, "r1")));
    const std::string stale2 = fixture.put("r0-2.json", fixture.report(2, "r0"));
    const std::string empty = fixture.put("empty.json", "");
    // A shard that died: its report has records but no summary record.
    std::string cut = fixture.report(2, "r1");
    // Drops the last line, the summary. The search starts before the final line end, so it finds
    // the one that closes the line before: in "a\nb\n" it finds position 1 and erases from 2,
    // leaving "a\n". With a single line nothing is found, npos + 1 wraps to 0 and the whole text
    // goes.
    cut.erase(cut.rfind('\n', cut.size() - 2) + 1);
    ASSERT_FALSE(contains(cut, "summary"));
    // Left empty, the file would be the "empty report" case instead. The record needs its shard
    // and runId members because the expected message names shard 2/3 of this run.
    if (cut.empty()) // shard 2 had no file: a record as a dying run leaves it
        cut = "{\"file\":\"x\",\"ok\":true,\"shard\":\"2/3\",\"runId\":\"r1\"}\n";
    const std::string died2 = fixture.put("died-2.json", cut);
    // The same run with one project changed after signing: it fails verifying.
    writeFile(fixture.folder.withTrailingBackslash() + "p3.zovp", projectText(3) + "[Extra]\nx=1\n");
    // Only the shard that p3.zovp falls to has a failure; the three reports are otherwise a
    // complete run, so merge must fail for the file alone.
    std::vector<std::string> failedRun;
    for (int index = 0; index < kShards; ++index)
        failedRun.push_back(fixture.put("f-" + std::to_string(index) + ".json", fixture.report(index, "f")));

    // The last case takes its extra report from a verify without --shard, which merge is expected
    // to call shard 0/1. It is made after p3.zovp was changed, but only the message about its
    // shard is checked.
    const struct
    {
        const char* name;
        std::vector<std::string> words; // after "merge --shards 3"
        int exitCode;
        std::vector<std::string> messages; // each on standard error
    } cases[] = {
        { "all shards", { run1[2], run1[0], run1[1] }, 0, {} },
        { "all shards, the run named", { "--run-id", "r1", run1[0], run1[1], run1[2] }, 0, {} },
        { "a missing shard", { run1[0], run1[2] }, 1, { "shard 1/3 is missing" } },
        { "a doubled shard", { run1[0], run1[1], run1[1], run1[2] }, 1,
          { "shard 1/3 is there more than once: " + run1[1] + ", " + run1[1] } },
        { "a stale shard", { "--run-id", "r1", run1[0], run1[1], stale2 }, 1,
          { stale2 + ": stale: shard 2/3 of the run 'r0', not of the run 'r1'", "shard 2/3 is missing" } },
        { "reports of two runs, none named", { run1[0], run1[1], stale2 }, 1,
          { "the reports are of more than one run ('r0': 1, 'r1': 2): name the run with --run-id" } },
        { "a failed file", failedRun, 1, { "failed: ", "p3.zovp" } },
        { "an empty report", { run1[0], run1[1], empty }, 1, { empty + ": empty report", "shard 2/3 is missing" } },
        { "a shard that died", { run1[0], run1[1], died2 }, 1,
          { died2 + ": incomplete: shard 2/3 has no summary record (the run did not finish)",
            "shard 2/3 is missing" } },
        { "the wrong number of shards", { "--run-id", "r1", run1[0], run1[1], run1[2], fixture.put("one.json",
            runCli({ "verify", "--json", "--key", fixture.key.text(), "--run-id", "r1", fixture.folder.text() }).out) },
          1, { "one.json: shard 0/1 is not one of 3 shards" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = { "merge", "--shards", std::to_string(kShards) };
        words.insert(words.end(), c.words.begin(), c.words.end());
        const CliRun plain = runCli(words);
        EXPECT_EQ(plain.exitCode, c.exitCode) << plain.err;
        for (const std::string& message : c.messages)
            EXPECT_TRUE(contains(plain.err, message)) << message << "\n" << plain.err;
        // Works in both directions: a case without messages must leave standard error empty, and a
        // case with messages must not.
        EXPECT_EQ(plain.err.empty(), c.messages.empty()) << plain.err;
        ASSERT_EQ(plain.outLines().size(), 1u) << plain.out;

        words.push_back("--json");
        const CliRun json = runCli(words);
        EXPECT_EQ(json.exitCode, c.exitCode);
        // Adding --json may change standard output only; the complaints stay on standard error
        // word for word.
        EXPECT_EQ(json.err, plain.err);
        const std::vector<ZVar> lines = json.jsonLines();
        ASSERT_FALSE(lines.empty());
        const ZVar& summary = lines.back();
        EXPECT_EQ(member(summary, "command"), "merge");
        EXPECT_EQ(member(summary, "ok"), c.exitCode == 0 ? "1" : "0");
        EXPECT_EQ(number(summary, "shards"), std::to_string(kShards));
        if (c.exitCode != 0)
            continue;
        // The whole run: every project once, from its own shard, in shard order.
        EXPECT_EQ(member(summary, "merged"), "verify");
        EXPECT_EQ(member(summary, "runId"), "r1");
        EXPECT_EQ(number(summary, "files"), std::to_string(kProjects));
        EXPECT_EQ(number(summary, "succeeded"), std::to_string(kProjects));
        EXPECT_EQ(plain.out, "3 shards of run 'r1', 6 files: 6 verified, 0 failed\n");
        // Six file records and one summary from merge: the summaries of the three shards must not
        // be passed on.
        ASSERT_EQ(lines.size(), size_t(kProjects + 1)) << json.out;
        std::set<std::string> files;
        std::string lastShard;
        for (size_t i = 0; i + 1 < lines.size(); ++i)
        {
            EXPECT_TRUE(files.insert(member(lines[i], "file")).second) << json.out;
            EXPECT_EQ(member(lines[i], "ok"), "1");
            // Several files may share a shard, hence "not less". The first case hands the reports
            // over as 2, 0, 1, so merge has to put them in order itself. Comparing as text holds
            // while shard numbers have one digit; "10/12" would sort before "2/12".
            EXPECT_GE(member(lines[i], "shard"), lastShard);
            lastShard = member(lines[i], "shard");
        }
        EXPECT_EQ(files.size(), size_t(kProjects));
    }

    // Standard input is a report too.
    std::string all;
    // The three reports are joined into one stream, each with its own summary in the middle or at
    // the end, and merge must still tell three shards apart.
    for (const std::string& path : run1)
        all += readFile(path.c_str());
    const CliRun piped = runCliWithInput({ "merge", "--shards", "3", "-" }, all);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "3 shards of run 'r1', 6 files: 6 verified, 0 failed\n");
}

TEST(CliMerge, AReportThatCannotBeReadOrIsNotJsonLinesIsAUsageError)
{
    MergeFixture fixture;
    // This report is shard 0 of 3, which does not fit the --shards 1 used below. Exit code 2
    // instead of 1 therefore shows that an unreadable report outweighs a mismatched shard.
    const std::string good = fixture.put("good.json", fixture.report(0, "r1"));
    const std::string goodText = readFile(good.c_str());
    // The NUL case gives its length, 24 bytes, because a string built from the literal alone would
    // end at the NUL and lose the line end after it.
    const struct
    {
        const char* name;
        std::string report; // written as a file; empty: a path that names nothing
        std::string message;
    } cases[] = {
        { "no such file", "", "cannot read report " },
        { "not JSON", "signed everything\n", "line 1: not a JSON object" },
        { "an array", "[1]\n", "line 1: not a JSON object" },
        { "text after the object", "{\"file\":\"x\",\"ok\":true} and more\n", "line 1: not a JSON object" },
        { "a bad line after good ones", goodText + "{\"file\":\"x\",\"ok\":true,}\n",
          "line " + std::to_string(std::count(goodText.begin(), goodText.end(), '\n') + 1) + ": not a JSON object" },
        { "a repeated member", "{\"file\":\"x\",\"ok\":false,\"ok\":true}\n", "line 1: not a JSON object" },
        { "a NUL byte", std::string("{\"file\":\"x\",\"ok\":true}\0\n", 24), "line 1: not a JSON object" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The name none.json is never written, while bad.json is written anew for each case that
        // has a text.
        const std::string path = c.report.empty() ? fixture.home.files().file("none.json").text()
                                                  : fixture.put("bad.json", c.report);
        const CliRun run = runCli({ "merge", "--shards", "1", good, path });
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(contains(run.err, path)) << run.err;
        // The good report comes first on the command line, yet none of its records may be printed
        // once another report is refused.
        EXPECT_EQ(run.out, "");
    }
#ifndef _WIN32
    // A folder reads as an error, not as an empty report.
    const CliRun folder = runCli({ "merge", "--shards", "1", fixture.folder.text() });
    // POSIX systems let a folder be opened for reading and fail only at the read itself, so a
    // check of the open alone would miss this.
    EXPECT_EQ(folder.exitCode, 2) << folder.err;
    EXPECT_TRUE(contains(folder.err, "cannot read report")) << folder.err;
#endif
}

} // namespace
} // namespace Zarn::test
