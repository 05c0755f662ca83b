// zarnsign: the tool's engine from the command line.

#include "cli/CommandSupport.h"

#include "base/platform/Platform.h"

#include <cstdio>

namespace
{

using Command = int (*)(const Words&);

struct CommandEntry
{
    const char* name;
    Command run;
};

const CommandEntry kCommands[] = { { "sign", runSign },     { "verify", runVerify }, { "inspect", runInspect },
                                   { "keygen", runKeygen }, { "pubkey", runPubkey }, { "keys", runKeys },
                                   { "merge", runMerge } };

int run(const Words& words)
{
    if (words.size() < 2)
        return usageError("", "no command given");
    const std::string command = words[1];
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs(helpText(words.size() > 2 ? words[2] : "").c_str(), stdout);
        return kExitOk;
    }
    if (command == "--version")
    {
        std::printf("zarnsign %s\n", ZARN_VERSION);
        return kExitOk;
    }
    for (const CommandEntry& entry : kCommands)
        if (command == entry.name)
            return entry.run(Words(words.begin() + 2, words.end()));
    return usageError("", "unknown command: " + command);
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that leaves early (| head) must not end the program in the middle of a file.
    Zarn::platform::ignoreBrokenPipe();
    Words words;
    for (const Zarn::ZString& argument : Zarn::platform::commandLineArguments(argc, argv))
        words.push_back(argument.text());
    const int exitCode = finishOutput(run(words));
    // A run that was interrupted ends as shells expect of one ended by the signal.
    const Zarn::platform::Interruption interruption = Zarn::platform::interruptionRequested();
    return interruption == Zarn::platform::Interruption::kNone ? exitCode
                                                               : Zarn::platform::interruptionExitCode(interruption);
}
