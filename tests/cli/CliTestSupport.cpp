#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include "StrictJson.h"

#include <cstdlib>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace Zarn::test
{

namespace
{

// One argument quoted for the system's shell.
std::string quote(const std::string& text)
{
#ifdef _WIN32
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    return quoted + "\"";
#else
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

} // namespace

std::vector<std::string> CliRun::outLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::vector<ZVar> CliRun::jsonLines() const
{
    std::vector<ZVar> values;
    for (const std::string& line : outLines())
    {
        ZVar value;
        std::string error;
        parseStrictJson(line, value, error);
        values.push_back(value);
    }
    return values;
}

CliRun runCli(const std::vector<std::string>& arguments, const std::vector<std::string>& launcher)
{
    TempFolder folder;
    const ZString outPath = folder.file("out.txt");
    const ZString errPath = folder.file("err.txt");
    std::string command;
    for (const std::string& word : launcher)
        command += quote(word) + " ";
    command += quote(ZARN_CLI_PROGRAM);
    for (const std::string& argument : arguments)
        command += " " + quote(argument);
    command += " >" + quote(outPath.text()) + " 2>" + quote(errPath.text()) + " <" +
#ifdef _WIN32
               std::string("NUL");
    // cmd.exe drops the first and the last quote of a line that starts with one.
    command = "\"" + command + "\"";
#else
               std::string("/dev/null");
#endif
    CliRun run;
    const int status = std::system(command.c_str());
#ifdef _WIN32
    run.exitCode = status;
#else
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = readFile(outPath);
    run.err = readFile(errPath);
#ifdef _WIN32
    // Windows' text-mode streams end lines with CR LF; compare as on Linux.
    for (std::string* text : { &run.out, &run.err })
        for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
            text->erase(at, 1);
#endif
    return run;
}

CliHome::CliHome()
{
#ifndef _WIN32
    if (const char* old = std::getenv("HOME"))
    {
        savedHome = old;
        hadHome = true;
    }
    ::setenv("HOME", home.path().text(), 1);
#endif
}

CliHome::~CliHome()
{
#ifndef _WIN32
    if (hadHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
#endif
}

ZString writeTestKeyFile(const ZString& path, int index, const char* name)
{
    writeKeyFile(path, { { name, std::string("Display ") + name, rsaTestKey(index).privateKeyText } });
    return path;
}

std::string projectText(int variant)
{
    switch (variant % 4)
    {
    case 0: return "[Project]\nName=Alpha\nTracks=3\n\n[Mix]\nGain=0.5\n";
    case 1: return "[Project]\r\nName=Beta\r\n[Notes]\r\nText=caf\xc3\xa9 \xe2\x82\xac\r\n";
    case 2: return "; comment\n[b]\nz=1\n[a]\ny=2\n  indented = value \n";
    default: return "[Project]\nName=Gamma " + std::to_string(variant) + "\n[Empty]\n";
    }
}

std::string member(const ZVar& object, const char* name)
{
    const int index = object.indexOfMember(name);
    return index < 0 ? std::string() : std::string(object[index].toString().text());
}

bool hasMember(const ZVar& object, const char* name)
{
    return object.indexOfMember(name) >= 0;
}

} // namespace Zarn::test
