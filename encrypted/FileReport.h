#pragma once

// The inspection report: who signed or encrypted a dropped file, with which key and when, and
// whether it verifies or decrypts with the keys the tool knows. Every problem becomes a line.

#include "base/Errors.h"
#include "base/ZList.h"
#include "base/ZString.h"
#include "base/ZStringList.h"

class TKey;

// Receives the report, one finished line per call (the main window's log, or a test).
class ReportLog
{
public:
    virtual ~ReportLog() = default;
    virtual void logLine(const Zarn::ZString& line) = 0;
};

// The known keys of an inspection: the records' key texts and names in list order, then the
// built-in verification key when the build has one.
void buildInspectionKeyLists(const Zarn::ZList<TKey*>& keys, Zarn::ZStringList& keyTexts,
                             Zarn::ZStringList& keyNames);

// Writes the report for the file at path to log: an empty line, "<file name>:", then the lines
// for a ".zovp" or ".zove" file (extension ignoring case); nothing more for other files.
// messageSink receives the verifier's "cannot load file: %s"; the decryptor's own messages are
// not shown. keys must not change during the call.
void inspectFile(const Zarn::ZString& path, const Zarn::ZList<TKey*>& keys, ReportLog& log,
                 Zarn::ErrorMessageCallback* messageSink);

// The user's text for a decrypt result code; "(unknown decrypt result)" for codes without one.
Zarn::ZString describeDecryptResult(int result);
