/*
 * Formats printf-style messages and sends them either to callbacks, given directly or registered
 * in one process-wide list, or to the platform's debug output. The two paths are separate: a
 * logged line reaches no callback. The list has no lock, so registering, reporting and deleting
 * must not overlap.
 */
#include "base/Errors.h"

#include "base/Clock.h"
#include "base/platform/Platform.h"

#include <cstdarg>

namespace Zarn
{
namespace
{

// Absent until the first registration; nothing in the program registers by default.
ZList<ErrorMessageCallback*>* errorCallbacks = nullptr;

const char* severityPrefix(int severity)
{
    return severity == kSeverityError ? "ERROR: " : "";
}

} // namespace

void reportError(ErrorMessageCallback* callback, const char* pattern, ...)
{
    if (callback == nullptr)
        return;
    va_list args;
    va_start(args, pattern);
    const ZString text = ZString::formatV(pattern, args);
    va_end(args);
    callback->onErrorMessage(0, text);
}

void reportErrorToAll(const char* pattern, ...)
{
    if (errorCallbacks == nullptr || errorCallbacks->isEmpty())
        return;
    va_list args;
    va_start(args, pattern);
    const ZString text = ZString::formatV(pattern, args);
    va_end(args);
    for (ErrorMessageCallback* callback : *errorCallbacks)
        callback->onErrorMessage(0, text);
}

void logMessage(int severity, const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const ZString text = ZString::formatV(pattern, args);
    va_end(args);
    // With severity 2, counter 1500 and text "disk full", the line reads "1500-", the thread id,
    // then ": ERROR: disk full". The cast to int makes the counter negative after about 24.8 days.
    ZString line = ZString::format("%d-%p: %s", static_cast<int>(getMillisecondCounter()),
                                   reinterpret_cast<void*>(platform::currentThreadId()),
                                   severityPrefix(severity));
    line.append(text);
    line.append('\n');
    platform::debugOutput(line);
}

void addErrorCallback(ErrorMessageCallback* callback)
{
    if (errorCallbacks == nullptr)
        errorCallbacks = new ZList<ErrorMessageCallback*>();
    errorCallbacks->add(callback);
}

void removeErrorCallback(ErrorMessageCallback* callback)
{
    if (errorCallbacks != nullptr)
        errorCallbacks->remove(callback);
}

void deleteErrorCallbacks()
{
    delete errorCallbacks;
    // Null again, so reportErrorToAll returns early and a later registration builds a new list.
    errorCallbacks = nullptr;
}

} // namespace Zarn
