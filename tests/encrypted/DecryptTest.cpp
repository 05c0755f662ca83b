// Reading encrypted projects: every result code with its message, truncation at and inside every
// field, damaged fields and payloads, and the facts the reader keeps after a failure.

#include "encrypted/ProjectDecryptor.h"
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

// Field offsets of the default container (key "Main", signer "Studio", 32 cipher bytes).
constexpr size_t kVersionAt = 4, kKeyTagAt = 8, kKeyLengthAt = 12, kKeyNameAt = 16, kSignerTagAt = 20,
                 kSignerLengthAt = 24, kSignerAt = 28, kSessionTagAt = 34, kWrappedAt = 38, kDataTagAt = 166,
                 kCipherAt = 170, kFileSize = 202;

// What one run leaves behind, copied out so that a test can check it after the sink and the
// decryptor are gone.
struct Outcome
{
    int result = 0;
    std::vector<std::string> messages;
    std::vector<std::string> lines;
    // Neither a list position nor the -1 expected when no key was found, so a value that was never
    // filled in stands out.
    int foundIndex = -2;
    std::string keyName, signerName, dateText;
};

// Decrypts bytes stored as "c.zove" with the given known keys (name, text).
Outcome decrypt(const std::string& bytes, const std::vector<std::pair<std::string, ZString>>& keys)
{
    TempFolder folder;
    const ZString path = folder.file("c.zove");
    EXPECT_TRUE(writeFile(path, bytes));
    ZStringList texts, names;
    // The two lists run in parallel: position n in one belongs to position n in the other, and
    // that position is what getFoundIndex reports.
    for (const auto& key : keys)
    {
        names.add(key.first.c_str());
        texts.add(key.second);
    }
    RecordingSink sink;
    ProjectDecryptor decryptor(texts, names, &sink);
    // Never loaded, so the lines collected below come from decryptFile and not from reading the
    // file as plain text.
    IniFile document(path);
    Outcome outcome;
    outcome.result = decryptor.decryptFile(path, document);
    outcome.messages = sink.messages;
    outcome.lines = allLines(document);
    outcome.foundIndex = decryptor.getFoundIndex();
    outcome.keyName = decryptor.getKeyNameInFile().text();
    outcome.signerName = decryptor.getSignerNameInFile().text();
    outcome.dateText = decryptor.getDateText().text();
    return outcome;
}

// The matching key comes second on purpose. A successful lookup then gives index 1, which a
// decryptor that simply took the first key could not produce.
Outcome decryptWithMain(const std::string& bytes)
{
    return decrypt(bytes, {{"Other", rsaTestKey(1).publicKeyText}, {"Main", rsaTestKey(0).publicKeyText}});
}

// The message names the file without its folder: corrupt(13) is "Corrupt file (err 13): c.zove".
std::string corrupt(int number)
{
    return "Corrupt file (err " + std::to_string(number) + "): c.zove";
}

// Takes the bytes by value, so the caller's container stays intact. The order is low byte first,
// as in the container: 10001 is 0x2711 and is stored as 11 27 00 00.
std::string withUint32(std::string bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Built on first use and then shared by the tests, which change copies of it and never the string
// itself.
const std::string& goodContainer()
{
    static const std::string bytes = buildContainerWithOpenssl(rsaTestKey(0), ContainerSpec());
    return bytes;
}

TEST(Decrypt, ValidContainerFillsTheDocumentAndTheFacts)
{
    // Guards the offset constants: 170 header bytes plus 32 cipher bytes make 202. If the default
    // spec changes, this fails before the offsets mislead the other tests.
    ASSERT_EQ(goodContainer().size(), kFileSize);
    // Known keys may be public or private key texts (key files hold private ones).
    for (const ZString& text : {rsaTestKey(0).publicKeyText, rsaTestKey(0).privateKeyText})
    {
        const Outcome outcome = decrypt(goodContainer(), {{"Other", rsaTestKey(1).publicKeyText}, {"Main", text}});
        EXPECT_EQ(outcome.result, kDecryptOk);
        EXPECT_TRUE(outcome.messages.empty());
        EXPECT_EQ(outcome.lines, (std::vector<std::string>{"[A]", "x=1"}));
        EXPECT_EQ(outcome.foundIndex, 1);
        EXPECT_EQ(outcome.keyName, "Main");
        EXPECT_EQ(outcome.signerName, "Studio");
        EXPECT_EQ(outcome.dateText, "2024-03-05");
    }
}

// The rows cut the sizes 0 to 202 into consecutive ranges, each starting where the row before it
// ended. Sizes 0 to 3 belong to the first row, 4 to 7 to the second, and so on, so the rows must
// stay in ascending order.
TEST(Decrypt, TruncationAtAndInsideEveryField)
{
    struct Range
    {
        size_t below; // sizes up to (not including) this one
        int result;
        // Used only with kDecryptCorrupt; the other results have messages without a number.
        int errorNumber;
    } ranges[] = {
        {kVersionAt, kDecryptNotContainer, 0},      // magic incomplete
        {kKeyTagAt, kDecryptOutdatedVersion, 0},    // a missing version reads as 0
        {kKeyLengthAt, kDecryptCorrupt, 3},         // "KEYN" incomplete
        {kSignerTagAt, kDecryptCorrupt, 5},         // key name length or text cut, "LICN" lost
        {kSignerLengthAt, kDecryptCorrupt, 5},      // "LICN" incomplete
        {kSignerAt + 1, kDecryptCorrupt, 7},        // signer length cut, or no signer byte: empty
        {kSessionTagAt, kDecryptCorrupt, 9},        // part of the signer, "SYMK" lost
        {kWrappedAt, kDecryptCorrupt, 9},           // "SYMK" incomplete
        {kDataTagAt, kDecryptCorrupt, 11},          // wrapped key cut
        {kCipherAt, kDecryptCorrupt, 11},           // "DATA" incomplete
        {kCipherAt + 16, kDecryptCorrupt, 13},      // no whole cipher block
        {kFileSize + 1, kDecryptOk, 0},             // a cut last block is not detected
    };
    // Declared outside the loop over the rows so that it carries on from one range to the next and
    // no size is tried twice.
    size_t size = 0;
    for (const Range& range : ranges)
    {
        for (; size < range.below; ++size)
        {
            const Outcome outcome = decryptWithMain(goodContainer().substr(0, size));
            // Stops at the first wrong size, since the sizes after it would mostly repeat the same
            // failure.
            ASSERT_EQ(outcome.result, range.result) << "size " << size;
            if (range.result == kDecryptOk)
            {
                // From size 186 on, one whole cipher block is present. Its 16 bytes hold "DATE",
                // the date, "INID" and the start of the first line, which is enough for a
                // successful result. The checks further down describe failures and are skipped.
                EXPECT_TRUE(outcome.messages.empty()) << "size " << size;
                continue;
            }
            // Has to hold before messages[0] is read below.
            ASSERT_EQ(outcome.messages.size(), 1u) << "size " << size;
            const std::string expected = range.result == kDecryptNotContainer ? "Not a valid project file: c.zove"
                                         : range.result == kDecryptOutdatedVersion
                                             ? "Project file version not supported: c.zove"
                                             : corrupt(range.errorNumber);
            EXPECT_EQ(outcome.messages[0], expected) << "size " << size;
            // From 34 bytes on both names are complete. Below that a name may be missing or cut,
            // so nothing is expected of it.
            if (size >= kSessionTagAt)
            {
                EXPECT_EQ(outcome.keyName, "Main") << "size " << size;
                EXPECT_EQ(outcome.signerName, "Studio") << "size " << size;
            }
            // The key is looked up only once the header has been read through "DATA", which ends
            // at 170. A shorter file fails with the index still at -1, although its key name may
            // have been read long before.
            EXPECT_EQ(outcome.foundIndex, size >= kCipherAt ? 1 : -1) << "size " << size;
            // The failing sizes hold no whole cipher block, so there is no date to report.
            EXPECT_EQ(outcome.dateText, "") << "size " << size;
        }
    }
}

TEST(Decrypt, DamagedHeaderFields)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        int result;
        std::string message;
    };
    const std::string& good = goodContainer();
    // Works on a copy, so each case differs from the good container in a single byte.
    const auto withByte = [&good](size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Only version 2 is accepted. Lower and higher ones differ in the result code but share the
    // message, and FFFFFFFF has to count as higher, which a signed comparison would turn into -1.
    // The tags match case-sensitively, as "kEYN" and "LICn" show. A length of 10001 reaches far
    // beyond the 202-byte file and gives 5 for the key name and 7 for the signer. A signer length
    // of 0 is an error too, whereas an empty key name is allowed.
    const Case cases[] = {
        {"wrong magic", withByte(3, 'F'), kDecryptNotContainer, "Not a valid project file: c.zove"},
        {"version 0", withUint32(good, kVersionAt, 0), kDecryptOutdatedVersion,
         "Project file version not supported: c.zove"},
        {"version 1", withUint32(good, kVersionAt, 1), kDecryptOutdatedVersion,
         "Project file version not supported: c.zove"},
        {"version 3", withUint32(good, kVersionAt, 3), kDecryptUnknownVersion,
         "Project file version not supported: c.zove"},
        {"version FFFFFFFF", withUint32(good, kVersionAt, 0xFFFFFFFF), kDecryptUnknownVersion,
         "Project file version not supported: c.zove"},
        {"no KEYN", withByte(kKeyTagAt, 'k'), kDecryptCorrupt, corrupt(3)},
        {"key name length 10001", withUint32(good, kKeyLengthAt, 10001), kDecryptCorrupt, corrupt(5)},
        {"no LICN", withByte(kSignerTagAt + 3, 'n'), kDecryptCorrupt, corrupt(5)},
        {"signer length 0", withUint32(good, kSignerLengthAt, 0), kDecryptCorrupt, corrupt(7)},
        {"signer length 10001", withUint32(good, kSignerLengthAt, 10001), kDecryptCorrupt, corrupt(7)},
        {"no SYMK", withByte(kSessionTagAt, 0), kDecryptCorrupt, corrupt(9)},
        {"no DATA", withByte(kDataTagAt + 1, 'B'), kDecryptCorrupt, corrupt(11)},
    };
    for (const Case& c : cases)
    {
        const Outcome outcome = decryptWithMain(c.bytes);
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_TRUE(outcome.lines.empty()) << c.what;
        // "Main" is among the known keys, so -1 shows that the run ended before the lookup.
        EXPECT_EQ(outcome.foundIndex, -1) << c.what;
    }
}

TEST(Decrypt, KeyNameLookup)
{
    // Writes a key name length of 0 with no text after it; "LICN" follows directly.
    ContainerSpec unnamed;
    unnamed.keyName = "";
    const std::string unnamedBytes = buildContainerWithOpenssl(rsaTestKey(0), unnamed);
    ContainerSpec lowerCase;
    lowerCase.keyName = "main";
    const std::string lowerCaseBytes = buildContainerWithOpenssl(rsaTestKey(0), lowerCase);
    const std::string incompatible = "File \"c.zove\" is incompatible with this software.";

    // Unknown names (exact, case-sensitive match) stop before decryption with the facts read.
    for (const std::string* bytes : {&unnamedBytes, &lowerCaseBytes})
    {
        const Outcome outcome = decryptWithMain(*bytes);
        EXPECT_EQ(outcome.result, kDecryptIncompatible);
        EXPECT_EQ(outcome.messages, std::vector<std::string>{incompatible});
        EXPECT_EQ(outcome.foundIndex, -1);
        // The signer comes after the key name in the file, so an unknown key name does not end the
        // reading of the header.
        EXPECT_EQ(outcome.signerName, "Studio");
        EXPECT_EQ(outcome.dateText, "");
    }
    // The name is kept as the file spells it, even though no known key has it.
    EXPECT_EQ(decryptWithMain(lowerCaseBytes).keyName, "main");

    // A known key with the empty name matches the empty key name field.
    const Outcome empty = decrypt(unnamedBytes, {{"", rsaTestKey(0).publicKeyText}});
    // So the unnamed file was refused above for lack of a matching entry, not because its name is
    // empty.
    EXPECT_EQ(empty.result, kDecryptOk);

    // The first key with the name is used, even when a later one would decrypt.
    const Outcome first = decrypt(goodContainer(), {{"Main", rsaTestKey(1).publicKeyText},
                                                    {"Main", rsaTestKey(0).publicKeyText}});
    // Index 0 together with an error shows that the lookup does not move on to the second "Main"
    // after the first one fails to decrypt.
    EXPECT_EQ(first.result, kDecryptCorrupt);
    EXPECT_EQ(first.foundIndex, 0);
}

TEST(Decrypt, WrongKeyOrDamagedPayloadEndsInErrorThirteen)
{
    const Outcome wrongKey = decrypt(goodContainer(), {{"Main", rsaTestKey(1).privateKeyText}});
    EXPECT_EQ(wrongKey.result, kDecryptCorrupt);
    EXPECT_EQ(wrongKey.messages, std::vector<std::string>{corrupt(13)});
    // The name matched, so the index is set even though the key does not fit: finding a key says
    // nothing about whether it decrypts.
    EXPECT_EQ(wrongKey.foundIndex, 0);
    EXPECT_EQ(wrongKey.keyName, "Main");
    // The date is taken over only after the "DATE" tag has matched, so garbage from a wrong key
    // never shows up as a date.
    EXPECT_EQ(wrongKey.dateText, "");

    const Outcome unusableKey = decrypt(goodContainer(), {{"Main", "not a key"}});
    EXPECT_EQ(unusableKey.result, kDecryptCorrupt);
    // A key text that cannot be used ends like a key that does not fit, with no message of its
    // own.
    EXPECT_EQ(unusableKey.messages, std::vector<std::string>{corrupt(13)});

    // Every flipped byte of the wrapped key or of the first cipher block garbles the "DATE" tag.
    for (size_t at = kWrappedAt; at < kCipherAt + 16; ++at)
    {
        // Leaves out the four bytes of "DATA", where damage gives error 11. That leaves 128 bytes
        // of wrapped key and 16 of cipher text. The second cipher block is not covered, because in
        // CBC mode it has no effect on the first plaintext block and so none on the tag.
        if (at >= kDataTagAt && at < kCipherAt)
            continue;
        std::string bytes = goodContainer();
        // One bit is enough: it changes the whole RSA result, and with it the session key, or the
        // whole first AES block.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        const Outcome outcome = decryptWithMain(bytes);
        EXPECT_EQ(outcome.result, kDecryptCorrupt) << "byte " << at;
        EXPECT_EQ(outcome.messages, std::vector<std::string>{corrupt(13)}) << "byte " << at;
    }
}

TEST(Decrypt, PayloadTags)
{
    struct Case
    {
        // Copied as a C string, so it must not contain a zero byte. The date bytes E8 07 0C 1F are
        // 2024, 12 and 31. The "I" after them is no hex digit and so ends the last escape.
        const char* payload;
        int result;
        int errorNumber;
        const char* dateText;
    } cases[] = {
        {"DATX\xE8\x07\x03\x05INID[A]\r\nx=1\r\n", kDecryptCorrupt, 13, ""},
        {"DATE\xE8\x07\x0C\x1FINIX[A]\r\nx=1\r\n", kDecryptCorrupt, 19, "2024-12-31"},
        {"DATE\xE8\x07\x0C\x1FINID", kDecryptOk, 0, "2024-12-31"},
    };
    for (const Case& c : cases)
    {
        ContainerSpec spec;
        // Replaces the whole payload, so the tags and the date in it are the ones under test; the
        // builder still adds the zero fill.
        spec.rawPayload = c.payload;
        const Outcome outcome = decryptWithMain(buildContainerWithOpenssl(rsaTestKey(0), spec));
        EXPECT_EQ(outcome.result, c.result) << c.payload;
        // Shows the order of the checks: a wrong first tag leaves the date empty, while a wrong
        // second tag is met after the date has been stored.
        EXPECT_EQ(outcome.dateText, c.dateText) << c.payload;
        EXPECT_EQ(outcome.foundIndex, 1) << c.payload;
        const std::vector<std::string> expected =
            c.result == kDecryptCorrupt ? std::vector<std::string>{corrupt(c.errorNumber)} : std::vector<std::string>();
        EXPECT_EQ(outcome.messages, expected) << c.payload;
        // Empty in the successful case as well: the payload stops at "INID", and the four fill
        // bytes behind it must not turn into a line.
        EXPECT_TRUE(outcome.lines.empty()) << c.payload;
    }
}

TEST(Decrypt, MissingFileAndMissingSink)
{
    TempFolder folder;
    RecordingSink sink;
    // No keys are known, which does not matter here: opening the file comes before the lookup.
    ProjectDecryptor decryptor(ZStringList(), ZStringList(), &sink);
    IniFile document(folder.file("missing.zove"));
    EXPECT_EQ(decryptor.decryptFile(folder.file("missing.zove"), document), kDecryptCannotOpen);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"cannot open file: missing.zove"});
    EXPECT_EQ(decryptor.decryptFile(folder.path(), document), kDecryptCannotOpen); // a folder

    // Without a sink the results are the same and nothing is reported.
    const ZString path = folder.file("c.zove");
    // Cut just before "SYMK", so the run fails after both names have been read and the signer can
    // still be asked for.
    ASSERT_TRUE(writeFile(path, goodContainer().substr(0, kSessionTagAt)));
    ProjectDecryptor silent(ZStringList(), ZStringList(), nullptr);
    EXPECT_EQ(silent.decryptFile(path, document), kDecryptCorrupt);
    EXPECT_EQ(std::string(silent.getSignerNameInFile().text()), "Studio");
}

// After a successful run a decryptor that fails early forgets the earlier file's facts.
TEST(Decrypt, FactsDescribeTheLastFileOnly)
{
    TempFolder folder;
    const ZString good = folder.file("good.zove");
    const ZString bad = folder.file("bad.zove");
    ASSERT_TRUE(writeFile(good, goodContainer()));
    // The magic alone passes the first check, then the missing version reads as 0. The run ends
    // before any name is read, so whatever the getters returned could only come from the earlier
    // file.
    ASSERT_TRUE(writeFile(bad, "ZOVE"));
    ZStringList texts, names;
    texts.add(rsaTestKey(0).publicKeyText);
    names.add("Main");
    ProjectDecryptor decryptor(texts, names, nullptr);
    IniFile first(good), second(bad);
    // Must succeed first, or the empty facts below would prove nothing.
    ASSERT_EQ(decryptor.decryptFile(good, first), kDecryptOk);
    EXPECT_EQ(std::string(decryptor.foundKeyName().text()), "Main");
    ASSERT_EQ(decryptor.decryptFile(bad, second), kDecryptOutdatedVersion);
    EXPECT_EQ(decryptor.getFoundIndex(), -1);
    EXPECT_TRUE(decryptor.foundKeyName().isEmpty());
    EXPECT_TRUE(decryptor.getKeyNameInFile().isEmpty());
    EXPECT_TRUE(decryptor.getSignerNameInFile().isEmpty());
    EXPECT_TRUE(decryptor.getDateText().isEmpty());
}

// The program's own file of a signed project reads back to the signed file's sections.
TEST(Decrypt, RoundTripOfASignedProject)
{
    TempFolder folder;
    const ZString project = folder.file("song.zovp");
    ASSERT_TRUE(writeFile(project, "; note\n[B]\n  x = 1 \n[A]\ny=\"q\"\n#h\n[C]\n"));
    // Shared by the signer and the decryptor, so the check at the end also shows that encrypting
    // and decrypting reported nothing.
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
    ASSERT_TRUE(signer.signFile(project));
    // Loaded after signing, because signFile works on the file and the document has to hold what
    // it wrote.
    IniFile signedDocument(project);
    ASSERT_TRUE(signedDocument.load());
    ASSERT_TRUE(encryptToFile(signer, signedDocument, project.withExtension(".zove")));

    ZStringList texts, names;
    texts.add(rsaTestKey(0).privateKeyText);
    names.add("Main");
    ProjectDecryptor decryptor(texts, names, &sink);
    // Carries the project's path but is not loaded; its lines come from the encrypted file alone.
    IniFile decrypted(project);
    ASSERT_EQ(decryptor.decryptFile(project.withExtension(".zove"), decrypted), kDecryptOk);
    // Compared with the signed file and not with the text written at the start, from which signing
    // dropped a line.
    EXPECT_EQ(allLines(decrypted), allLines(signedDocument));
    // Only the note that the comment was dropped.
    EXPECT_EQ(sink.messages, std::vector<std::string>{"Warning: 1 line that is neither a section nor key=value was "
                                                      "dropped: " + std::string(project.text())});
}

} // namespace
} // namespace Zarn::test
