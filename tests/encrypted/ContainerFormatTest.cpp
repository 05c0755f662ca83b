// The bytes an encrypted project consists of: header fields, payload layout, the initialisation
// vector and the block fill, checked against OpenSSL's raw RSA and AES-192-CBC.

#include "base/platform/Platform.h"
#include "encrypted/EncryptedContainer.h"
#include "encrypted/ProjectEncryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"
#include "tests/TestSupport.h"
#include "tests/encrypted/ContainerTestSupport.h"

#include <gtest/gtest.h>

namespace Zarn::test
{
namespace
{

std::string hexOf(const Bytes& bytes)
{
    return hex(bytes.data(), static_cast<int>(bytes.size()));
}

std::string hexOf(const std::string& bytes)
{
    return hexOf(toBytes(bytes));
}

// Encrypts a project holding text with key 0 and returns the file's bytes (empty on failure).
std::string encryptProject(const TempFolder& folder, const std::string& text, const char* keyName = "Main",
                           const char* signerName = "Studio")
{
    auto document = loadDocument(folder.file("p.zovp"), text);
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, keyName, signerName);
    const ZString output = folder.file("p.zove");
    // A message in the sink counts as failure too, even a mere warning. The text passed in must
    // therefore hold nothing that gets reported, such as a comment line that would be dropped.
    if (document == nullptr || !encryptToFile(signer, *document, output) || !sink.messages.empty())
        return std::string();
    return readFile(output);
}

// Pins the header byte for byte: each name follows its tag and a 4-byte little-endian length,
// whereas the wrapped key follows SYMK with no length at all.
TEST(ContainerFormat, HeaderOfTheMainStudioExample)
{
    uint8_t wrapped[kWrappedKeySize];
    // Counting bytes make a shifted, reversed or shortened key visible, which a constant fill
    // would hide.
    for (int i = 0; i < kWrappedKeySize; ++i)
        wrapped[i] = static_cast<uint8_t>(i);
    const ByteVector header = encodeContainerHeader("Main", "Studio", wrapped);

    // The explicit length of 4 is needed because the literals contain NULs; without it each string
    // would stop after its first byte.
    const std::string expected = std::string("ZOVE") + std::string("\x02\x00\x00\x00", 4) + "KEYN" +
                                 std::string("\x04\x00\x00\x00", 4) + "Main" + "LICN" +
                                 std::string("\x06\x00\x00\x00", 4) + "Studio" + "SYMK" +
                                 toString(Bytes(wrapped, wrapped + kWrappedKeySize)) + "DATA";
    EXPECT_EQ(hexOf(Bytes(header.begin(), header.end())), hexOf(expected));
}

TEST(ContainerFormat, PayloadOfTheMainStudioExample)
{
    ZStringList lines;
    lines.add("[A]");
    lines.add("x=1");
    const ByteVector payload = encodePayload({2024, 3, 5}, lines);
    EXPECT_EQ(hexOf(Bytes(payload.begin(), payload.end())),
              hexOf(std::string("DATE\xE8\x07\x03\x05INID[A]\r\nx=1\r\n")));
    // 12 bytes for the two tags and the date, then 5 for "[A]" and 5 for "x=1", each with CR LF.
    // The year 2024 is 0x07E8, stored low byte first as E8 07.
    EXPECT_EQ(payload.size(), 22u);
}

// Walks the lengths around the limit: 10000 is stored whole, while 10001 and 20000 both come out
// as 10000. The length field must state the cut length, or a reader would run past the text.
TEST(ContainerFormat, StringsAreCutAtTenThousandBytes)
{
    struct Case
    {
        int length;
        uint32_t storedLength;
    } cases[] = {{0, 0}, {1, 1}, {9999, 9999}, {10000, 10000}, {10001, 10000}, {20000, 10000}};
    for (const Case& c : cases)
    {
        const std::string text(static_cast<size_t>(c.length), 'k');
        ByteVector bytes;
        appendString(bytes, text.c_str());
        // The exact size also shows that no terminator is written and that nothing of the cut part
        // follows.
        ASSERT_EQ(bytes.size(), 4 + c.storedLength) << c.length;
        // Low byte first: 10000 is 0x2710, stored as 10 27 00 00. The top byte is cast before the
        // shift so that it cannot run into the sign bit of an int.
        const uint32_t stored = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        EXPECT_EQ(stored, c.storedLength) << c.length;
    }
}

// The third case has year 5, which must be padded to four digits; the others check two-digit and
// one-digit months and days.
TEST(ContainerFormat, DateBytesAreShownAsIsoText)
{
    struct Case
    {
        const char* payload;
        const char* text;
    } cases[] = {{"DATE\xE8\x07\x0C\x1FINID", "2024-12-31"},
                 {"DATE\xE8\x07\x03\x05INID", "2024-03-05"},
                 {"DATE\x05\x00\x01\x02INID", "0005-01-02"}};
    for (const Case& c : cases)
    {
        // The size is given as 4 + 4 + 4 = 12 because the year bytes may include a NUL, as in the
        // third case, so the text cannot be measured by its terminator.
        ContainerReader reader(reinterpret_cast<const uint8_t*>(c.payload), 12);
        platform::LocalDate date;
        bool hasDate = false;
        int errorNumber = -1;
        ASSERT_EQ(readPayloadStart(reader, date, hasDate, errorNumber), kDecryptOk);
        EXPECT_TRUE(hasDate);
        EXPECT_EQ(std::string(formatContainerDate(date).text()), c.text);
    }
}

// The whole example file, opened with OpenSSL only.
TEST(ContainerFormat, MainStudioFileDecryptsWithOpenssl)
{
    TempFolder folder;
    // The date is taken before and after encrypting, because midnight may pass in between; the
    // payload may carry either one.
    const platform::LocalDate before = platform::localDate();
    const std::string file = encryptProject(folder, "[A]\nx=1\n");
    const platform::LocalDate after = platform::localDate();
    ASSERT_FALSE(file.empty());

    // 38 bytes: 8 for the magic and the number after it, 12 for the key name with tag and length,
    // 14 for the signer name, 4 for SYMK. The length is explicit because of the NULs inside.
    const std::string prefix = std::string("ZOVE\x02\x00\x00\x00KEYN\x04\x00\x00\x00MainLICN\x06\x00\x00\x00StudioSYMK", 38);
    EXPECT_EQ(hexOf(file.substr(0, prefix.size())), hexOf(prefix));
    EXPECT_EQ(file.substr(prefix.size() + 128, 4), "DATA");
    // The 22-byte payload takes two cipher blocks, so the file has 38 + 128 + 4 + 32 = 202 bytes.
    EXPECT_EQ(file.size(), prefix.size() + 128 + 4 + 32);

    // Of the 128 unwrapped bytes, the 104 leading zeros leave 24, the length of an AES-192 key.
    const OpenedContainer opened = openWithOpenssl(rsaTestKey(0), file);
    ASSERT_TRUE(opened.ok);
    // The wrapped block is the session key as one big-endian number: 104 zero bytes lead.
    EXPECT_EQ(Bytes(opened.unwrappedBlock.begin(), opened.unwrappedBlock.begin() + 104), Bytes(104, 0));
    EXPECT_EQ(opened.plainText.size(), 32u);

    ContainerSpec spec;
    spec.year = before.year, spec.month = before.month, spec.day = before.day;
    Bytes expected = payloadBytes(spec);
    spec.year = after.year, spec.month = after.month, spec.day = after.day;
    Bytes expectedLater = payloadBytes(spec);
    expected.resize(32, 0); // 10 zero bytes of fill
    expectedLater.resize(32, 0);
    EXPECT_TRUE(opened.plainText == expected || opened.plainText == expectedLater) << hexOf(opened.plainText);
}

TEST(ContainerFormat, InitialisationVectorIsFoldedFromKeyAndSignerName)
{
    // Ten name bytes fit in the 16 of the vector, so nothing overlaps and the last six stay zero.
    EXPECT_EQ(hexOf(foldIv("MainStudio")), "4D61696E53747564696F000000000000");
    EXPECT_EQ(std::string(ivTextFor("Main", "Studio").text()), "MainStudio");

    // Decrypting with OpenSSL under the independently folded vector proves the program used it;
    // 17 bytes fold the 17th into the first vector byte, and names are taken untrimmed.
    struct Case
    {
        const char* keyName;
        const char* signerName;
    } cases[] = {{"Main", "Studio"}, {"KeyNameTen", "Signer7"}, {" Key ", " Signer "}};
    for (const Case& c : cases)
    {
        TempFolder folder;
        const std::string file = encryptProject(folder, "[A]\nx=1\n", c.keyName, c.signerName);
        const OpenedContainer opened = openWithOpenssl(rsaTestKey(0), file);
        ASSERT_TRUE(opened.ok) << c.keyName;
        EXPECT_EQ(opened.keyName, c.keyName);
        EXPECT_EQ(opened.signerName, c.signerName);
        ASSERT_GE(opened.plainText.size(), 12u);
        // CBC applies the vector to the first block alone, so this tag at offset 8 shows whether
        // it was right: a wrong byte 8 to 11 in the vector would change these letters, while later
        // blocks would still decrypt.
        EXPECT_EQ(toString(opened.plainText).substr(8, 4), "INID") << c.keyName;
    }
    const Bytes folded17 = foldIv("KeyNameTenSigner7");
    // The 17th byte wraps round to index 0 and is XORed onto the first: 0x4B ^ 0x37 = 0x7C.
    EXPECT_EQ(folded17[0], 'K' ^ '7');
}

// A payload that already ends on a block boundary gets no extra block: 32 stays 32 and 256 stays
// 256, unlike the usual PKCS#7 padding. One byte more, 257, goes up to 272.
TEST(ContainerFormat, PayloadIsFilledToWholeBlocksOnly)
{
    // Payload sizes: 12 bytes of date and tags, "[A]" + CR LF, then one line "k=..." + CR LF.
    struct Case
    {
        size_t payloadSize;
        size_t cipherSize;
    } cases[] = {{32, 32}, {255, 256}, {256, 256}, {257, 272}, {512, 512}, {513, 528}, {1000, 1008}};
    for (const Case& c : cases)
    {
        TempFolder folder;
        // Subtracts the 12 bytes of date and tags, 5 for the section line, 2 for "k=" and 2 for CR
        // LF. A payload of 32 thus gets 11 letters.
        const std::string line = "k=" + std::string(c.payloadSize - 12 - 5 - 2 - 2, 'v');
        const std::string file = encryptProject(folder, "[A]\n" + line + "\n");
        const OpenedContainer opened = openWithOpenssl(rsaTestKey(0), file);
        ASSERT_TRUE(opened.ok) << c.payloadSize;
        EXPECT_EQ(opened.cipherText.size(), c.cipherSize) << c.payloadSize;
        const std::string plain = toString(opened.plainText);
        // The comparison starts at 12 to leave out the date, which depends on the day of the run.
        EXPECT_EQ(plain.substr(12, c.payloadSize - 12), "[A]\r\n" + line + "\r\n") << c.payloadSize;
        EXPECT_EQ(plain.substr(c.payloadSize), std::string(c.cipherSize - c.payloadSize, '\0')) << c.payloadSize;
    }
}

// A signed project, encrypted as a signing job does it, opened with OpenSSL only: the payload
// carries every line of the signed file (header comment excluded) with CR LF, then zero fill.
TEST(ContainerFormat, SignedProjectDecryptsWithOpensslToItsLines)
{
    TempFolder folder;
    const ZString project = folder.file("song.zovp");
    std::string text = "; note\n[Tracks]\n  Track1 = \"a b\" \n[Mix]\nGain=-3\n[Empty]\n";
    // Values grow from 0 to 99 letters, so an empty value is covered and line ends fall at many
    // places within the cipher blocks.
    for (int i = 0; i < 100; ++i)
        text += "Line" + std::to_string(i) + "=" + std::string(static_cast<size_t>(i), 'z') + "\n";
    ASSERT_TRUE(writeFile(project, text));
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
    ASSERT_TRUE(signer.signFile(project));
    // The signed file is read back from disk, so what gets encrypted is what signing left there,
    // signatures included.
    IniFile signedDocument(project);
    ASSERT_TRUE(signedDocument.load());
    ASSERT_TRUE(encryptToFile(signer, signedDocument, project.withExtension(".zove")));

    const OpenedContainer opened = openWithOpenssl(rsaTestKey(0), readFile(folder.file("song.zove")));
    ASSERT_TRUE(opened.ok);
    std::string expected;
    for (const std::string& line : allLines(signedDocument))
        expected += line + "\r\n";
    const std::string plain = toString(opened.plainText);
    ASSERT_GE(plain.size(), 12 + expected.size());
    EXPECT_EQ(plain.substr(0, 4), "DATE");
    EXPECT_EQ(plain.substr(8, 4), "INID");
    EXPECT_EQ(plain.substr(12, expected.size()), expected);
    EXPECT_EQ(plain.substr(12 + expected.size()), std::string(plain.size() - 12 - expected.size(), '\0'));
    // The fill must stay below one block; together with the zero check before it, this rules out a
    // needless extra block.
    EXPECT_LT(plain.size() - 12 - expected.size(), 16u);
    // Makes sure the expected text really contains the signature section; otherwise the comparison
    // above could pass on an unsigned project.
    EXPECT_NE(expected.find("[Signatures]\r\nSigName-1=Main\r\n"), std::string::npos);
    // Only the note that the comment was dropped.
    EXPECT_EQ(sink.messages, std::vector<std::string>{"Warning: 1 line that is neither a section nor key=value was "
                                                      "dropped: " + std::string(project.text())});
}

TEST(ContainerFormat, EachEncryptionDrawsAFreshSessionKey)
{
    TempFolder folder;
    const std::string first = encryptProject(folder, "[A]\nx=1\n");
    const std::string second = encryptProject(folder, "[A]\nx=1\n");
    ASSERT_EQ(first.size(), second.size());
    // With the same names both headers take 38 bytes, so the wrapped key lies at 38 to 165 and
    // DATA at 166.
    const size_t wrappedAt = 38;
    EXPECT_EQ(first.substr(0, wrappedAt), second.substr(0, wrappedAt));
    EXPECT_NE(first.substr(wrappedAt, 128), second.substr(wrappedAt, 128));
    EXPECT_EQ(first.substr(wrappedAt + 128, 4), second.substr(wrappedAt + 128, 4));
    // Unwrapping both files compares the keys themselves, so the difference in the wrapped blocks
    // is traced back to the session key.
    EXPECT_NE(openWithOpenssl(rsaTestKey(0), first).sessionKey, openWithOpenssl(rsaTestKey(0), second).sessionKey);
}

} // namespace
} // namespace Zarn::test
