#pragma once

// Whether a file's bytes are a project at all, and which of its lines signing would drop: the one
// rule the window, zarnsign sign and its dry run apply before a project is signed. Signing
// rewrites the file from its document, which keeps only sections and their lines; a text that is
// no project would be left empty, and lines the document drops would go unseen.

#include "base/ZString.h"

struct ProjectTextFindings
{
    bool holdsNul = false;       // a NUL byte (the format ends the text there: the rest would be lost)
    bool refused = false;        // its first line marks it as XML or JSON (loading refuses it)
    bool hasContent = false;     // a line that is not blank
    bool hasProjectLine = false; // a section line or a key=value line
    int droppedLines = 0;        // lines that are neither a section nor key=value (comments,
                                 // stray text outside a section, "[ ]"), not counting the
                                 // comment that opens a signed file
    int droppedEntries = 0;      // key=value lines outside any section
};

// Reads text (length bytes) as signing loads a project file and tells what it found.
ProjectTextFindings examineProjectText(const char* text, int length);

// Why the text is no project file: "not a project file: it holds NUL bytes" or "not a project
// file: no section or key=value line" (a text with no line but blank ones is an empty project).
// Empty when it is one, or when loading refuses it anyway (XML, JSON).
Zarn::ZString projectTextRefusal(const ProjectTextFindings& findings);

// What signing drops, one clause per kind: "2 lines that are neither a section nor key=value
// were dropped", "1 key=value line outside any section was dropped"; empty when nothing is.
Zarn::ZString droppedLinesText(const ProjectTextFindings& findings);
