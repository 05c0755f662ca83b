// Runs the registered benchmarks and closes with a table that sets each of our figures beside
// OpenSSL's for the same work, then the summary lines of BenchRatios.h. Benchmarks are paired by
// name: "<work>/zarn" and "<work>/openssl". A name registered several times (rounds, see
// BenchRatios.h) counts with the median of its rounds.

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

// One measured speed, where higher is better. The optional fields use -1 for "not reported", which
// keeps a real 0 distinct from a missing counter.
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
    // Keeps the normal console output and also files each usable run under its work and side.
    // Nothing is averaged here: the rounds pile up in a list and are reduced when a figure is
    // asked for.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            // Aggregate runs, such as a mean over repetitions, would otherwise count as additional
            // rounds.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // Without the "/iterations:N" and similar suffixes a fixed iteration count adds.
            const std::string name = run.run_name.function_name;
            // The last slash separates the side, so a work's name may contain slashes itself:
            // "sign/large/zarn" gives the work "sign/large" and the side "zarn".
            const auto slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            Figure figure;
            // Bytes take precedence over items, and 250000000 bytes per second becomes 250 MB/s. A
            // run with neither counter has no speed to compare and is left out.
            if (run.counters.count("bytes_per_second") != 0)
                figure = {run.counters.at("bytes_per_second") / 1e6, "MB/s"};
            else if (run.counters.count("items_per_second") != 0)
                figure = {run.counters.at("items_per_second"), "ops/s"};
            else
                continue;
            // Only for runs measured in bytes; for the others the item rate is already the main
            // value.
            if (run.counters.count("bytes_per_second") != 0)
                figure.filesPerSecond = counterOr(run, "items_per_second", -1);
            figure.peakMB = counterOr(run, "peak_MB", -1);
            figure.grewMB = counterOr(run, "grew_MB", -1);
            auto& row = rows[name.substr(0, slash)];
            row[name.substr(slash + 1)].push_back(figure);
            // The map sorts works by name, so this list keeps the order in which they first ran,
            // for the tables.
            if (std::find(order.begin(), order.end(), name.substr(0, slash)) == order.end())
                order.push_back(name.substr(0, slash));
        }
    }

    // The figure of one side of a work (the median of its rounds); null when it did not run.
    const Figure* find(const std::string& work, const char* side) const
    {
        const auto row = rows.find(work);
        if (row == rows.end())
            return nullptr;
        const auto rounds = row->second.find(side);
        if (rounds == row->second.end())
            return nullptr;
        // The median is worked out again on each call and stored in the reporter, so the pointer
        // stays valid as long as the reporter lives. Map entries do not move when others are
        // added, which lets callers hold the figures of several works and sides at once.
        Figure& median = medians[work + "/" + side];
        median = medianOf(rounds->second);
        return &median;
    }

    // The most rounds any work ran.
    size_t mostRounds() const
    {
        size_t most = 0;
        for (const auto& row : rows)
            for (const auto& side : row.second)
                most = std::max(most, side.second.size());
        return most;
    }

    // Goes through the works in running order. A work without our side gets no row, while one
    // without OpenSSL's side shows dashes in place of the comparison. Must run after the
    // benchmarks, since it reads what ReportRuns has gathered.
    void printTable() const
    {
        std::printf("\n%-36s %14s %14s %8s\n", "work", "zarn", "openssl", "ratio");
        for (const auto& work : order)
        {
            const Figure* ours = find(work, "zarn");
            const Figure* theirs = find(work, "openssl");
            if (ours == nullptr)
                continue;
            if (theirs == nullptr)
            {
                std::printf("%-36s %9.1f %-4s %14s %8s\n", work.c_str(), ours->value, ours->unit, "-", "-");
                continue;
            }
            std::printf("%-36s %9.1f %-4s %9.1f %-4s %7.3fx\n", work.c_str(), ours->value, ours->unit, theirs->value,
                        theirs->unit, ours->value / theirs->value);
        }
        std::printf("ratio = zarn / openssl (above 1: ours is faster)\n");
        if (mostRounds() > 1)
            std::printf("each figure: the median of up to %zu rounds, ours and OpenSSL's alternating in this run\n",
                        mostRounds());
        printFilesAndMemory();
        std::fflush(stdout);
    }

private:
    // Files per second and peak memory, for the works that report them.
    void printFilesAndMemory() const
    {
        // Set by the first work with something to show, so that neither the heading nor the
        // closing explanation appears when no work reports files or memory.
        bool header = false;
        for (const auto& work : order)
        {
            const Figure* ours = find(work, "zarn");
            const Figure* theirs = find(work, "openssl");
            if (ours == nullptr || (ours->filesPerSecond < 0 && ours->peakMB < 0))
                continue;
            if (!header)
            {
                std::printf("\n%-36s %10s %10s %8s   %s\n", "work", "zarn", "openssl", "ratio",
                            "peak memory MB (grown during the work) zarn / openssl");
                header = true;
            }
            // Stands in for a side that did not run: its fields print as -1, and the ratio prints
            // as 0 instead of dividing by a missing rate.
            const Figure none;
            const Figure& a = *ours;
            const Figure& b = theirs == nullptr ? none : *theirs;
            std::printf("%-36s %7.2f/s %7.2f/s %7.3fx   %7.1f (%6.1f) / %7.1f (%6.1f)\n", work.c_str(),
                        a.filesPerSecond, b.filesPerSecond,
                        b.filesPerSecond > 0 ? a.filesPerSecond / b.filesPerSecond : 0.0, a.peakMB, a.grewMB,
                        b.peakMB, b.grewMB);
        }
        if (header)
            std::printf("files/s: projects signed and encrypted per second\n");
    }

    // Each figure of a list taken separately: the median value, files/s and peak of the rounds.
    static Figure medianOf(std::vector<Figure> rounds)
    {
        // Takes the median of one field over the rounds, chosen by member pointer. The leading ::
        // is needed because the member function of the same name hides the one for plain numbers.
        const auto middle = [&rounds](double Figure::*field) {
            std::vector<double> values;
            for (const Figure& figure : rounds)
                values.push_back(figure.*field);
            return ::medianOf(values);
        };
        // The copy of the first round supplies the unit. Since the fields are reduced separately,
        // the result may mix rounds: the speed can come from the second and the peak from the
        // third. A field that is -1 in all rounds stays -1.
        Figure median = rounds.front();
        median.value = middle(&Figure::value);
        median.filesPerSecond = middle(&Figure::filesPerSecond);
        median.peakMB = middle(&Figure::peakMB);
        median.grewMB = middle(&Figure::grewMB);
        return median;
    }

    std::map<std::string, std::map<std::string, std::vector<Figure>>> rows;
    std::vector<std::string> order;
    mutable std::map<std::string, Figure> medians; // what find hands out
};

// A summary line's name and how its value comes from the figures; no value when a work is missing.
struct Summary
{
    std::string name;
    // Returns false, leaving the number unused, when the figures it needs are missing or cannot be
    // divided.
    std::function<bool(const PairingReporter&, double&)> compute;
};

std::vector<Summary>& summaries()
{
    // Created on first use, so a summary can be added even from the initialiser of a global in
    // another source file, before main begins. Lines are printed in the order they were added.
    static std::vector<Summary> list;
    return list;
}

// A computed line starts with RATIO and a missing one with a bracket, so a reader that looks at
// the start of the line does not take a missing value for a result.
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
    // Nothing is looked up yet: the lambda runs after the benchmarks. It copies the work names,
    // but of the sides it keeps only the pointers, so those strings must live until the summaries
    // are printed, as literals do.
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

// Takes the list by value because it sorts it. An odd count gives the middle value, so 3, 1, 2
// gives 2; an even count gives the mean of the middle two, so 4, 1, 3, 2 gives 2.5. An empty list
// gives 0.
double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Our speed divided by OpenSSL's on the same work, so a value above 1 means ours is faster.
void nameRatio(const std::string& work, const std::string& name)
{
    nameQuotient(name, work, "zarn", work, "openssl");
}

void nameCostGrowth(const std::string& smallWork, const std::string& largeWork, const std::string& name,
                    const char* side)
{
    nameQuotient(name, smallWork, side, largeWork, side);
}

// Divides our cost growth by OpenSSL's. With 300 and 250 MB/s for ours and 400 and 320 for theirs,
// that is 1.2 / 1.25 = 0.96; below 1 means ours loses less speed with size.
void nameGrowthRatio(const std::string& smallWork, const std::string& largeWork, const std::string& name)
{
    summaries().push_back({name, [=](const PairingReporter& reporter, double& value) {
                               const Figure* oursSmall = reporter.find(smallWork, "zarn");
                               const Figure* oursLarge = reporter.find(largeWork, "zarn");
                               const Figure* leanSmall = reporter.find(smallWork, "openssl");
                               const Figure* leanLarge = reporter.find(largeWork, "openssl");
                               // OpenSSL's small figure is checked too, because its quotient is
                               // itself a divisor; our small figure is only ever a numerator.
                               if (oursSmall == nullptr || oursLarge == nullptr || leanSmall == nullptr ||
                                   leanLarge == nullptr || oursLarge->value <= 0 || leanLarge->value <= 0 ||
                                   leanSmall->value <= 0)
                                   return false;
                               value = (oursSmall->value / oursLarge->value) / (leanSmall->value / leanLarge->value);
                               return true;
                           }});
}

// Compares peak memory, where less is better: 60 MB against 80 MB gives 0.75. Our peak may be 0,
// as only a negative one means missing, but OpenSSL's must be above 0 to divide by.
void namePeakRatio(const std::string& work, const std::string& name)
{
    summaries().push_back({name, [work](const PairingReporter& reporter, double& value) {
                               const Figure* ours = reporter.find(work, "zarn");
                               const Figure* theirs = reporter.find(work, "openssl");
                               if (ours == nullptr || theirs == nullptr || ours->peakMB < 0 || theirs->peakMB <= 0)
                                   return false;
                               value = ours->peakMB / theirs->peakMB;
                               return true;
                           }});
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own options from argv, so whatever remains is unknown
    // and ends the program with code 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PairingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    printSummaries(reporter);
    benchmark::Shutdown();
    return 0;
}
