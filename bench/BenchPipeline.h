#pragma once

// What the signing benchmarks share: the bench key in both worlds, peak memory, projects on disk
// and the lean OpenSSL pipeline that does our signing and encrypting work on the same files.

#include "base/ZString.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <functional>
#include <string>

namespace bench
{

constexpr const char* kKeyName = "Bench Studio Key";
constexpr const char* kSignerName = "Bench Signer";
constexpr size_t kSmallProject = 20 * 1024;

// One 1024-bit key in both worlds. Keys are made until the PKCS #8 text has the 844 characters
// a signer accepts (the integers' leading zero bytes vary the DER length).
struct BenchKey
{
    EVP_PKEY* pkey = nullptr;
    Zarn::ZString privateText;

    BenchKey();
    ~BenchKey();
};
BenchKey& benchKey();

// A field of /proc/self/status in KiB; -1 when unreadable.
long statusKiB(const char* field);

// Resets the high-water mark to the current resident size, so each case reports its own peak.
class PeakMemory
{
public:
    PeakMemory();
    // Sets the counters peak_MB and grew_MB.
    void report(benchmark::State& state) const;

private:
    bool resetWorked = false;
    long startKiB = 0;
};

// Writes a project of about the given size: numbered sections of typical "key=value" lines
// with comments and blank lines between them, streamed so no copy of it stays in memory.
bool writeProject(const Zarn::ZString& path, size_t bytes, int seed);

Zarn::ZString containerPathFor(const Zarn::ZString& project);

// Reads the unsigned source (it stays unsigned, so every round does the same work), writes the
// signed text to "<path>.signed" and the encrypted copy to containerPathFor(path), and flushes
// their folder.
bool opensslSignAndEncrypt(const Zarn::ZString& path, std::string& text);

// Runs share(first) for every first in [0, threads) at once, share(0) on the calling thread, and
// returns when all are done: a batch split over threads, each taking every threads-th file.
void runShares(int threads, const std::function<void(int first)>& share);

} // namespace bench
