/*
 * Runs a project's text through the format's own splitter and parser, without building a document,
 * to find out whether signing may go ahead and what it would drop. The splitter hands each line to
 * Examiner, which feeds it to the parser; the parser calls back with the line's fate, and Examiner
 * turns that into flags and counts. Two further functions turn the findings into a refusal or a
 * warning clause.
 */
#include "project/ProjectText.h"

#include "project/IniLineSplitter.h"
#include "project/IniParser.h"
#include "project/IniSection.h"
#include "project/ProjectSigner.h"

#include <cstring>
#include <string_view>
#include <vector>

using Zarn::ZString;

namespace
{

// The lines of the comment signing writes at the top of every signed file; signing it again drops
// and rewrites them, so they are no loss.
std::vector<std::string_view> signedHeaderLines()
{
    // The views point into the string literal, so they stay valid for as long as the program runs.
    std::vector<std::string_view> lines;
    std::string_view rest(kSignedFileHeader);
    for (size_t end = rest.find("\r\n"); end != std::string_view::npos; end = rest.find("\r\n"))
    {
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    // The header's last line has no line break after it, so the loop leaves it over: three CR LF
    // breaks give four lines, the fourth being ";".
    lines.push_back(rest);
    return lines;
}

bool isEntry(std::string_view line)
{
    ZString key;
    ZString value;
    return parseIniEntry(line, key, value);
}

// Runs the lines through the format's own parser and sorts each into kept, dropped or header.
class Examiner final : private IniLineSink, private IniParseTarget
{
public:
    Examiner() : parser(*this, true), header(signedHeaderLines()) {}

    void examine(const char* text, int length)
    {
        IniLineSplitter splitter(static_cast<IniLineSink&>(*this));
        splitter.addPiece(text, length);
        splitter.finish();
    }

    ProjectTextFindings findings;

private:
    void addLine(const char* text, int length) override // from the splitter
    {
        // Once the parser has refused the text, later lines are ignored and the counts stay as
        // they were.
        if (findings.refused)
            return;
        const std::string_view line(text, size_t(length));
        // The signed-file comment counts only as the file's first lines, in order.
        inHeader = inHeader && lineNumber < header.size() && line == header[lineNumber];
        // inHeader is settled before the line is fed, because unkeptLine reads it. It never turns
        // true again: after one foreign line, even a repeated header line counts as dropped.
        ++lineNumber;
        for (const char c : line)
            if (!isIniBlank(c))
            {
                findings.hasContent = true;
                break;
            }
        findings.refused = !parser.feed(text, length);
    }

    void startSection(const ZString&) override {}

    void addLine(std::string_view line) override // kept in a section
    {
        // A line kept in a section that is not key=value counts neither as a project line nor as
        // dropped.
        findings.hasProjectLine = findings.hasProjectLine || isEntry(line);
    }

    void unkeptLine(std::string_view line, Unkept kind) override
    {
        switch (kind)
        {
        case Unkept::kHeader:
            findings.hasProjectLine = true;
            return;
        case Unkept::kComment:
            if (!inHeader)
                ++findings.droppedLines;
            return;
        case Unkept::kOutsideSection:
            if (isEntry(line))
            {
                // A text holding only "a=1" is therefore accepted as a project, with
                // droppedEntries at 1.
                findings.hasProjectLine = true;
                ++findings.droppedEntries;
                return;
            }
            ++findings.droppedLines;
            return;
        case Unkept::kUnnamedHeader:
            // hasProjectLine stays unset, so a text of nothing but "[ ]" is refused.
            ++findings.droppedLines;
            return;
        }
    }

    IniParser parser;
    const std::vector<std::string_view> header;
    size_t lineNumber = 0;
    bool inHeader = true; // every line so far was the next line of the signed-file comment
};

ZString count(int number, const char* one, const char* many)
{
    return ZString::format("%d ", number) + (number == 1 ? one : many);
}

} // namespace

ProjectTextFindings examineProjectText(const char* text, int length)
{
    Examiner examiner;
    // Checked before any parsing, so the other findings keep their defaults when a NUL is found.
    if (length > 0 && std::memchr(text, 0, size_t(length)) != nullptr)
    {
        examiner.findings.holdsNul = true;
        return examiner.findings;
    }
    examiner.examine(text, length);
    return examiner.findings;
}

ZString projectTextRefusal(const ProjectTextFindings& findings)
{
    if (findings.holdsNul)
        return "not a project file: it holds NUL bytes";
    if (!findings.refused && findings.hasContent && !findings.hasProjectLine)
        return "not a project file: no section or key=value line";
    return ZString();
}

ZString droppedLinesText(const ProjectTextFindings& findings)
{
    ZString text;
    if (findings.droppedLines > 0)
        text = count(findings.droppedLines, "line that is neither a section nor key=value was dropped",
                     "lines that are neither a section nor key=value were dropped");
    // With both kinds present the clauses are joined by a comma, the plain lines first.
    if (findings.droppedEntries > 0)
        text = (text.isEmpty() ? ZString() : text + ", ")
               + count(findings.droppedEntries, "key=value line outside any section was dropped",
                       "key=value lines outside any section were dropped");
    return text;
}
