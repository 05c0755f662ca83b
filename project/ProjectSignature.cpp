#include "project/ProjectSignature.h"

#include "base/ZStringList.h"
#include "crypto/Sha1.h"
#include "project/IniFile.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using Zarn::ZList;
using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Bytes of the sorted lines gathered before each hash update: whole runs of blocks reach the
// compression at once instead of one short line at a time.
constexpr size_t kHashChunk = 64 * 1024;

// One kept line: its trimmed bytes inside the document's own text, and eight of them as a
// big-endian number (the sort key), which settles most comparisons without reading the text.
struct LineView
{
    uint64_t key;
    const char* text;
    uint32_t length;        // hashed
    uint32_t compareLength; // compared: the bytes before any NUL, as the C-string order has it
};

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// Lines that only carry layout or comments do not change what a project means.
bool isDigestLine(const char* trimmed, size_t length)
{
    return length != 0 && trimmed[0] != '#' && trimmed[0] != ';';
}

// The compared bytes depth to depth + 7, zero past the end: shorter lines order first.
uint64_t keyAt(const LineView& view, uint32_t depth)
{
    if (depth + 8 <= view.compareLength)
    {
        uint64_t key;
        std::memcpy(&key, view.text + depth, 8);
        return __builtin_bswap64(key);
    }
    uint64_t key = 0;
    for (uint32_t i = depth; i < depth + 8; ++i)
        key = (key << 8) | (i < view.compareLength ? static_cast<unsigned char>(view.text[i]) : 0u);
    return key;
}

LineView viewOf(const char* text, size_t length)
{
    LineView view{0, text, uint32_t(length), uint32_t(length)};
    const void* nul = std::memchr(text, 0, length);
    if (nul != nullptr)
        view.compareLength = uint32_t(static_cast<const char*>(nul) - text);
    view.key = keyAt(view, 0);
    return view;
}

// Ascending unsigned byte order, a line before every longer line it starts. Sorted by eight
// bytes at a time: lines whose keys tie are sorted again by their next eight bytes, so shared
// beginnings (every "Parameter..." line) cost one key each instead of a byte comparison per
// pair. A work list in place of recursion: identical long lines go many rounds deep.
void sortLines(std::vector<LineView>& lines)
{
    struct Range
    {
        size_t first, last;
        uint32_t depth; // the keys of [first, last) hold the bytes from depth
    };
    std::vector<Range> work{{0, lines.size(), 0}};
    while (!work.empty())
    {
        const Range range = work.back();
        work.pop_back();
        LineView* const first = lines.data() + range.first;
        LineView* const last = lines.data() + range.last;
        std::sort(first, last, [](const LineView& a, const LineView& b) { return a.key < b.key; });
        for (LineView* group = first; group < last;)
        {
            LineView* end = group + 1;
            while (end < last && end->key == group->key)
                ++end;
            if (end - group > 1)
            {
                // Lines ending inside these eight bytes equal each other and precede the rest.
                const uint32_t next = range.depth + 8;
                LineView* longer = std::partition(group, end, [next](const LineView& line) {
                    return line.compareLength <= next;
                });
                if (end - longer > 1)
                {
                    for (LineView* line = longer; line < end; ++line)
                        line->key = keyAt(*line, next);
                    work.push_back({size_t(longer - lines.data()), size_t(end - lines.data()), next});
                }
            }
            group = end;
        }
    }
}

// n of "SigName-n", "Signature-n" or "SignedBy-n" (a key written with quotes counts too); 0 for
// any other key.
int slotNumberOf(ZString key)
{
    if (key.length() >= 2 && key.text()[0] == '"' && key.text()[key.length() - 1] == '"')
        key = key.slice(1, key.length() - 2);
    for (const char* prefix : {"SigName-", "Signature-", "SignedBy-"})
    {
        const int length = static_cast<int>(std::strlen(prefix));
        if (key.length() <= length || key.length() > length + 9 || !key.slice(0, length).equals(prefix))
            continue;
        int number = 0;
        for (int i = length; i < key.length(); ++i)
        {
            const char c = key.text()[i];
            if (c < '0' || c > '9')
                return 0;
            number = number * 10 + (c - '0');
        }
        return number;
    }
    return 0;
}

void hashText(Sha1& sha, const ZString& text)
{
    sha.update(text.text(), static_cast<uint32_t>(text.length()));
}

} // namespace

ZString sigNameKey(int n)
{
    return ZString::format("SigName-%d", n);
}

ZString signatureKey(int n)
{
    return ZString::format("Signature-%d", n);
}

ZString signedByKey(int n)
{
    return ZString::format("SignedBy-%d", n);
}

void computeDigest(const IniFile& document, const ZString& signerName, uint8_t digest[kProjectDigestSize])
{
    ProjectDigester(document).digestFor(signerName, digest);
}

ProjectDigester::ProjectDigester(const IniFile& document) : linesHashed(Sha1::littleEndianWords)
{
    // The views point into the document's lines and into the section headers kept here (a
    // deque: its strings never move).
    std::deque<std::string> headers;
    std::vector<LineView> kept;
    size_t lineCount = 0;
    document.forEachLine(kSignaturesSection, [&lineCount](std::string_view, bool) { ++lineCount; });
    kept.reserve(lineCount); // no regrowth copies of a large project's views
    document.forEachLine(kSignaturesSection, [&](std::string_view line, bool isHeader) {
        if (isHeader)
        {
            headers.emplace_back(line);
            line = headers.back();
        }
        const char* start = line.data();
        const char* end = start + line.size();
        while (start < end && isBlank(*start))
            ++start;
        while (end > start && isBlank(end[-1]))
            --end;
        if (!isDigestLine(start, size_t(end - start)))
            return;
        kept.push_back(viewOf(start, size_t(end - start)));
    });
    sortLines(kept);

    // Hashing in pieces equals hashing the concatenation, without building all of it at once.
    std::vector<char> chunk;
    chunk.reserve(kHashChunk);
    for (const LineView& view : kept)
    {
        if (chunk.size() + view.length > kHashChunk && !chunk.empty())
        {
            linesHashed.update(chunk.data(), uint32_t(chunk.size()));
            chunk.clear();
        }
        if (view.length >= kHashChunk)
            linesHashed.update(view.text, view.length);
        else
            chunk.insert(chunk.end(), view.text, view.text + view.length);
    }
    if (!chunk.empty())
        linesHashed.update(chunk.data(), uint32_t(chunk.size()));
}

void ProjectDigester::digestFor(const ZString& signerName, uint8_t digest[kProjectDigestSize]) const
{
    Sha1 sha = linesHashed;
    hashText(sha, signerName);
    sha.finish();
    sha.getDigest(digest);
}

ZList<SignatureSlot> readSignatureSlots(const IniFile& document)
{
    ZList<SignatureSlot> slots;
    for (int n = 1;; ++n)
    {
        SignatureSlot slot;
        slot.number = n;
        slot.keyName = document.getValue(kSignaturesSection, sigNameKey(n), ZString::empty);
        if (slot.keyName.isEmpty())
            break;
        slot.signatureText = document.getValue(kSignaturesSection, signatureKey(n), ZString::empty);
        slot.signedBy = document.getValue(kSignaturesSection, signedByKey(n), ZString::empty);
        slots.add(slot);
    }
    return slots;
}

ZList<SignatureSlot> readAllSignatureSlots(const IniFile& document)
{
    std::set<int> numbers;
    const int lines = document.lineCount(kSignaturesSection);
    for (int i = 0; i < lines; ++i)
    {
        const int number = slotNumberOf(document.keyAt(kSignaturesSection, i));
        // Confirmed by the entry itself: keyAt leaves quotes as they are written.
        if (number > 0 && (document.hasKey(kSignaturesSection, sigNameKey(number)) ||
                           document.hasKey(kSignaturesSection, signatureKey(number)) ||
                           document.hasKey(kSignaturesSection, signedByKey(number))))
            numbers.insert(number);
    }
    ZList<SignatureSlot> slots;
    for (const int number : numbers)
    {
        SignatureSlot slot;
        slot.number = number;
        slot.keyName = document.getValue(kSignaturesSection, sigNameKey(number), ZString::empty);
        slot.signatureText = document.getValue(kSignaturesSection, signatureKey(number), ZString::empty);
        slot.signedBy = document.getValue(kSignaturesSection, signedByKey(number), ZString::empty);
        slots.add(slot);
    }
    return slots;
}

int storeSignature(IniFile& document, const ZString& keyName, const ZString& signatureText, const ZString& signerName)
{
    int n = 1;
    ZString stored;
    for (;; ++n)
    {
        stored = document.getValue(kSignaturesSection, sigNameKey(n), ZString::empty).trim();
        if (stored.isEmpty() || stored.equalsIgnoreCase(keyName))
            break;
    }
    if (stored.isEmpty())
        document.setValue(kSignaturesSection, sigNameKey(n), keyName);
    document.setValue(kSignaturesSection, signatureKey(n), signatureText);
    document.setValue(kSignaturesSection, signedByKey(n), signerName);
    return n;
}
