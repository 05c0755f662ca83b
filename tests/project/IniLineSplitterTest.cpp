#include "project/IniLineSplitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Zarn::ZStringList;

namespace
{

std::vector<std::string> elements(const ZStringList& list)
{
    std::vector<std::string> result;
    for (const auto& line : list)
        result.emplace_back(line.text());
    return result;
}

// The text cut into pieces of the given sizes (the last size repeats).
std::vector<std::string> cut(const std::string& text, const std::vector<int>& sizes)
{
    std::vector<std::string> pieces;
    size_t pos = 0;
    for (size_t i = 0; pos < text.size(); ++i)
    {
        const size_t size = static_cast<size_t>(sizes[std::min(i, sizes.size() - 1)]);
        pieces.push_back(text.substr(pos, size));
        pos += size;
    }
    return pieces;
}

std::vector<std::string> viaSplitter(const std::vector<std::string>& pieces)
{
    ZStringList lines;
    IniLineSplitter splitter(lines);
    for (const std::string& piece : pieces)
        splitter.addPiece(piece.data(), static_cast<int>(piece.size()));
    splitter.finish();
    return elements(lines);
}

std::vector<std::string> viaTextChunks(const std::vector<std::string>& pieces)
{
    ZStringList lines;
    char pending = 0;
    for (const std::string& piece : pieces)
        lines.addTextChunk(piece.data(), static_cast<int>(piece.size()), pending);
    return elements(lines);
}

TEST(IniLineSplitter, SplitsPiecesIntoLines)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(viaSplitter({ "ab\r", "\ncd" }), (Lines { "ab", "cd" }));
    EXPECT_EQ(viaSplitter({ "a", "bbb", "c\n" }), (Lines { "abbbc" }));
    EXPECT_EQ(viaSplitter({ "a\n\nb" }), (Lines { "a", "", "b" }));
    EXPECT_EQ(viaSplitter({ "a\rb\r\nc\n\rd" }), (Lines { "a", "b", "c", "", "d" }));
    EXPECT_EQ(viaSplitter({ std::string("ab\0cd", 5), "ef\n", "g" }), (Lines { "abef", "g" }));
    EXPECT_EQ(viaSplitter({ "ab", std::string("\0x", 2), "cd" }), (Lines { "ab", "cd" }));
    EXPECT_EQ(viaSplitter({}), Lines {});
}

TEST(IniLineSplitter, GivesTheLinesOfAddTextChunkForAnyPieces)
{
    // Short texts over the bytes that matter, cut at every kind of place.
    std::mt19937 random(20261215);
    const char alphabet[] = { 'a', 'b', '\r', '\n', '\0' };
    for (int round = 0; round < 20000; ++round)
    {
        std::string text(random() % 40, ' ');
        for (char& c : text)
            c = alphabet[random() % sizeof alphabet];
        std::vector<int> sizes;
        for (int i = 0; i < 12; ++i)
            sizes.push_back(1 + static_cast<int>(random() % 6));
        const auto pieces = cut(text, sizes);
        ASSERT_EQ(viaSplitter(pieces), viaTextChunks(pieces)) << "round " << round;
    }
}

TEST(IniLineSplitter, LongPlainRunsSplitAsByteByByte)
{
    // Lines of plain bytes run past a word at a time; the bytes nearest the line-break ones (tab,
    // 0x0C, 0x0E, DEL, high bytes) must not count as breaks, and a break may sit at any offset
    // of a word or of a piece.
    std::mt19937 random(20261216);
    const char plain[] = { 'a', 'z', '=', ' ', '\t', '\x0c', '\x0e', '\x7f', '\x80', '\xff' };
    const char breaks[] = { '\r', '\n', '\0' };
    for (int round = 0; round < 5000; ++round)
    {
        std::string text(random() % 200, ' ');
        for (char& c : text)
            c = random() % 12 == 0 ? breaks[random() % sizeof breaks] : plain[random() % sizeof plain];
        std::vector<int> sizes;
        for (int i = 0; i < 6; ++i)
            sizes.push_back(1 + static_cast<int>(random() % 40));
        const auto pieces = cut(text, sizes);
        ASSERT_EQ(viaSplitter(pieces), viaTextChunks(pieces)) << "round " << round;
    }
}

} // namespace
