#pragma once

// Proves, piece by piece, that a text reads back as exactly the lines meant (the lines of a
// document as getAllLines gives them): it runs the text through the format's own splitter and
// parser and compares each section start and line with the next expected one, without building
// a document. Used to check a file we wrote before it replaces the old one.

#include "base/ZStringList.h"
#include "project/IniFile.h"
#include "project/IniLineSplitter.h"
#include "project/IniParser.h"

#include <string>
#include <string_view>

// The expected lines, one at a time.
class IniLineSource
{
public:
    virtual ~IniLineSource() = default;
    // The next line; false after the last. Its bytes live until the next call.
    virtual bool next(std::string_view& line) = 0;
};

// A document's lines, headers included, excluding no section.
class IniDocumentLines : public IniLineSource
{
public:
    explicit IniDocumentLines(const IniFile& document) : cursor(document, Zarn::ZString::empty) {}
    bool next(std::string_view& line) override;

private:
    IniFile::LineCursor cursor;
};

// The lines of a list.
class IniListLines : public IniLineSource
{
public:
    explicit IniListLines(const Zarn::ZStringList& list) : lines(list) {}
    bool next(std::string_view& line) override;

private:
    const Zarn::ZStringList& lines;
    int position = 0;
};

class IniReadBack : private IniLineSink, private IniParseTarget
{
public:
    // asFile: read as IniFile::load reads a file (leading blanks dropped, a NUL byte ends the
    // text); otherwise as loadFromStream reads a stream.
    IniReadBack(IniLineSource& expected, bool asFile);

    void addPiece(const char* piece, int length);
    // True when the whole text read back as the expected lines, no more and no fewer.
    bool finish();

private:
    void addLine(const char* text, int length) override; // from the splitter
    void startSection(const Zarn::ZString& name) override;
    void addLine(std::string_view line) override; // from the parser
    void expect(std::string_view line);

    IniLineSource& expected;
    const bool file;
    IniLineSplitter splitter;
    IniParser parser;
    bool ended = false;    // a NUL byte ended a file's text
    bool differs = false;  // a line was not the expected one, or the text was refused
    std::string header;
};
