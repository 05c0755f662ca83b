// A container replaces nothing unless it decrypts to exactly the signed project, and names a
// reader could not rebuild the vector from are refused before anything is written.

#include "base/ZStringList.h"
#include "encrypted/ProjectEncryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"
#include "tests/TestSupport.h"
#include "tests/encrypted/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Zarn::test
{
namespace
{

TEST(ContainerSafety, NamesLongerThanAContainerKeepsAreRefusedAndNothingIsWritten)
{
    const std::string longest(10000, 'n');
    struct Case
    {
        std::string keyName, signerName;
        bool written;
    };
    const Case cases[] = {
        { "Main", longest, true },
        { longest, "Studio", true },
        { "Main", longest + "n", false },
        { longest + "n", "Studio", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.keyName.size()) + " / " + std::to_string(c.signerName.size()));
        TempFolder folder;
        auto document = loadDocument(folder.file("p.zovp"), "[A]\nx=1\n");
        ASSERT_NE(document, nullptr);
        RecordingSink sink;
        ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, c.keyName.c_str(), c.signerName.c_str());
        EXPECT_EQ(encryptToFile(signer, *document, folder.file("p.zove")), c.written);
        const std::vector<std::string> expected =
            c.written ? std::vector<std::string>{"p.zove", "p.zovp"} : std::vector<std::string>{"p.zovp"};
        EXPECT_EQ(folderEntries(folder.path()), expected);
        if (!c.written)
        {
            ASSERT_EQ(sink.messages.size(), 1u);
            EXPECT_EQ(sink.messages[0], "Error: key name or signer name longer than 10000 bytes, cannot encrypt: p.zove");
        }
    }
}

TEST(ContainerSafety, TheCheckRefusesEveryDamagedContainer)
{
    TempFolder folder;
    auto document = loadDocument(folder.file("p.zovp"), "[B]\nx=1\n[A]\ny=2\nz=3\n");
    ASSERT_NE(document, nullptr);
    ProjectSigner signer(nullptr, rsaTestKey(0).privateKeyText, "Main", "Studio");
    const ZString path = folder.file("p.zove");
    ASSERT_TRUE(encryptToFile(signer, *document, path));
    ZStringList lines;
    document->getAllLines(lines, ZString::empty);
    EXPECT_TRUE(containerHoldsLines(signer, path, lines));

    // Any flipped byte is caught: in the header it changes a tag, a name or the session key; in
    // the payload it garbles a whole block of the project.
    const std::string good = readFile(path);
    const ZString damaged = folder.file("damaged.zove");
    for (size_t i = 0; i < good.size(); ++i)
    {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        ASSERT_TRUE(writeFile(damaged, bad));
        EXPECT_FALSE(containerHoldsLines(signer, damaged, lines)) << "byte " << i;
    }

    // Other lines, another key or another signer name are refused too.
    ZStringList other;
    other.addAll(lines);
    other.add("w=4");
    EXPECT_FALSE(containerHoldsLines(signer, path, other));
    ProjectSigner otherKey(nullptr, rsaTestKey(1).privateKeyText, "Main", "Studio");
    EXPECT_FALSE(containerHoldsLines(otherKey, path, lines));
    ProjectSigner otherSigner(nullptr, rsaTestKey(0).privateKeyText, "Main", "Studio2");
    EXPECT_FALSE(containerHoldsLines(otherSigner, path, lines));
}

// The same work on a stream, no file made: it holds a container that decrypts to the document,
// and an unusable key writes nothing to it.
TEST(ContainerSafety, AContainerWrittenToAStreamIsTheOneAFileGets)
{
    TempFolder folder;
    auto document = loadDocument(folder.file("p.zovp"), "[A]\nx=1\ny=2\n");
    ASSERT_NE(document, nullptr);
    ProjectSigner signer(nullptr, rsaTestKey(0).privateKeyText, "Main", "Studio");
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(encryptToStream(signer, *document, stream));
    std::string written(size_t(std::ftell(stream)), '\0');
    std::rewind(stream);
    ASSERT_EQ(std::fread(&written[0], 1, written.size(), stream), written.size());
    std::fclose(stream);
    const ZString path = folder.file("p.zove");
    ASSERT_TRUE(writeFile(path, written));
    ZStringList lines;
    document->getAllLines(lines, ZString::empty);
    EXPECT_TRUE(containerHoldsLines(signer, path, lines));

    RecordingSink sink;
    ProjectSigner broken(&sink, "not a key", "Main", "Studio");
    stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(encryptToStream(broken, *document, stream));
    EXPECT_EQ(std::ftell(stream), 0L);
    std::fclose(stream);
    EXPECT_EQ(sink.messages, std::vector<std::string> { "invalid private key for encrypting project file." });
}

} // namespace
} // namespace Zarn::test
