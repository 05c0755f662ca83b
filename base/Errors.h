#pragma once

#include "base/ZList.h"
#include "base/ZString.h"

namespace Zarn
{

// Receives each user-facing error message once, as one finished line.
class ErrorMessageCallback
{
public:
    virtual ~ErrorMessageCallback() = default;
    virtual void onErrorMessage(int code, const ZString& message) = 0; // code: kMessageError or kMessageNote
};

// The codes of onErrorMessage: an error, or a note about work that was done (logged as a plain
// line).
constexpr int kMessageError = 0;
constexpr int kMessageNote = 1;

// Severity of logMessage lines; the program uses kSeverityError.
constexpr int kSeverityError = 2;

// Formats and hands the text to callback (nothing when callback is null).
void reportError(ErrorMessageCallback* callback, const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Formats and hands the text to every registered callback, in list order.
void reportErrorToAll(const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// One debug line "%d-%p: %s" + text: counter, thread id, severity prefix ("ERROR: " for 2).
void logMessage(int severity, const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The process-wide callback list; created on first registration.
void addErrorCallback(ErrorMessageCallback* callback);
void removeErrorCallback(ErrorMessageCallback* callback);
// Deletes the list at shutdown.
void deleteErrorCallbacks();

} // namespace Zarn
