/*
 * Turns a shard text into numbers and decides from a file's relative name alone which shard takes
 * it. parseShard guards the ranges that isInShard depends on, and shardText writes the form
 * parseShard reads back. Nothing is kept between calls, so separate processes agree without
 * talking to each other.
 */
#include "cli/Shard.h"

namespace
{

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
// Digits of a shard number: 18 always fit in 64 bits.
constexpr size_t kMostDigits = 18;

// Leading zeros pass; a sign, a space or an empty text does not. The length limit keeps the
// multiplication below from overflowing.
bool parseNumber(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > kMostDigits)
        return false;
    value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

} // namespace

bool parseShard(const std::string& text, Shard& shard, std::string& error)
{
    // Splits at the first slash, so in "1/2/3" the count text is "2/3" and fails on its slash. The
    // caller's shard stays untouched on failure.
    const size_t slash = text.find('/');
    Shard read;
    if (slash == std::string::npos || !parseNumber(text.substr(0, slash), read.index)
        || !parseNumber(text.substr(slash + 1), read.count) || read.count < 1 || read.index >= read.count)
    {
        error = "--shard needs INDEX/COUNT with COUNT at least 1 and INDEX from 0 to COUNT-1: " + text;
        return false;
    }
    shard = read;
    return true;
}

uint64_t shardHash(const std::string& relativeName)
{
    uint64_t hash = kFnvOffsetBasis;
    for (const char c : relativeName)
    {
        // The cast stops a signed char above 127 from spreading its sign over the upper hash bits.
        hash ^= uint64_t(static_cast<unsigned char>(c == '\\' ? '/' : c));
        hash *= kFnvPrime;
    }
    return hash;
}

bool isInShard(const std::string& relativeName, const Shard& shard)
{
    // count must not be 0 here; parseShard and Shard's default both see to that.
    return shardHash(relativeName) % shard.count == shard.index;
}

std::string shardText(const Shard& shard)
{
    return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}
