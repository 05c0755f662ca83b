#pragma once

// Why the last system call failed, as the system words it, for messages that say why.

#include "base/ZString.h"

namespace Zarn::platform
{

// The system's reason for the last failed call of this thread ("Read-only file system"):
// strerror(errno) on POSIX; on Windows the message of GetLastError(), else of errno. Empty when
// no failure is known since clearLastError.
ZString lastErrorText();
// Forgets the last failure, so that lastErrorText tells only of the calls that follow.
void clearLastError();

} // namespace Zarn::platform
