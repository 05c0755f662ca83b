// Runs the registered benchmarks and closes with a table that sets each of our figures beside
// OpenSSL's for the same work. Benchmarks are paired by name: "<work>/zarn" and "<work>/openssl".
// Unless OPENSSL_ia32cap is already set, the program then runs itself again with OpenSSL's SHA
// and AES instructions masked, so software is also compared with software.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Masks AES-NI and PCLMULQDQ (first word) and the SHA extensions (second word).
constexpr const char* kSoftwareOnlyMask = "~0x200000200000000:~0x20000000";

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

    void printTable() const
    {
        const char* mask = std::getenv("OPENSSL_ia32cap");
        std::printf("\n%-36s %14s %14s %8s   (OpenSSL %s)\n", "work", "zarn", "openssl", "ratio",
                    mask ? "without SHA/AES instructions" : "as is");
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

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PairingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();

    if (std::getenv("OPENSSL_ia32cap") == nullptr)
    {
        // OpenSSL reads the mask once at start-up, so the second run needs a fresh process.
        setenv("OPENSSL_ia32cap", kSoftwareOnlyMask, 1);
        execv("/proc/self/exe", original.data());
        std::perror("execv");
        return 1;
    }
    return 0;
}
