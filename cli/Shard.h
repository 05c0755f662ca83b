#pragma once

// --shard INDEX/COUNT: splitting one job over COUNT processes or machines. A file belongs to the
// shard FNV-1a-64(UTF-8 bytes of its name relative to its operand, '/' between folders) mod
// COUNT: the same on every system and mount point, so every file is in exactly one shard and a
// shard run again takes the same files.

#include <cstdint>
#include <string>

struct Shard
{
    uint64_t index = 0; // 0-based, as a Kubernetes Indexed Job's JOB_COMPLETION_INDEX
    uint64_t count = 1;
};

// Reads "INDEX/COUNT" (decimal digits only, COUNT >= 1, INDEX < COUNT); false, with error set,
// otherwise.
bool parseShard(const std::string& text, Shard& shard, std::string& error);
// FNV-1a, 64 bits, of the bytes of relativeName with every '\' made '/'.
uint64_t shardHash(const std::string& relativeName);
// Whether the file of that relative name belongs to shard.
bool isInShard(const std::string& relativeName, const Shard& shard);
// "INDEX/COUNT".
std::string shardText(const Shard& shard);
