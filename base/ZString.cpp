/*
 * Implements a byte string as a handle to one malloc'ed block holding a reference count, a
 * capacity, an optional UTF-16 copy and the text. Copying a string only raises the count; append
 * and clearAndReserve write into the block when it is private and large enough, and otherwise
 * switch to another one first. The transformations leave their source text alone and return a
 * fresh block or, where nothing changes, often the shared one. No length is stored, so length()
 * scans for the terminator. The UTF conversions at the end serve the wide constructor and toWide.
 */
#include "base/ZString.h"

#include "base/SizeCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>

namespace Zarn
{

// UTF-16 copy of a block's text, made by toWide and kept for reuse.
struct WideBuffer
{
    WideChar* data = nullptr;
    int size = 0; // in 16-bit units, terminator included
};

struct ZStringBlock
{
    // Number of owners. A count of 1 is what permits writing to the text in place.
    std::atomic<int32_t> references;
    // Null until toWide first needs it; owned by the block and freed with it in release.
    WideBuffer* wide;
    int32_t capacity; // text bytes, terminator not counted
    char text[];      // capacity + 1 bytes follow the header
};

namespace
{

// The new block belongs to the caller with a count of 1. Only the first text byte is set, so
// whoever fills the rest must also write the terminator.
ZStringBlock* allocateBlock(int capacity)
{
    if (capacity < 0)
        capacity = 0;
    void* memory = std::malloc(sizeof(ZStringBlock) + static_cast<size_t>(capacity) + 1);
    if (memory == nullptr)
        std::abort(); // no operation has a failure path for this; continuing would corrupt text
    auto* block = static_cast<ZStringBlock*>(memory);
    // malloc returns raw storage, so the atomic is constructed in place here and destroyed by hand
    // in release.
    new (&block->references) std::atomic<int32_t>(1);
    block->wide = nullptr;
    block->capacity = capacity;
    block->text[0] = 0;
    return block;
}

ZStringBlock* retain(ZStringBlock* block)
{
    // Relaxed order is enough: the caller already reaches the block through a live reference, so
    // it cannot be freed meanwhile.
    block->references.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void release(ZStringBlock* block)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last owner. The
    // acquire-release order makes the other owners' accesses finish before the block is freed.
    if (block == nullptr || block->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (block->wide != nullptr)
    {
        delete[] block->wide->data;
        delete block->wide;
    }
    block->references.~atomic();
    std::free(block);
}

// Bytes before the first NUL, at most maxLength.
int boundedLength(const char* text, int maxLength)
{
    int n = 0;
    while (n < maxLength && text[n] != 0)
        ++n;
    return n;
}

// Exactly count bytes are copied, without looking for a NUL. A capacity below count is raised to
// count.
ZStringBlock* blockWithText(const char* bytes, int count, int capacity)
{
    ZStringBlock* block = allocateBlock(std::max(count, capacity));
    std::memcpy(block->text, bytes, static_cast<size_t>(count));
    block->text[count] = 0;
    return block;
}

// Copy-on-write step: makes block unshared with room for needed bytes. The replaced block is
// returned, not released, so text taken from it stays valid until the caller releases it.
ZStringBlock* makeRoom(ZStringBlock*& block, int needed)
{
    // The acquire load pairs with the decrement in release: once 1 is seen, former owners have
    // finished with the text and it may be overwritten.
    if (block->capacity >= needed && block->references.load(std::memory_order_acquire) == 1)
        return nullptr;
    ZStringBlock* old = block;
    // The old capacity is kept as a lower bound, so unsharing never loses reserved room: a shared
    // block of capacity 20 that needs 5 is copied into one of 20.
    block = blockWithText(old->text, static_cast<int>(std::strlen(old->text)),
                          std::max(needed, static_cast<int>(old->capacity)));
    return old;
}

// The C library's case mapping in the C locale, independent of the process locale.
char upper(char c)
{
    // Bytes from 80h up pass through unchanged, so multi-byte UTF-8 sequences survive case mapping
    // and the text keeps its length.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBlank(char c)
{
    // Without the cast, bytes 80h-FFh would be negative where char is signed and would count as
    // blank. NUL counts as blank too, which ends the digit loop in parseInt64.
    return static_cast<unsigned char>(c) <= 32;
}

int lastIndexOf(const char* text, char c)
{
    const char* found = std::strrchr(text, c);
    return found == nullptr ? -1 : static_cast<int>(found - text);
}

// Position of the last separator and of the last dot.
void pathMarks(const char* text, int& separator, int& dot)
{
    // Both are -1 when missing, so "dot > separator" holds only if the last path component has a
    // dot. With '/' as separator, "a.b/c" gives 3 and 1, hence no extension.
    separator = lastIndexOf(text, kPathSeparator);
    dot = lastIndexOf(text, '.');
}

// Sequence length by lead byte; stray continuation bytes and F8h-FFh stand for themselves.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    return 1;
}

} // namespace

// Static storage is zeroed first, so this object's own constructor finds a null block and
// allocates the one that later default constructions share.
const ZString ZString::empty;

// ---- Construction ------------------------------------------------------------------

ZString::ZString(ZStringBlock* owned) : block(owned)
{
}

// Before the shared empty value is constructed its block is null: take a fresh one then.
ZString::ZString() : block(empty.block != nullptr ? retain(empty.block) : allocateBlock(0))
{
}

ZString::ZString(const char* utf8) : ZString(utf8, kNoMaxLength)
{
}

ZString::ZString(const char* utf8, int maxLength) : block(nullptr)
{
    // At most maxLength bytes are read, so a piece of a longer or unterminated buffer can be
    // passed.
    const int n = (utf8 == nullptr || maxLength <= 0) ? 0 : boundedLength(utf8, maxLength);
    if (n > 0)
    {
        block = blockWithText(utf8, n, n);
        return;
    }
    ZString none;
    // Takes over the reference held by none, which is left with null; release accepts that.
    std::swap(block, none.block);
}

ZString::ZString(const WideChar* utf16) : block(nullptr)
{
    // The first pass only measures, the second writes. n leaves out the terminator, for which
    // allocateBlock adds a byte.
    const int n = utf16 == nullptr ? 0 : utf16ToUtf8(utf16, nullptr);
    block = allocateBlock(n);
    if (n > 0)
        utf16ToUtf8(utf16, block->text);
}

ZString::ZString(int32_t value) : block(nullptr)
{
    // The longest result, "-2147483648", takes 11 characters and a terminator.
    char digits[16];
    int pos = sizeof(digits) - 1;
    digits[pos] = 0;
    // Widened so that the most negative value can be negated.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    // Digits are produced from the last to the first. The test comes after the body so that 0
    // still yields one digit.
    do
    {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--pos] = '-';
    // For -42, pos ends at 12 and n is 16 - 1 - 12 = 3.
    const int n = static_cast<int>(sizeof(digits)) - 1 - pos;
    block = blockWithText(digits + pos, n, n);
}

ZString::ZString(const ZString& other)
    : block(other.block != nullptr ? retain(other.block) : allocateBlock(0))
{
}

ZString::ZString(ZString&& other) noexcept : ZString()
{
    // The moved-from string receives the empty text and stays usable.
    std::swap(block, other.block);
}

ZString& ZString::operator=(const ZString& other)
{
    if (block == other.block && block != nullptr)
        return *this;
    ZStringBlock* next = other.block != nullptr ? retain(other.block) : allocateBlock(0);
    release(block);
    block = next;
    return *this;
}

ZString& ZString::operator=(ZString&& other) noexcept
{
    // No count changes: the previous text passes to other and lives until other is assigned or
    // destroyed.
    std::swap(block, other.block);
    return *this;
}

ZString::~ZString()
{
    release(block);
    block = nullptr; // the shared empty value reads as "not yet there" after its destruction
}

ZString ZString::copyWithReserve(int n) const
{
    if (n < 0)
        return *this;
    const int len = length();
    // The result is never shared, so the case mappings and removeWhitespace can write straight
    // into its block.
    return ZString(blockWithText(block->text, len, std::max(len, n)));
}

// ---- Access ------------------------------------------------------------------------

const char* ZString::text() const
{
    return block->text;
}

int ZString::length() const
{
    return static_cast<int>(std::strlen(block->text));
}

bool ZString::isEmpty() const
{
    return block->text[0] == 0;
}

int ZString::capacity() const
{
    return block->capacity;
}

int ZString::referenceCount() const
{
    return block->references.load(std::memory_order_acquire);
}

const WideChar* ZString::toWide() const
{
    // The empty text is shared process-wide; answering it without the block's buffer keeps
    // threads that never share a string visibly from racing on that buffer.
    static const WideChar noText[1] = {0};
    if (block->text[0] == 0)
        return noText;

    // Capacity serves as the byte limit because the conversion stops at the NUL anyway, which
    // saves a strlen. The added unit is the terminator.
    const int units = utf8ToUtf16(block->text, block->capacity, nullptr) + 1;
    if (block->wide == nullptr)
        block->wide = new WideBuffer;
    WideBuffer& buffer = *block->wide;
    // The buffer only grows. Strings sharing this block share it as well, so a toWide on one of
    // them can invalidate a pointer obtained through another.
    if (buffer.size < units)
    {
        delete[] buffer.data;
        buffer.data = new WideChar[static_cast<size_t>(units)];
        buffer.size = units;
    }
    // Converted anew on each call, since the text may have been edited in place after the last
    // one.
    utf8ToUtf16(block->text, block->capacity, buffer.data);
    return buffer.data;
}

// ---- In place ----------------------------------------------------------------------

void ZString::append(const ZString& other)
{
    append(other.text(), kNoMaxLength);
}

void ZString::append(const char* utf8, int maxLength)
{
    if (utf8 == nullptr || maxLength <= 0)
        return;
    // Measured before anything is written: when a string is appended to itself, the copy
    // overwrites the terminator that marks its end.
    const int added = boundedLength(utf8, maxLength);
    if (added == 0)
        return;
    const int len = length();
    // utf8 may point into this string's own block: the old block lives until the copy is done.
    ZStringBlock* old = makeRoom(block, checkedSizeSum(len, added, "ZString"));
    std::memmove(block->text + len, utf8, static_cast<size_t>(added));
    block->text[len + added] = 0;
    // Null when the text was extended in place, which release ignores.
    release(old);
}

void ZString::append(char c)
{
    // The length of 1 makes a terminator after c unnecessary. A NUL adds nothing, because
    // boundedLength then returns 0.
    append(&c, 1);
}

void ZString::clearAndReserve(int n)
{
    // A private block that is large enough is reused. Otherwise the text is dropped without being
    // copied, unlike in makeRoom.
    if (block->capacity >= n && block->references.load(std::memory_order_acquire) == 1)
    {
        block->text[0] = 0;
        return;
    }
    ZStringBlock* fresh = allocateBlock(std::max(n, 0));
    release(block);
    block = fresh;
}

ZString operator+(const ZString& a, const ZString& b)
{
    return a + b.text();
}

ZString operator+(const ZString& a, const char* b)
{
    const int la = a.length();
    const size_t bytes = b == nullptr ? 0 : std::strlen(b);
    // Clamped before narrowing, so that a huge length cannot turn into a small or negative int.
    const int lb = bytes > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
    ZStringBlock* block = allocateBlock(checkedSizeSum(la, lb, "ZString"));
    std::memcpy(block->text, a.text(), static_cast<size_t>(la));
    if (lb > 0)
        std::memcpy(block->text + la, b, static_cast<size_t>(lb));
    block->text[la + lb] = 0;
    return ZString(block);
}

ZString operator+(const char* a, const ZString& b)
{
    return ZString(a) + b;
}

// ---- Formatting --------------------------------------------------------------------

ZString ZString::format(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    ZString result = formatV(pattern, args);
    va_end(args);
    return result;
}

ZString ZString::formatV(const char* pattern, va_list args)
{
    ZString result(allocateBlock(kFormatFirstCapacity));
    va_list first;
    // vsnprintf uses up the list it is given, and the arguments may be needed for a second pass.
    va_copy(first, args);
    // n is the length of the full output without its terminator, even if the output was cut.
    const int n = std::vsnprintf(result.block->text, kFormatFirstCapacity, pattern, first);
    va_end(first);
    if (n < kFormatFirstCapacity) // -1 (a formatting error) included
        return result;

    // The size includes the terminator: n = 512 gives 513. Adding in 64 bits keeps n + 1 from
    // overflowing when n is INT_MAX.
    const int size = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(n) + 1, kMaxFormatLength));
    ZStringBlock* old = makeRoom(result.block, size);
    release(old);
    va_list second;
    va_copy(second, args);
    std::vsnprintf(result.block->text, static_cast<size_t>(size), pattern, second);
    va_end(second);
    return result;
}

// ---- Comparison and search ---------------------------------------------------------

int ZString::compare(const ZString& a, const ZString& b, bool ignoreCase, int maxLength)
{
    const char* x = a.text();
    const char* y = b.text();
    // A maxLength of 0 or less compares nothing and yields 0.
    for (int i = 0; i < maxLength; ++i)
    {
        if (ignoreCase)
        {
            // Signed bytes: 80h-FFh order below ASCII, as the C library's comparison did.
            const auto cx = static_cast<signed char>(upper(x[i]));
            const auto cy = static_cast<signed char>(upper(y[i]));
            if (cx != cy)
                return cx < cy ? -1 : 1;
        }
        else
        {
            const auto cx = static_cast<unsigned char>(x[i]);
            const auto cy = static_cast<unsigned char>(y[i]);
            if (cx != cy)
                return cx < cy ? -1 : 1;
        }
        // Both bytes are equal here, so both texts end together. If only one had ended, its 0
        // would already have differed from the other's byte.
        if (x[i] == 0)
            return 0;
    }
    return 0;
}

bool ZString::equals(const ZString& other) const
{
    // Strings sharing a block are equal without reading the text.
    return block == other.block || std::strcmp(block->text, other.block->text) == 0;
}

bool ZString::equalsIgnoreCase(const ZString& other) const
{
    return compare(*this, other, true, kNoMaxLength) == 0;
}

bool ZString::endsWithIgnoreCase(const ZString& suffix) const
{
    const int len = length();
    const int suffixLength = suffix.length();
    // An empty suffix does not count as a match.
    if (suffixLength == 0 || suffixLength > len)
        return false;
    const char* tail = block->text + (len - suffixLength);
    for (int i = 0; i < suffixLength; ++i)
        if (upper(tail[i]) != upper(suffix.block->text[i]))
            return false;
    return true;
}

int ZString::indexOf(char c, bool ignoreCase) const
{
    const char wanted = ignoreCase ? upper(c) : c;
    for (int i = 0; block->text[i] != 0; ++i)
        if ((ignoreCase ? upper(block->text[i]) : block->text[i]) == wanted)
            return i;
    return -1;
}

int ZString::indexOf(const ZString& sub, bool ignoreCase) const
{
    // strstr would find an empty text at position 0; here it counts as not found.
    if (sub.isEmpty())
        return -1;
    if (ignoreCase)
        return toLowerCase().indexOf(sub.toLowerCase(), false);
    const char* found = std::strstr(block->text, sub.block->text);
    return found == nullptr ? -1 : static_cast<int>(found - block->text);
}

int ZString::indexOfFrom(const ZString& sub, int from) const
{
    const int len = length();
    const int subLength = sub.length();
    if (from < 0 || len == 0 || subLength == 0 || from + subLength > len)
        return -1;
    const char* found = std::strstr(block->text + from, sub.block->text);
    // Counted from the start of the text, not from the parameter: "abc" in "abcabc" from 1 gives
    // 3.
    return found == nullptr ? -1 : static_cast<int>(found - block->text);
}

// ---- Transformations ---------------------------------------------------------------

ZString ZString::slice(int pos, int len) const
{
    const int total = length();
    // Rejecting positions at or past the end lets callers pass separator + 1 even when the
    // separator is the last byte.
    if (len == 0 || pos < 0 || pos >= total)
        return ZString();
    // A negative len means "to the end"; from position 0 that is the whole text, which is shared
    // instead of copied.
    if (len < 0)
    {
        if (pos == 0)
            return *this;
        len = total - pos;
    }
    // Cuts a len that runs past the end: "hello" from 3 with len 10 gives "lo".
    len = std::min(len, total - pos);
    return ZString(blockWithText(block->text + pos, len, len));
}

ZString ZString::toLowerCase() const
{
    ZString result = copyWithReserve(0);
    for (char* p = result.block->text; *p != 0; ++p)
        *p = lower(*p);
    return result;
}

ZString ZString::toUpperCase() const
{
    ZString result = copyWithReserve(0);
    for (char* p = result.block->text; *p != 0; ++p)
        *p = upper(*p);
    return result;
}

ZString ZString::trim() const
{
    const int len = length();
    int start = 0;
    int end = len;
    // The start < end bound stops the scan on a text of blanks only. For "  a " start is 2 and end
    // is 3.
    while (start < end && isBlank(block->text[start]))
        ++start;
    while (end > start && isBlank(block->text[end - 1]))
        --end;
    if (start == 0 && end == len)
        return *this;
    return start == end ? ZString() : slice(start, end - start);
}

ZString ZString::trimAndUnquote() const
{
    const ZString trimmed = trim();
    const int len = trimmed.length();
    const char first = trimmed.block->text[0];
    // Two bytes are required so that a lone quote is not taken as both ends. One pair is removed,
    // and blanks inside it stay.
    if (len >= 2 && (first == '"' || first == '\'') && trimmed.block->text[len - 1] == first)
        return trimmed.slice(1, len - 2);
    return trimmed;
}

ZString ZString::removeWhitespace() const
{
    ZString result = copyWithReserve(0);
    // Writing never overtakes reading, so the copy is large enough; its capacity stays at the
    // original length.
    char* out = result.block->text;
    for (const char* in = block->text; *in != 0; ++in)
        if (!isBlank(*in))
            *out++ = *in;
    *out = 0;
    return result;
}

ZString ZString::replace(const ZString& sub, const ZString& with) const
{
    const int subLength = sub.length();
    if (subLength == 0)
        return *this;
    // Starts on the shared empty block; the first append that adds bytes moves it to a private
    // one.
    ZString result;
    const char* rest = block->text;
    for (const char* found = std::strstr(rest, sub.text()); found != nullptr;
         found = std::strstr(rest, sub.text()))
    {
        result.append(rest, static_cast<int>(found - rest));
        result.append(with);
        // The search resumes behind the match, so inserted text is not searched again: replacing
        // "aa" by "b" in "aaa" gives "ba".
        rest = found + subLength;
    }
    // Each match moves rest by at least one byte, so an unmoved rest means nothing was found.
    if (rest == block->text)
        return *this;
    result.append(rest, kNoMaxLength);
    return result;
}

// ---- Numbers -----------------------------------------------------------------------

bool ZString::parseInt64(int64_t& value) const
{
    const char* p = block->text;
    if (*p == 0)
        return false;
    while (*p != 0 && isBlank(*p))
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t magnitude = 0; // unsigned, so that overflow wraps instead of being undefined
    // Ends at the first blank or the NUL; what follows a blank is ignored, so "12 apples" gives
    // 12. A plus sign is rejected. On false, value is left untouched.
    for (; !isBlank(*p); ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        magnitude = magnitude * 10u + static_cast<uint64_t>(*p - '0');
    }
    // Subtracting from zero modulo 2^64 gives the bit pattern of the negative number, and the most
    // negative value needs no special case.
    if (negative)
        magnitude = 0u - magnitude;
    value = static_cast<int64_t>(magnitude);
    return true;
}

int64_t ZString::getIntValue(int64_t defaultValue) const
{
    int64_t value = 0;
    return parseInt64(value) ? value : defaultValue;
}

// ---- Paths -------------------------------------------------------------------------

ZString ZString::getFileName() const
{
    const int separator = lastIndexOf(block->text, kPathSeparator);
    // Text ending in a separator gives an empty name.
    return separator < 0 ? *this : slice(separator + 1);
}

ZString ZString::getParentFolder() const
{
    int len = length();
    // A trailing separator is not counted as a level: with '/', "/a/b/" gives "/a".
    if (len > 0 && block->text[len - 1] == kPathSeparator)
        --len;
    int separator = -1;
    for (int i = 0; i < len; ++i)
        if (block->text[i] == kPathSeparator)
            separator = i;
    if (separator < 0)
        return ZString();
    // A separator at position 0 is the root and is kept: "/a" gives "/", not an empty text.
    return separator == 0 ? slice(0, 1) : slice(0, separator);
}

ZString ZString::getExtension() const
{
    int separator, dot;
    pathMarks(block->text, separator, dot);
    // The result includes the dot.
    return dot > separator ? slice(dot) : ZString();
}

ZString ZString::withoutExtension() const
{
    int separator, dot;
    pathMarks(block->text, separator, dot);
    return dot > separator ? slice(0, dot) : *this;
}

ZString ZString::getBaseName() const
{
    int separator, dot;
    pathMarks(block->text, separator, dot);
    // For "dir/a.tar.gz" with '/', separator is 3 and dot is 9, so 5 bytes from 4 give "a.tar".
    if (dot > separator)
        return slice(separator + 1, dot - separator - 1);
    return separator < 0 ? *this : slice(separator + 1);
}

ZString ZString::withExtension(const ZString& ext) const
{
    // ext must bring its own dot; none is inserted.
    return withoutExtension() + ext;
}

ZString ZString::withTrailingBackslash() const
{
    const int len = length();
    // An empty text fails this test and becomes a single separator.
    if (len > 0 && block->text[len - 1] == kPathSeparator)
        return *this;
    const char separator[2] = {kPathSeparator, 0};
    return *this + separator;
}

// ---- Other -------------------------------------------------------------------------

ZString ZString::randomName()
{
    constexpr int kLength = 6;
    static std::mutex lock;
    static std::mt19937 generator(static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count() ^
        std::chrono::steady_clock::now().time_since_epoch().count()));

    char name[kLength + 1];
    {
        // The generator is shared by all threads and each draw changes its state, so the draws are
        // made under the lock.
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < kLength; ++i)
        {
            // 0-25 give letters and 26-35 digits: 26 becomes '0' and 35 becomes '9'.
            const int v = static_cast<int>(generator() % 36u);
            name[i] = static_cast<char>(v < 26 ? 'A' + v : '0' + (v - 26));
        }
    }
    name[kLength] = 0;
    return ZString(name);
}

// ---- UTF conversions ---------------------------------------------------------------

int utf8Encode(uint32_t codePoint, char* out)
{
    // Writes nothing for 0, since a NUL byte would end the text early.
    if (codePoint == 0)
        return 0;
    if (codePoint < 0x80)
    {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000)
    {
        // 20ACh becomes E2h 82h ACh: the top 4 bits, then two groups of 6.
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

int utf8Decode(const char* bytes, int available, uint32_t& codePoint)
{
    if (available <= 0 || bytes[0] == 0)
        return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const int length = sequenceLength(lead);
    // A sequence cut off by the end of the input reads as the end, so callers stop there.
    if (length > available)
        return 0;
    if (length == 1)
    {
        codePoint = lead;
        return 1;
    }

    // Continuation bytes are taken as they are; a terminator among them cuts the sequence.
    uint32_t tail[3] = {0, 0, 0};
    int present = 1;
    while (present < length && bytes[present] != 0)
    {
        tail[present - 1] = static_cast<unsigned char>(bytes[present]) & 0x3Fu;
        ++present;
    }
    // A lead byte directly before the terminator stands for itself.
    if (present == 1)
    {
        codePoint = lead;
        return 1;
    }
    // Continuation bytes missing before a NUL count as 0 in these sums. E2h 82h ACh gives (2 * 64
    // + 2) * 64 + 44 = 20ACh.
    if (length == 2)
        codePoint = (lead & 0x1Fu) * 0x40u + tail[0];
    else if (length == 3)
        codePoint = ((lead & 0x0Fu) * 0x40u + tail[0]) * 0x40u + tail[1];
    else
        codePoint = ((lead & 0x07u) * 0x40u + tail[0]) * 0x1000u + tail[1] * 0x40u + tail[2];
    return present;
}

int utf16ToUtf8(const WideChar* wide, char* out)
{
    int count = 0;
    char scratch[4];
    for (int i = 0; wide[i] != 0;)
    {
        uint32_t codePoint = static_cast<uint16_t>(wide[i]);
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
        {
            const uint32_t next = static_cast<uint16_t>(wide[i + 1]);
            // Stopping here also keeps i += 2 from stepping over the terminator.
            if (next == 0)
                break; // a lone half at the end is dropped
            // Combined whatever the second unit is, with the formula for a proper pair.
            codePoint = codePoint * 0x400u + next - 0x35FDC00u;
            i += 2;
        }
        else
        {
            ++i;
        }
        // With a null out, the bytes go to scratch and are only counted. Otherwise out needs room
        // for the returned count and a terminator.
        const int n = utf8Encode(codePoint, out != nullptr ? out + count : scratch);
        count += n;
    }
    if (out != nullptr)
        out[count] = 0;
    return count;
}

int utf8ToUtf16(const char* bytes, int byteCount, WideChar* out)
{
    int units = 0;
    int pos = 0;
    while (pos < byteCount)
    {
        uint32_t codePoint = 0;
        const int consumed = utf8Decode(bytes + pos, byteCount - pos, codePoint);
        // Reached at a NUL as well as at a cut-off sequence, so byteCount may exceed the text
        // length.
        if (consumed == 0)
            break;
        pos += consumed;
        if (codePoint < 0x10000)
        {
            if (out != nullptr)
                out[units] = static_cast<WideChar>(codePoint);
            ++units;
        }
        else
        {
            if (out != nullptr)
            {
                // D7C0h is D800h less 40h, which takes off the 10000h offset after the shift:
                // 1F600h gives D83Dh and DE00h.
                out[units] = static_cast<WideChar>(0xD7C0u + (codePoint >> 10));
                out[units + 1] = static_cast<WideChar>(0xDC00u | (codePoint & 0x3FFu));
            }
            units += 2;
        }
    }
    if (out != nullptr)
        out[units] = 0;
    return units;
}

} // namespace Zarn
