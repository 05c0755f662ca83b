/*
 * Sorts a command's words into options and operands in one left-to-right pass, guided by the
 * caller's table of specs. Each option is stored under its spec's long name, however it was typed,
 * so lookups must use that name. Parsing stops at the first error, and whatever was gathered
 * before it stays in the result.
 */
#include "cli/Arguments.h"

namespace
{

const OptionSpec* findSpec(const std::vector<OptionSpec>& specs, const std::string& word)
{
    for (const OptionSpec& spec : specs)
        if (word == spec.name || (spec.shortName != nullptr && word == spec.shortName))
            return &spec;
    return nullptr;
}

} // namespace

// A switch is stored as an empty string, so an empty result can mean absent, a switch or an empty
// value; has() tells absence apart.
std::string Arguments::value(const std::string& name) const
{
    const auto found = options.find(name);
    return found == options.end() || found->second.empty() ? std::string() : found->second.back();
}

std::vector<std::string> Arguments::values(const std::string& name) const
{
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>() : found->second;
}

bool parseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs,
                    Arguments& result, std::string& error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        // A lone "-" and an empty word are operands too.
        if (optionsEnded || word.size() < 2 || word[0] != '-')
        {
            result.operands.push_back(word);
            continue;
        }
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::string attached;
        bool hasAttached = false;
        if (word.compare(0, 2, "--") == 0)
        {
            const size_t equals = word.find('=');
            if (equals != std::string::npos)
            {
                name = word.substr(0, equals);
                attached = word.substr(equals + 1);
                hasAttached = true;
            }
        }
        else if (word.size() > 2)
        {
            // A bundle of short switches ("-qn") as getopt reads it: switches up to the first
            // option that takes a value, whose value is the rest of the word or the next word.
            size_t at = 1;
            // Stops before the last letter, which the common code below handles. "-nj2" records
            // -n, breaks at j and leaves name "-j" with "2" attached; "-qn" records -q and leaves
            // "-n" with nothing attached. An unknown letter also breaks out, to be reported below.
            for (const OptionSpec* flag = nullptr; at + 1 < word.size(); ++at)
            {
                flag = findSpec(specs, std::string { '-', word[at] });
                if (flag == nullptr || flag->value != OptionValue::none)
                    break;
                result.options[flag->name].push_back(std::string());
            }
            name = std::string { '-', word[at] };
            attached = word.substr(at + 1);
            hasAttached = !attached.empty();
        }
        const OptionSpec* spec = findSpec(specs, name);
        if (spec == nullptr)
        {
            error = "unknown option: " + (name == word ? word : name + " (in " + word + ")");
            return false;
        }
        std::vector<std::string>& values = result.options[spec->name];
        if (spec->value == OptionValue::none)
        {
            // Only the long form gets here, and "--name=" is refused as well, since the equals
            // sign alone sets hasAttached.
            if (hasAttached)
            {
                error = "option takes no value: " + word;
                return false;
            }
            values.push_back(std::string());
            continue;
        }
        if (spec->value == OptionValue::once && !values.empty())
        {
            error = std::string("option given more than once: ") + spec->name;
            return false;
        }
        // "--name=" counts as a given, empty value. Otherwise the next word is consumed whatever
        // it looks like, even "--" or one starting with a dash.
        if (hasAttached)
            values.push_back(attached);
        else if (i + 1 < words.size())
            values.push_back(words[++i]);
        else
        {
            error = "option needs a value: " + (name == word ? word : name + " (in " + word + ")");
            return false;
        }
    }
    return true;
}
