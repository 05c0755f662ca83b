#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace Zarn
{

// The platform's path separator: every path function uses this one constant.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

#ifdef _WIN32
using WideChar = wchar_t; // UTF-16 unit of the system calls
#else
using WideChar = char16_t;
#endif

// Largest formatted text: longer output is cut to kMaxFormatLength - 1 bytes.
constexpr int kMaxFormatLength = 1048576;
// First formatting attempt; a formatted string keeps at least this capacity.
constexpr int kFormatFirstCapacity = 512;
// "No limit" for compare's maxLength.
constexpr int kNoMaxLength = 2147483647;

struct ZStringBlock;

// UTF-8 text in a reference-counted, copy-on-write block. Never null; never holds a NUL byte.
// Lengths and positions are bytes; "not found" is -1.
class ZString
{
public:
    // The shared empty text.
    static const ZString empty;

    ZString();
    ZString(const char* utf8);                      // copies up to the first NUL; null gives ""
    ZString(const char* utf8, int maxLength);       // at most maxLength bytes
    explicit ZString(const WideChar* utf16);        // converted with utf16ToUtf8
    explicit ZString(int32_t value);                // decimal text
    ZString(const ZString& other);
    ZString(ZString&& other) noexcept;
    ZString& operator=(const ZString& other);
    ZString& operator=(ZString&& other) noexcept;
    ~ZString();

    // n >= 0: unshared copy with capacity max(length, n); n < 0: shared copy.
    ZString copyWithReserve(int n) const;

    const char* text() const;
    int length() const;
    bool isEmpty() const;
    int capacity() const;
    int referenceCount() const;
    // NUL-terminated UTF-16 copy, valid until the next toWide on this block or its release.
    const WideChar* toWide() const;

    // In place, copy-on-write; capacity grows to exactly what is needed.
    void append(const ZString& other);
    void append(const char* utf8, int maxLength);
    void append(char c);
    void clearAndReserve(int n);

    friend ZString operator+(const ZString& a, const ZString& b);
    friend ZString operator+(const ZString& a, const char* b);
    friend ZString operator+(const char* a, const ZString& b);

    // printf patterns with C99 vsnprintf semantics; output cut at kMaxFormatLength - 1 bytes.
    static ZString format(const char* pattern, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;
    static ZString formatV(const char* pattern, va_list args);

    // Three-way -1/0/1; exact is unsigned byte order, ignoreCase compares upper-cased signed bytes.
    static int compare(const ZString& a, const ZString& b, bool ignoreCase, int maxLength = kNoMaxLength);
    bool equals(const ZString& other) const;
    bool equalsIgnoreCase(const ZString& other) const;
    bool endsWithIgnoreCase(const ZString& suffix) const;
    bool operator==(const ZString& other) const { return equals(other); }
    bool operator!=(const ZString& other) const { return !equals(other); }

    int indexOf(char c, bool ignoreCase = false) const;
    int indexOf(const ZString& sub, bool ignoreCase = false) const;
    int indexOfFrom(const ZString& sub, int from) const;

    ZString slice(int pos, int len = -1) const;
    ZString toLowerCase() const;
    ZString toUpperCase() const;
    ZString trim() const;
    ZString trimAndUnquote() const;
    ZString removeWhitespace() const;
    ZString replace(const ZString& sub, const ZString& with) const;

    // Decimal 64-bit integer; wraps on overflow; false on empty text or a non-digit.
    bool parseInt64(int64_t& value) const;
    int64_t getIntValue(int64_t defaultValue) const;

    // Path functions over kPathSeparator.
    ZString getFileName() const;
    ZString getParentFolder() const;
    ZString getExtension() const;
    ZString withoutExtension() const;
    ZString getBaseName() const;
    ZString withExtension(const ZString& ext) const;
    ZString withTrailingBackslash() const; // appends kPathSeparator unless present

    // Six characters A-Z, 0-9 from a clock-seeded generator (names temporary files).
    static ZString randomName();

private:
    explicit ZString(ZStringBlock* block);
    ZStringBlock* block;
};

// UTF conversions (not validating: see the implementation for the exact rules).
int utf8Encode(uint32_t codePoint, char* out);                              // 0 to 4 bytes
int utf8Decode(const char* bytes, int available, uint32_t& codePoint);      // bytes consumed, 0 at end
int utf16ToUtf8(const WideChar* wide, char* out);                           // out may be null
int utf8ToUtf16(const char* bytes, int byteCount, WideChar* out);           // out may be null

} // namespace Zarn
