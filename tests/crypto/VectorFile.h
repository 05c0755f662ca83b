#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Zarn::test
{

// One record of a known-answer file: its section and its "Name = value" fields.
struct VectorRecord
{
    std::string section;
    std::map<std::string, std::string> fields;
    int line = 0; // where the record starts, for failure messages

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    const std::string& get(const std::string& name) const { return fields.at(name); }
    std::vector<uint8_t> bytes(const std::string& name) const;
};

// Reads tests/data/<name>: "# comments", "[section]" lines and "Name = value" lines. A record
// ends at a blank line, a section line, or a field name the record already holds.
// Deliberately independent of the code under test. Empty on a missing or malformed file.
std::vector<VectorRecord> readVectorFile(const char* name);

std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const uint8_t* bytes, size_t count);
inline std::string toHex(const std::vector<uint8_t>& bytes) { return toHex(bytes.data(), bytes.size()); }

} // namespace Zarn::test
