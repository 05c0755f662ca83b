// Loading INI projects of 1, 4 and 16 MB from a file and from a stream, and building every
// section's key index. Throughput must stay flat as the size grows: loading is linear.

#include "base/Files.h"
#include "base/ZStreams.h"
#include "base/platform/Platform.h"
#include "project/IniFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{

using Zarn::ZString;

struct Size
{
    const char* label;
    size_t bytes;
};
const Size kSizes[] = { { "1MB", 1 << 20 }, { "4MB", 4 << 20 }, { "16MB", 16 << 20 } };
// lookUpEverySection asks for Parameter39, the last key of a 40-line section, so this count and
// that name must change together.
constexpr int kLinesPerSection = 40;

// A project of about the given size: numbered sections of typical "key=value" lines.
std::string projectText(size_t bytes)
{
    std::string text;
    text.reserve(bytes + 256);
    char line[160];
    // The size is tested between sections, so the text ends with a whole section and overshoots by
    // less than one, roughly 2 KB. Numbering from 0 guarantees the Track000000 that loadFile asks
    // for.
    for (int section = 0; text.size() < bytes; ++section)
    {
        std::snprintf(line, sizeof line, "[Track%06d]\n", section);
        text += line;
        for (int i = 0; i < kLinesPerSection; ++i)
        {
            std::snprintf(line, sizeof line, "Parameter%02d = %d.%03d ; gain stage %d, \"quoted\" text\n", i,
                          section * 7 + i, i * 13 % 1000, i);
            text += line;
        }
        text += "\n";
    }
    return text;
}

// One file per size, written on first use and deleted at exit.
const ZString& projectFile(size_t bytes)
{
    // Map entries do not move when others are added, so the references returned stay valid.
    static std::map<size_t, ZString> files;
    auto found = files.find(bytes);
    if (found == files.end())
    {
        const ZString path = Zarn::getTempFolder() + "ini_bench_" + ZString::randomName() + ".zovp";
        const std::string text = projectText(bytes);
        FILE* file = Zarn::platform::openFile(path, "wb");
        // fclose flushes what is still buffered, so its result counts as much as that of fwrite. A
        // short file would falsify the throughput, hence the abort.
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
            std::abort();
        // The map is empty just before the first file goes in, so the handler is registered once.
        // As that happens after the map was constructed, it runs before the map is destroyed.
        if (files.empty())
            std::atexit([] {
                for (const auto& entry : files)
                    Zarn::platform::deleteFile(entry.second);
            });
        found = files.emplace(bytes, path).first;
    }
    return found->second;
}

// The file is written before the loop and stays out of the timing, while constructing and
// destroying the IniFile is part of it.
void loadFile(benchmark::State& state, size_t bytes)
{
    const ZString& path = projectFile(bytes);
    for (auto _ : state)
    {
        IniFile document(path);
        if (!document.load())
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(document.lineCount("Track000000"));
    }
    // Counts the nominal size; the file itself is longer by less than one section.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// A text that is one line of the given size: pieces of a stream all continue that line.
std::string oneLineText(size_t bytes)
{
    return "[S]\nk=" + std::string(bytes, 'x') + "\n";
}

// Reading uses the stream up, so each pass opens a new one over the same text. The rate uses the
// text's real length, which for oneLineText is 7 bytes more than asked.
void loadStream(benchmark::State& state, const std::string& text)
{
    const size_t bytes = text.size();
    for (auto _ : state)
    {
        Zarn::ZMemInputStream stream(text.data(), int(text.size()));
        IniFile document(ZString::empty);
        if (!document.loadFromStream(stream))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(document.lineCount("Track000000"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Looks one key up in every section, which builds every index once.
void lookUpEverySection(benchmark::State& state, size_t bytes)
{
    IniFile document(projectFile(bytes));
    if (!document.load())
        state.SkipWithError("load failed");
    const Zarn::ZStringList names = document.getSectionNames();
    for (auto _ : state)
    {
        // Copying the document is kept out of the timing. The lookups go to the copy, never to
        // document, so each pass has to build the indexes again.
        state.PauseTiming();
        IniFile fresh = document; // indexes not built yet
        state.ResumeTiming();
        int found = 0;
        for (const ZString& name : names)
            found += fresh.hasKey(name, "Parameter39") ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void registerAll()
{
    for (const Size& size : kSizes)
    {
        // Captured by value because the lambdas run long after this loop has ended. They also
        // build the stream texts, so registering stays cheap and a text exists just while its
        // benchmark runs.
        const size_t bytes = size.bytes;
        benchmark::RegisterBenchmark((std::string("IniFile load file ") + size.label + "/zarn").c_str(),
                                     [bytes](benchmark::State& state) { loadFile(state, bytes); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("IniFile load stream ") + size.label + "/zarn").c_str(),
                                     [bytes](benchmark::State& state) { loadStream(state, projectText(bytes)); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("IniFile load stream one line ") + size.label + "/zarn").c_str(),
                                     [bytes](benchmark::State& state) { loadStream(state, oneLineText(bytes)); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("IniFile index all ") + size.label + "/zarn").c_str(),
                                     [bytes](benchmark::State& state) { lookUpEverySection(state, bytes); })
            ->Unit(benchmark::kMillisecond);
    }
}

// Initialising this constant registers the benchmarks before main starts; the comma discards the
// void result and yields true.
const bool registered = (registerAll(), true);

} // namespace
