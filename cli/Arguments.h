#pragma once

// The words after the command name: options (long "--name", "--name=value", short "-j N" or
// "-jN", short switches bundled as "-qn" or "-nj2") and operands; "--" ends the options.

#include <map>
#include <string>
#include <vector>

// What an option takes.
enum class OptionValue
{
    none,      // a switch; given twice it is the same as once
    once,      // one value; a second is an error, never silently the one that counts
    repeatable // a value each time, all kept
};

struct OptionSpec
{
    const char* name;      // "--key"
    const char* shortName; // "-j" or nullptr
    OptionValue value;
};

class Arguments
{
public:
    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The (last) value given for the option; empty when absent.
    std::string value(const std::string& name) const;
    // Every value given for the option, in order.
    std::vector<std::string> values(const std::string& name) const;

    std::map<std::string, std::vector<std::string>> options;
    std::vector<std::string> operands;
};

// Parses words by specs; false, with error set, for an unknown option, a missing value or a
// second value of an option that takes one.
bool parseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs,
                    Arguments& result, std::string& error);
