#pragma once

// The one-pass INI parser every reader of the format shares: it turns lines into section starts
// and kept lines, dropping blank lines, comments and lines outside a section, and refuses a text
// whose first non-blank line marks it as XML or JSON. It keeps nothing of a line: its targets
// decide whether to store a view, copy the bytes or compare them.

#include "base/ZString.h"

#include <string_view>

class IniParseTarget
{
public:
    virtual ~IniParseTarget() = default;
    // A section's first line follows (name trimmed, never empty). A name may come again: its
    // lines then join the earlier ones.
    virtual void startSection(const Zarn::ZString& name) = 0;
    // A kept line; its bytes live only during the call.
    virtual void addLine(std::string_view line) = 0;

    // What became of a line that is not blank and is not kept, for readers that account for every
    // line (nothing by default); its bytes, leading blanks dropped, live only during the call.
    enum class Unkept
    {
        kHeader,         // starts a section (or continues one of the same name)
        kUnnamedHeader,  // "[ ]": no section; the lines after it are outside any section
        kComment,        // begins with ';'
        kOutsideSection, // before the first section, or after an unnamed header
    };
    virtual void unkeptLine(std::string_view /*line*/, Unkept /*kind*/) {}
};

class IniParser
{
public:
    enum class Refusal
    {
        kNone,
        kXml,
        kJson,
    };

    // Files lose each line's leading blanks; streams keep them, so an indented header there is an
    // ordinary line.
    IniParser(IniParseTarget& target, bool stripLeadingBlanks);

    // One line without its line end. False when this line refuses the whole text (see refusal);
    // nothing more may be fed then.
    bool feed(const char* text, int length);
    Refusal refusal() const { return refused; }

private:
    bool checkFirstLine(const char* text, int length);

    IniParseTarget& target;
    const bool strip;
    bool firstLineChecked = false;
    Refusal refused = Refusal::kNone;
    Zarn::ZString currentName;
    bool sectionStarted = false; // the target has been told of currentName
};

// Whether a byte counts as blank for the format: every control byte and the space.
inline bool isIniBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}
