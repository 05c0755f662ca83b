/*
 * Checks the project digest in two ways: against stored answers read from a vector file, and
 * against a separate calculation over generated lines. The second spells out the scheme: the
 * trimmed lines, section header included, are sorted by bytes, joined without separators, followed
 * by the signer name and hashed with Sha1 in its littleEndianWords mode. computeDigest and
 * ProjectDigester must give the same result.
 */
#include "project/IniFile.h"
#include "crypto/Sha1.h"
#include "project/ProjectSignature.h"
#include "tests/TestSupport.h"
#include "tests/project/SigningTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace Zarn::test
{
namespace
{

struct DigestVector
{
    // Where the record's Text line stands in the file, counted from 1, so a failure can name it.
    int line = 0;
    std::string text;
    std::string signer;
    std::string digest;
};

// Undoes the escapes of the vector file: \n \r \t \\ and \xNN.
std::string unescape(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size())
        {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < value.size())
        {
            // The two digits after x give one byte: \xC3 becomes C3h. With fewer than two
            // characters left, the x goes to the last branch and stays a plain x.
            out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            out += c;
    }
    return out;
}

// "Name = value" records ending with their Digest line; "#" lines and blank lines are skipped.
std::vector<DigestVector> readDigestVectors(const char* name)
{
    std::ifstream in(dataFile(name).text());
    std::vector<DigestVector> vectors;
    DigestVector current;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        // The blanks are part of the match: a line that ends right after "Text =" is skipped, so
        // an empty value needs the blank behind its "=". The first match splits the line, and
        // later ones belong to the value.
        const size_t equals = line.find(" = ");
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = unescape(line.substr(equals + 3));
        if (key == "Text")
        {
            // Starting afresh keeps the signer of the record before from carrying over; it also
            // means Text must come first, as fields read before it are lost.
            current = DigestVector();
            current.line = number;
            current.text = value;
        }
        else if (key == "Signer")
            current.signer = value;
        else if (key == "Digest")
        {
            current.digest = value;
            vectors.push_back(current);
        }
    }
    return vectors;
}

TEST(ProjectDigest, KnownAnswersThroughEveryEntryPoint)
{
    const std::vector<DigestVector> vectors = readDigestVectors("project/digest.vec");
    // A vector file that cannot be opened gives an empty list, and the loop below would then pass
    // without checking anything.
    ASSERT_GE(vectors.size(), 10u);
    TempFolder folder;
    for (const DigestVector& vector : vectors)
    {
        SCOPED_TRACE("digest.vec line " + std::to_string(vector.line));
        auto document = loadDocument(folder.file("p.zovp"), vector.text);
        ASSERT_NE(document, nullptr);

        uint8_t digest[kProjectDigestSize];
        computeDigest(*document, vector.signer.c_str(), digest);
        EXPECT_EQ(hex(digest, kProjectDigestSize), vector.digest);

        // One digester serves several names, in any order, without carrying state over.
        const ProjectDigester digester(*document);
        uint8_t other[kProjectDigestSize];
        digester.digestFor("someone else", other);
        digester.digestFor(vector.signer.c_str(), digest);
        EXPECT_EQ(hex(digest, kProjectDigestSize), vector.digest);
        EXPECT_NE(hex(other, kProjectDigestSize), vector.digest);

        // The digest never changes the document.
        EXPECT_EQ(allLines(*document), allLines(*loadDocument(folder.file("q.zovp"), vector.text)));
    }
}

// Lines that share long beginnings, start one another, repeat, or hold bytes above 7Fh are
// sorted as a plain byte-wise sort of whole lines sorts them.
TEST(ProjectDigest, SortMatchesAPlainSortOfWholeLines)
{
    std::mt19937 random(12345);
    const std::string alphabet = "ab=\xC3";
    const std::string shared = "Parameter01 = 12.345 ; shared beginning that is long";
    std::vector<std::string> lines;
    std::string text = "[Section]\n";
    for (int i = 0; i < 3000; ++i)
    {
        // The + 1 lets the whole shared text be drawn as well as an empty beginning; the short
        // tail over four bytes then makes repeats and lines that start one another likely.
        std::string line = shared.substr(0, random() % (shared.size() + 1));
        const size_t tail = random() % 12;
        for (size_t j = 0; j < tail; ++j)
            line += alphabet[random() % alphabet.size()];
        while (!line.empty() && line.back() == ' ')
            line.pop_back(); // the digest trims lines
        if (line.empty() || line[0] == '[' || line[0] == ';' || line[0] == '#')
            line = "x" + line;
        lines.push_back(line);
        // Only the text gets the indentation, on every third line; the expected list holds the
        // line without it.
        text += (i % 3 == 0 ? "  " : "") + line + "\n";
    }
    lines.push_back("[Section]");
    std::sort(lines.begin(), lines.end()); // std::string orders bytes as unsigned, like memcmp
    std::string joined;
    for (const std::string& line : lines)
        joined += line;
    joined += "Studio";
    Sha1 expected(Sha1::littleEndianWords);
    expected.update(joined.data(), uint32_t(joined.size()));
    expected.finish();
    uint8_t want[kProjectDigestSize];
    expected.getDigest(want);

    TempFolder folder;
    auto document = loadDocument(folder.file("p.zovp"), text);
    ASSERT_NE(document, nullptr);
    uint8_t digest[kProjectDigestSize];
    computeDigest(*document, "Studio", digest);
    EXPECT_EQ(hex(digest, kProjectDigestSize), hex(want, kProjectDigestSize));
}

} // namespace
} // namespace Zarn::test
