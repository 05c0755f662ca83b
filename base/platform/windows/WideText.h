#pragma once

// Paths and texts in the UTF-16 form of the Win32 calls.

#include "base/ZString.h"

namespace Zarn::platform
{

// The UTF-16 form of a text for the duration of one system call. It converts a private copy:
// the original's block may be shared with other threads, whose own conversions would replace
// the converted text while the call still reads it.
class WideText
{
public:
    explicit WideText(const ZString& text) : own(text.copyWithReserve(0)), wide(own.toWide()) {}
    explicit WideText(const char* text) : WideText(ZString(text)) {}
    const wchar_t* get() const { return wide; }

private:
    ZString own;
    const wchar_t* wide;
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
};

} // namespace Zarn::platform
