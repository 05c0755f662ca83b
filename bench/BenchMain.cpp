// Runs the registered benchmarks and closes with a table that sets each of our figures beside
// OpenSSL's for the same work, then the summary lines of BenchRatios.h. Benchmarks are paired by
// name: "<work>/zarn" and "<work>/openssl".

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

struct Figure
{
    double value = 0;
    const char* unit = "";
    // Optional: files (items) per second beside MB/s, and the peak memory counters.
    double filesPerSecond = -1;
    double peakMB = -1;
    double grewMB = -1;
};

double counterOr(const benchmark::BenchmarkReporter::Run& run, const char* name, double fallback)
{
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? fallback : double(found->second);
}

class PairingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // Without the "/iterations:N" and similar suffixes a fixed iteration count adds.
            const std::string name = run.run_name.function_name;
            const auto slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            Figure figure;
            if (run.counters.count("bytes_per_second") != 0)
                figure = {run.counters.at("bytes_per_second") / 1e6, "MB/s"};
            else if (run.counters.count("items_per_second") != 0)
                figure = {run.counters.at("items_per_second"), "ops/s"};
            else
                continue;
            if (run.counters.count("bytes_per_second") != 0)
                figure.filesPerSecond = counterOr(run, "items_per_second", -1);
            figure.peakMB = counterOr(run, "peak_MB", -1);
            figure.grewMB = counterOr(run, "grew_MB", -1);
            auto& row = rows[name.substr(0, slash)];
            row[name.substr(slash + 1)] = figure;
            if (order.empty() || order.back() != name.substr(0, slash))
                order.push_back(name.substr(0, slash));
        }
    }

    // The figure of one side of a work; null when it did not run.
    const Figure* find(const std::string& work, const char* side) const
    {
        const auto row = rows.find(work);
        if (row == rows.end())
            return nullptr;
        const auto figure = row->second.find(side);
        return figure == row->second.end() ? nullptr : &figure->second;
    }

    void printTable() const
    {
        std::printf("\n%-36s %14s %14s %8s\n", "work", "zarn", "openssl", "ratio");
        for (const auto& work : order)
        {
            const auto& row = rows.at(work);
            const auto ours = row.find("zarn");
            const auto theirs = row.find("openssl");
            if (ours == row.end())
                continue;
            if (theirs == row.end())
            {
                std::printf("%-36s %9.1f %-4s %14s %8s\n", work.c_str(), ours->second.value, ours->second.unit, "-",
                            "-");
                continue;
            }
            std::printf("%-36s %9.1f %-4s %9.1f %-4s %7.3fx\n", work.c_str(), ours->second.value, ours->second.unit,
                        theirs->second.value, theirs->second.unit, ours->second.value / theirs->second.value);
        }
        std::printf("ratio = zarn / openssl (above 1: ours is faster)\n");
        printFilesAndMemory();
        std::fflush(stdout);
    }

private:
    // Files per second and peak memory, for the works that report them.
    void printFilesAndMemory() const
    {
        bool header = false;
        for (const auto& work : order)
        {
            const auto& row = rows.at(work);
            const auto ours = row.find("zarn");
            const auto theirs = row.find("openssl");
            if (ours == row.end() || (ours->second.filesPerSecond < 0 && ours->second.peakMB < 0))
                continue;
            if (!header)
            {
                std::printf("\n%-36s %10s %10s %8s   %s\n", "work", "zarn", "openssl", "ratio",
                            "peak memory MB (grown during the work) zarn / openssl");
                header = true;
            }
            const Figure none;
            const Figure& a = ours->second;
            const Figure& b = theirs == row.end() ? none : theirs->second;
            std::printf("%-36s %7.2f/s %7.2f/s %7.3fx   %7.1f (%6.1f) / %7.1f (%6.1f)\n", work.c_str(),
                        a.filesPerSecond, b.filesPerSecond,
                        b.filesPerSecond > 0 ? a.filesPerSecond / b.filesPerSecond : 0.0, a.peakMB, a.grewMB,
                        b.peakMB, b.grewMB);
        }
        if (header)
            std::printf("files/s: projects signed and encrypted per second\n");
    }

    std::map<std::string, std::map<std::string, Figure>> rows;
    std::vector<std::string> order;
};

// A summary line's name and how its value comes from the figures; no value when a work is missing.
struct Summary
{
    std::string name;
    std::function<bool(const PairingReporter&, double&)> compute;
};

std::vector<Summary>& summaries()
{
    static std::vector<Summary> list;
    return list;
}

void printSummaries(const PairingReporter& reporter)
{
    std::printf("\n");
    for (const Summary& summary : summaries())
    {
        double value = 0;
        if (summary.compute(reporter, value))
            std::printf("RATIO %s %.3f\n", summary.name.c_str(), value);
        else
            std::printf("(no RATIO %s: a work it needs did not run)\n", summary.name.c_str());
    }
    std::fflush(stdout);
}

} // namespace

namespace
{

// Registers a summary line whose value is one figure divided by another; no value when either
// work did not run.
void nameQuotient(const std::string& name, const std::string& topWork, const char* topSide,
                  const std::string& bottomWork, const char* bottomSide)
{
    summaries().push_back({name, [=](const PairingReporter& reporter, double& value) {
                               const Figure* top = reporter.find(topWork, topSide);
                               const Figure* bottom = reporter.find(bottomWork, bottomSide);
                               if (top == nullptr || bottom == nullptr || bottom->value <= 0)
                                   return false;
                               value = top->value / bottom->value;
                               return true;
                           }});
}

} // namespace

void nameRatio(const std::string& work, const std::string& name)
{
    nameQuotient(name, work, "zarn", work, "openssl");
}

void nameCostGrowth(const std::string& smallWork, const std::string& largeWork, const std::string& name)
{
    nameQuotient(name, smallWork, "zarn", largeWork, "zarn");
}

void namePeakShare(const std::string& work, double limitMB, const std::string& name)
{
    summaries().push_back({name, [work, limitMB](const PairingReporter& reporter, double& value) {
                               const Figure* ours = reporter.find(work, "zarn");
                               if (ours == nullptr || ours->peakMB < 0)
                                   return false;
                               value = ours->peakMB / limitMB;
                               return true;
                           }});
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PairingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    printSummaries(reporter);
    benchmark::Shutdown();
    return 0;
}
