/*
 * Feeds raw text to examineProjectText and checks the refusal message along with two counts: lines
 * dropped, and key=value entries dropped because no section holds them. A second table sets those
 * counts by hand and checks the sentence droppedLinesText makes of them, so wording is tested
 * apart from counting. Messages are compared whole, so a change of wording must be repeated in
 * these tables.
 */
#include "project/ProjectText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The comment that opens a signed file, as the players expect it.
const std::string kHeader = "; ------- Zarn Orvane: signed project file\r\n"
                            "; ------- You can modify this file as you like, but that will invalidate the\r\n"
                            "; ------- signature so that it cannot be opened in the ZarnBox or Orvane Player anymore.\r\n"
                            ";\n";

TEST(ProjectText, TellsProjectsFromOtherFilesAndCountsWhatSigningDrops)
{
    struct Case
    {
        const char* name;
        // A std::string, not a C string, because the rows with NUL bytes need an explicit length;
        // a plain literal would end at the first NUL.
        std::string text;
        const char* refusal; // empty: a project
        int droppedLines;
        int droppedEntries;
    };
    // In the unnamed-header row, "[ ]" closes section A without opening another: the header and
    // "stray" make 2 dropped lines, and k=v makes 1 dropped entry. The "\x7f" literal is split
    // before "ELF" because E is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"plain text", "just text\n", "not a project file: no section or key=value line", 1, 0},
        {"comments only", "; one\n;two\n", "not a project file: no section or key=value line", 2, 0},
        {"NUL byte", std::string("[A]\nx=1\n\0rest\n", 14), "not a project file: it holds NUL bytes", 0, 0},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "not a project file: it holds NUL bytes", 0, 0},
        {"empty", "", "", 0, 0},
        {"blank lines only", " \n\t\r\n\n", "", 0, 0},
        {"a section alone", "[A]\n", "", 0, 0},
        {"key=value outside a section only", "a=b\n", "", 0, 1},
        {"sections and entries", "[A]\nx=1\n[B]\r\ny = 2\r\n", "", 0, 0},
        {"comment and stray text", "; note\nstray\n[A]\nx=1\n", "", 2, 0},
        {"stray text and # inside a section are kept", "[A]\nstray\n# hash\nx=1\n", "", 0, 0},
        {"comment inside a section", "[A]\nx=1\n  ; note\n", "", 1, 0},
        {"entries before the first section", "a=1\nb=2\n[A]\nx=1\n", "", 0, 2},
        {"an unnamed header leaves what follows outside", "[A]\nx=1\n[ ]\nk=v\nstray\n", "", 2, 1},
        {"the signed-file comment is no loss", kHeader + "[A]\nx=1\n", "", 0, 0},
        {"a comment after the signed-file comment", kHeader + "; mine\n[A]\nx=1\n", "", 1, 0},
        {"the signed-file comment away from the top", "[A]\nx=1\n" + kHeader, "", 4, 0},
        {"half of the signed-file comment", "; ------- Zarn Orvane: signed project file\r\n; other\n[A]\nx=1\n", "", 1,
         0},
        {"XML is left to the loader", "<?xml version=\"1.0\"?>\n<a/>\n", "", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The size is passed separately, so bytes behind a NUL are examined too.
        const ProjectTextFindings found = examineProjectText(c.text.data(), int(c.text.size()));
        EXPECT_STREQ(projectTextRefusal(found).text(), c.refusal);
        EXPECT_EQ(found.droppedLines, c.droppedLines);
        EXPECT_EQ(found.droppedEntries, c.droppedEntries);
    }
}

TEST(ProjectText, NamesWhatWasDropped)
{
    struct Case
    {
        int lines;
        int entries;
        const char* expected;
    };
    // A zero count leaves its part out, 1 takes the singular noun and verb, and two parts are
    // joined by a comma.
    const Case cases[] = {
        {0, 0, ""},
        {1, 0, "1 line that is neither a section nor key=value was dropped"},
        {2, 0, "2 lines that are neither a section nor key=value were dropped"},
        {0, 1, "1 key=value line outside any section was dropped"},
        {3, 2, "3 lines that are neither a section nor key=value were dropped, 2 key=value lines outside any "
               "section were dropped"},
    };
    for (const Case& c : cases)
    {
        ProjectTextFindings found;
        found.droppedLines = c.lines;
        found.droppedEntries = c.entries;
        EXPECT_STREQ(droppedLinesText(found).text(), c.expected);
    }
}

} // namespace
