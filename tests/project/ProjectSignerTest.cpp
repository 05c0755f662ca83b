/*
 * Signs small projects with a test key and checks the resulting file, the section lines, the
 * messages and the files left in the folder. Signatures are compared with ones OpenSSL makes for
 * the same digest, which works before and after signing because the digest does not depend on what
 * the Signatures section holds. Tables of cases drive signFile, which rewrites a file, and sign,
 * which changes a document in memory; dryRunSigns asks for the decision alone. A refusal must
 * leave file and document as they were.
 */
#include "project/IniFile.h"
#include "project/ProjectSignature.h"
#include "project/ProjectSigner.h"
#include "project/SignatureCheck.h"
#include "base/platform/Platform.h"
#include "tests/TestSupport.h"
#include "tests/project/SigningTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Zarn::test
{
namespace
{

// Written out here rather than taken from the code: the players expect exactly these bytes.
const std::string kHeader = "; ------- Zarn Orvane: signed project file\r\n"
                            "; ------- You can modify this file as you like, but that will invalidate the\r\n"
                            "; ------- signature so that it cannot be opened in the ZarnBox or Orvane Player anymore.\r\n"
                            ";\n";

// The search goes on behind the inserted text, so the replacement may itself contain the searched
// text. An empty searched text would be found again without end, so it must hold at least one
// character.
std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The lines of the "Signatures" section as signing left them.
std::vector<std::string> signatureLines(IniFile& document)
{
    const std::vector<std::string> lines = allLines(document);
    std::vector<std::string> result;
    bool inside = false;
    for (const std::string& line : lines)
    {
        // A line starting with "[" ends one section and opens another. The name is compared in its
        // exact case, so lines of a [signatures] section are not collected, and the header itself
        // is left out.
        if (!line.empty() && line[0] == '[')
            inside = line == "[Signatures]";
        else if (inside)
            result.push_back(line);
    }
    return result;
}

// OpenSSL's signature for the document's digest: PKCS #1 v1.5 is deterministic, so ours must match.
std::string expectedSignature(IniFile& document, const char* signer, const RsaTestKey& key)
{
    uint8_t digest[kProjectDigestSize];
    // The digest has the signer name in it, so the same document signed for another name gives
    // another signature.
    computeDigest(document, signer, digest);
    return opensslSignDigest(key, digest).text();
}

// Gives each test a folder of its own and a sink for messages. path is made from folder, so folder
// has to stay declared before it: members are initialized in the order of their declaration.
class ProjectSignerTest : public ::testing::Test
{
protected:
    const RsaTestKey& key = rsaTestKey(0);
    TempFolder folder;
    ZString path = folder.file("p.zovp");
    RecordingSink sink;
};

TEST_F(ProjectSignerTest, WritesTheSignedLayoutByteForByte)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected; // after the header; $SIG stands for the signature
        const char* dropped;  // the note on dropped lines; empty: none
    };
    // Within this test the name hides the function signatureLines above.
    const std::string signatureLines = "[Signatures]\nSigName-1=Main\nSignature-1=$SIG\nSignedBy-1=Studio\n";
    // The header of an earlier signing goes without a note, while any other comment line is
    // counted as dropped. Sections sort by bytes, so Signatures stands after B and before Z and a.
    // Only the start of a line is trimmed: "  k = v " is written as "k = v ", with its last blank
    // kept. Lines of both dropped kinds share one message, with a count for each.
    const Case cases[] = {
        {"comments go, sections sort, Signatures in its place", "; my note\n[B]\nx=1\n[A]\ny=2\n",
         "[A]\ny=2\n[B]\nx=1\n" + signatureLines, "1 line that is neither a section nor key=value was dropped"},
        {"empty project", "", signatureLines, ""},
        {"old header and signature replaced",
         kHeader + "[A]\ny=2\n[Signatures]\nSigName-1=Main\nSignature-1=old\nSignedBy-1=Someone\n",
         "[A]\ny=2\n" + signatureLines, ""},
        {"indentation, blank lines and empty sections dropped; upper case first",
         "  [Z]\n\n  k = v \n[Empty]\n[a]\n\tq=1\n", signatureLines + "[Z]\nk = v \n[a]\nq=1\n", ""},
        {"CR LF and CR line ends become LF", "[B]\r\nx=1\r\n[C]\ry=1\r", "[B]\nx=1\n[C]\ny=1\n" + signatureLines,
         ""},
        {"text before the first section goes", "stray\na=1\n[B]\nx=1\n", "[B]\nx=1\n" + signatureLines,
         "1 line that is neither a section nor key=value was dropped, 1 key=value line outside any section was "
         "dropped"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture's sink lives through the whole loop, so messages of the case before must go
        // first.
        sink.messages.clear();
        sink.codes.clear();
        // A separate copy of the input gives the digest, so the expected signature does not come
        // from the file being signed.
        auto unsigned_ = loadDocument(folder.file("reference.zovp"), c.input);
        ASSERT_NE(unsigned_, nullptr);
        const std::string signature = expectedSignature(*unsigned_, "Studio", key);
        ASSERT_EQ(signature.size(), 172u);

        ASSERT_TRUE(writeFile(path, c.input));
        ProjectSigner signer(&sink, key.privateKeyText, "Main", "Studio");
        ZStringList handedOut;
        ASSERT_TRUE(signer.signFile(path, &handedOut));
        EXPECT_EQ(readFile(path), kHeader + replaceAll(c.expected, "$SIG", signature));
        // The lines handed out (the container is made from them) are those of the file itself.
        auto reloaded = loadDocument(path, readFile(path));
        ASSERT_NE(reloaded, nullptr);
        std::vector<std::string> handed;
        for (int i = 0; i < handedOut.count(); ++i)
            handed.emplace_back(handedOut[i].text(), size_t(handedOut[i].length()));
        EXPECT_EQ(handed, allLines(*reloaded));
        if (*c.dropped == 0)
        {
            EXPECT_TRUE(sink.messages.empty());
        }
        else
        {
            // Comparing whole lists also proves that there was one message and no other. A note
            // carries its own code, where the refusals of unusable keys and names carry 0.
            EXPECT_EQ(sink.messages, std::vector<std::string>{"Warning: " + std::string(c.dropped) + ": " + path.text()});
            EXPECT_EQ(sink.codes, std::vector<int>{kMessageNote});
        }
        // The listing has only the two files made here, so signing left no temporary or backup
        // file behind.
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"p.zovp", "reference.zovp"}));
    }
}

TEST_F(ProjectSignerTest, SigningTwiceKeepsOneHeaderAndOneSignature)
{
    ASSERT_TRUE(writeFile(path, "[B]\nx=1\n[A]\ny=2\n"));
    ProjectSigner signer(&sink, key.privateKeyText, "Main", "Studio");
    ASSERT_TRUE(signer.signFile(path));
    const std::string once = readFile(path);
    ASSERT_TRUE(signer.signFile(path));
    // Holds only because the old header is replaced instead of kept below a new one, and because
    // the same key and digest give the same signature bytes.
    EXPECT_EQ(readFile(path), once);

    // Another signer name with the same key renews slot 1.
    ProjectSigner other(&sink, key.privateKeyText, "main ", "Other Studio");
    ASSERT_TRUE(other.signFile(path));
    auto document = loadDocument(path, readFile(path));
    // SigName-1 keeps the spelling Main although "main " was given: the slot is matched by its
    // trimmed name without regard to case, and its SigName line is left alone.
    const std::vector<std::string> expected = {"SigName-1=Main",
                                               "Signature-1=" + expectedSignature(*document, "Other Studio", key),
                                               "SignedBy-1=Other Studio"};
    EXPECT_EQ(signatureLines(*document), expected);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ProjectSignerTest, ChoosesTheSlotByKeyNameIgnoringCase)
{
    struct Case
    {
        const char* name;
        std::string signatures; // initial content of the section
        const char* keyName;
        std::vector<std::string> expected; // $SIG: the new signature
    };
    // Renewing a slot leaves its SigName line where it is, takes out Signature and SignedBy and
    // adds new ones at the end of the section. With slots 1 and 2 filled and main given, SigName-1
    // therefore stays first while Signature-1 and SignedBy-1 end up behind SignedBy-2. When
    // SigName-1 is missing or blank the search ends at once and slot 1 is written, even if slot 2
    // already bears the same name.
    const Case cases[] = {
        {"no section yet", "", "Main", {"SigName-1=Main", "Signature-1=$SIG", "SignedBy-1=Studio"}},
        {"same name in another case renews slot 1, keeping its SigName",
         "SigName-1=Main\nSignature-1=X\nSignedBy-1=Y\n",
         " MAIN ",
         {"SigName-1=Main", "Signature-1=$SIG", "SignedBy-1=Studio"}},
        {"another name takes slot 2",
         "SigName-1=Main\nSignature-1=X\nSignedBy-1=Y\n",
         "Other",
         {"SigName-1=Main", "Signature-1=X", "SignedBy-1=Y", "SigName-2=Other", "Signature-2=$SIG",
          "SignedBy-2=Studio"}},
        {"renewing slot 1 moves its lines behind slot 2",
         "SigName-1=Main\nSignature-1=X\nSignedBy-1=Y\nSigName-2=Other\nSignature-2=X2\nSignedBy-2=Y2\n",
         "main",
         {"SigName-1=Main", "SigName-2=Other", "Signature-2=X2", "SignedBy-2=Y2", "Signature-1=$SIG",
          "SignedBy-1=Studio"}},
        {"a slot is found by its trimmed name",
         "SigName-1=  main  \nSignature-1=X\nSignedBy-1=Y\n",
         "Main",
         {"SigName-1=  main  ", "Signature-1=$SIG", "SignedBy-1=Studio"}},
        {"no SigName-1 means no signatures: slot 1 is written",
         "SigName-2=Other\nSignature-2=X\nSignedBy-2=Y\n",
         "Other",
         {"SigName-2=Other", "Signature-2=X", "SignedBy-2=Y", "SigName-1=Other", "Signature-1=$SIG",
          "SignedBy-1=Studio"}},
        {"a blank SigName counts as free",
         "SigName-1=   \nSignature-1=X\n",
         "Main",
         {"SigName-1=Main", "Signature-1=$SIG", "SignedBy-1=Studio"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto document = loadDocument(path, "[A]\ny=2\n[Signatures]\n" + c.signatures);
        ASSERT_NE(document, nullptr);
        const std::string signature = expectedSignature(*document, "Studio", key);
        ProjectSigner signer(&sink, key.privateKeyText, c.keyName, "Studio");
        ASSERT_TRUE(signer.sign(*document));
        std::vector<std::string> expected;
        for (const std::string& line : c.expected)
            expected.push_back(replaceAll(line, "$SIG", signature));
        EXPECT_EQ(signatureLines(*document), expected);
    }
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ProjectSignerTest, RefusesUnusableKeysAndNamesWithoutChangingAnything)
{
    // The section already has a slot named Main, which a signing with that name would renew, so a
    // change made before the refusal would show.
    const std::string input = "[A]\ny=2\n[Signatures]\nSigName-1=Main\nSignature-1=X\nSignedBy-1=Y\n";
    const char* const badKey = "invalid private key for signing project file.";
    const char* const badName = "internal Error: private key name is not valid.";
    const char* const badSigner = "required registered user name is missing";
    const std::string valid = key.privateKeyText.text();
    struct Case
    {
        std::string keyText;
        const char* keyName;
        const char* signerName;
        const char* message;
    };
    // The key text has to have its exact length: one character less (843) or more is refused like
    // an empty text. Names are measured after trimming, so "  ab  " fails just as "ab" does. The
    // message for a token key ends with the key's name, where the others are fixed texts.
    const Case cases[] = {
        {valid.substr(0, 812), "Main", "Studio", badKey},
        {valid.substr(0, 843), "Main", "Studio", badKey},
        {valid + "A", "Main", "Studio", badKey},
        {"", "Main", "Studio", badKey},
        // The right length but no key inside: nothing may be stored as a signature.
        {std::string(844, 'A'), "Main", "Studio", badKey},
        // A real key with a damaged modulus: its signature would never verify.
        {damagedModulusKeyText(key), "Main", "Studio", badKey},
        {valid, "ab", "Studio", badName},
        {valid, " \tab  ", "Studio", badName},
        {valid, "", "Studio", badName},
        {valid, "Main", "ab", badSigner},
        {valid, "Main", "  ab  ", badSigner},
        {valid, "Main", "", badSigner},
        // A token key that nobody opened: no holder, so no signature.
        {"pkcs11:token=t;object=k?module-path=/m.so", "Main", "Studio",
         "Error: the key is held in a token that is not open: Main"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.message) + " / key " + std::to_string(c.keyText.size()) + " / '" + c.keyName +
                     "' / '" + c.signerName + "'");
        ASSERT_TRUE(writeFile(path, input));
        RecordingSink messages;
        ProjectSigner signer(&messages, c.keyText.c_str(), c.keyName, c.signerName);
        auto document = loadDocument(folder.file("doc.zovp"), input);
        const std::vector<std::string> before = allLines(*document);
        EXPECT_FALSE(signer.sign(*document));
        EXPECT_EQ(allLines(*document), before);
        EXPECT_FALSE(signer.signFile(path));
        EXPECT_EQ(readFile(path), input);
        // sign and signFile each report the refusal once, in the same words.
        EXPECT_EQ(messages.messages, std::vector<std::string>(2, c.message));
        EXPECT_EQ(messages.codes, std::vector<int>(2, 0));

        // Without a sink the refusal shows in the return value alone.
        ProjectSigner silent(nullptr, c.keyText.c_str(), c.keyName, c.signerName);
        EXPECT_FALSE(silent.signFile(path));
    }
}

TEST_F(ProjectSignerTest, RefusesFilesThatDoNotLoad)
{
    struct Case
    {
        const char* fileName;
        const char* content; // null: no file
    };
    // XML and JSON are refused by the first text in the file: leading blank lines and spaces do
    // not hide it, and <?XML counts in upper case too.
    const Case cases[] = {
        {"missing.zovp", nullptr},
        {"100%d %s.zovp", nullptr}, // the path is text, never a format
        {"xml.zovp", "\n  <?XML version=\"1.0\"?>\n<a/>\n"},
        {"json.zovp", "{ \"a\": 1 }\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        const ZString file = folder.file(c.fileName);
        if (c.content != nullptr)
        {
            ASSERT_TRUE(writeFile(file, c.content));
        }
        RecordingSink messages;
        ProjectSigner signer(&messages, key.privateKeyText, "Main", "Studio");
        EXPECT_FALSE(signer.signFile(file));
        // For a file that is not there, saysWhy judges the message; for refused content the
        // message ends with the path and is compared in full.
        if (c.content == nullptr)
            EXPECT_TRUE(saysWhy(messages.messages, std::string("Error: cannot load file: ") + file.text()))
                << ::testing::PrintToString(messages.messages);
        else
            EXPECT_EQ(messages.messages, std::vector<std::string>{std::string("Error: cannot load file: ") + file.text()});
        if (c.content != nullptr)
        {
            EXPECT_EQ(readFile(file), c.content);
        }
    }
}

// What the dry run decides for the file's current bytes (ProjectSigner::checkSignBytes).
bool dryRunSigns(const ProjectSigner& signer, const ZString& path, const std::string& bytes)
{
    // One byte more than the text is allocated, so even an empty text gives a buffer with room in
    // it; the size passed on does not count that byte.
    uint8_t* data = new uint8_t[bytes.size() + 1];
    std::memcpy(data, bytes.data(), bytes.size());
    ProjectTextFindings found;
    return signer.checkSignBytes(path, data, int(bytes.size()), found);
}

TEST_F(ProjectSignerTest, RefusesWhatIsNoProjectAndLeavesItByteForByte)
{
    struct Case
    {
        const char* name;
        std::string content;
        const char* reason;
    };
    // The lengths are given because a plain literal would end at its first NUL: the 17 bytes are 8
    // for section A, the NUL and 8 for section B. One NUL is enough for a refusal even in an
    // otherwise well-formed project, and lines starting with ";" or "#" do not make a text a
    // project.
    const Case cases[] = {
        {"plain text", "just text\n", "not a project file: no section or key=value line"},
        {"comments only", "; a note\n# another\n", "not a project file: no section or key=value line"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a project file: it holds NUL bytes"},
        {"a project with a NUL byte", std::string("[A]\ny=2\n\0[B]\nz=3\n", 17),
         "not a project file: it holds NUL bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path, c.content));
        const std::string message = std::string("Error: ") + c.reason + "; left unchanged: " + path.text();
        RecordingSink messages;
        ProjectSigner signer(&messages, key.privateKeyText, "Main", "Studio");
        // The dry run sends the same message as signFile, hence the two equal messages expected
        // below.
        EXPECT_FALSE(dryRunSigns(signer, path, c.content));
        EXPECT_FALSE(signer.signFile(path));
        EXPECT_EQ(readFile(path), c.content);
        EXPECT_EQ(messages.messages, std::vector<std::string>(2, message));
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"p.zovp"});
    }
}

// Readers stop at the first missing SigName: a signature goes into the first free slot, which
// lets them see the slots behind it, as they were.
TEST_F(ProjectSignerTest, SignsASignaturesSectionWithGaps)
{
    struct Case
    {
        const char* name;
        std::string signatures;
        std::vector<std::string> expected; // $SIG: the new signature
    };
    // New lines go to the end of the section whatever the slot number. In the third case slots 1
    // and 3 are filled: the search passes A, finds slot 2 free and stops, so Main in slot 3 is not
    // seen and keeps its old signature. A quoted SigName line is carried over with its quotes.
    const Case cases[] = {
        {"slot 2 without slot 1", "SigName-2=Other\nSignature-2=X\nSignedBy-2=Y\n",
         {"SigName-2=Other", "Signature-2=X", "SignedBy-2=Y", "SigName-1=Main", "Signature-1=$SIG",
          "SignedBy-1=Studio"}},
        {"slots 1 and 3", "SigName-1=A\nSignature-1=X1\nSignedBy-1=Y1\nSigName-3=B\nSignature-3=X3\nSignedBy-3=Y3\n",
         {"SigName-1=A", "Signature-1=X1", "SignedBy-1=Y1", "SigName-3=B", "Signature-3=X3", "SignedBy-3=Y3",
          "SigName-2=Main", "Signature-2=$SIG", "SignedBy-2=Studio"}},
        {"the own key behind the gap stays as it was",
         "SigName-1=A\nSignature-1=X1\nSignedBy-1=Y1\nSigName-3=Main\nSignature-3=old\nSignedBy-3=Old\n",
         {"SigName-1=A", "Signature-1=X1", "SignedBy-1=Y1", "SigName-3=Main", "Signature-3=old", "SignedBy-3=Old",
          "SigName-2=Main", "Signature-2=$SIG", "SignedBy-2=Studio"}},
        {"a quoted key behind the gap", "\"SigName-3\"=B\nSignature-3=X3\n",
         {"\"SigName-3\"=B", "Signature-3=X3", "SigName-1=Main", "Signature-1=$SIG", "SignedBy-1=Studio"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string input = "[A]\ny=2\n[Signatures]\n" + c.signatures;
        ASSERT_TRUE(writeFile(path, input));
        auto unsigned_ = loadDocument(folder.file("reference.zovp"), input);
        ASSERT_NE(unsigned_, nullptr);
        const std::string signature = expectedSignature(*unsigned_, "Studio", key);
        RecordingSink messages;
        ProjectSigner signer(&messages, key.privateKeyText, "Main", "Studio");
        EXPECT_TRUE(dryRunSigns(signer, path, input));
        ASSERT_TRUE(signer.signFile(path)) << (messages.messages.empty() ? "" : messages.messages[0]);
        std::string expected = kHeader + "[A]\ny=2\n[Signatures]\n";
        for (const std::string& line : c.expected)
            expected += replaceAll(line, "$SIG", signature) + "\n";
        EXPECT_EQ(readFile(path), expected);
        auto reloaded = loadDocument(path, readFile(path));
        ZStringList texts;
        ZStringList names;
        texts.add(key.privateKeyText);
        names.add("Main");
        // Only the key Main is given to the check, so made-up signatures under other names do not
        // spoil the verdict; in the third case neither does the old one that Main has in slot 3.
        EXPECT_EQ(checkSignatures(*reloaded, texts, names).verdict, SignatureVerdict::valid);
        EXPECT_TRUE(messages.messages.empty());
        ASSERT_TRUE(platform::deleteFile(folder.file("reference.zovp")));
    }
}

// The dry run's answer is the real run's, over projects whose signatures sections hold any mix of
// slots, gaps, repeated and quoted keys.
TEST_F(ProjectSignerTest, TheDryRunDecidesAsTheRealRunOnRandomProjects)
{
    // A fixed seed gives the same 300 projects in each run, so a failure can be repeated.
    std::mt19937 random(20261217);
    const auto pick = [&random](int count) { return int(random() % unsigned(count)); };
    const char* const names[] = {"Main", " main ", "Other", "", "A\"b"};
    const char* const extras[] = {"; note\n", "stray\n", "#hash=1\n", "  \n", "[ ]\n", "k=v\n"};
    // Agreement alone would also hold if both runs refused everything, so the successes are
    // counted too.
    int signedCount = 0;
    for (int round = 0; round < 300; ++round)
    {
        std::string text;
        if (pick(4) == 0)
            text += extras[pick(6)];
        // Written in every round, which makes the text a project whatever else is drawn; the round
        // number gives each one its own content.
        text += "[A]\ny=" + std::to_string(round) + "\n";
        if (pick(5) != 0)
        {
            // The lower-case spelling is drawn about half of the time; section lookup tells the
            // two spellings apart.
            text += pick(2) == 0 ? "[Signatures]\n" : "[signatures]\n";
            const int entries = pick(8);
            for (int i = 0; i < entries; ++i)
            {
                // Up to 7 entries over slots 1 to 4 leave gaps and repeat keys by themselves.
                // Quotes go around a SigName key only, in about one of eight draws.
                const int n = 1 + pick(4);
                const std::string quote = pick(8) == 0 ? "\"" : "";
                switch (pick(3))
                {
                case 0: text += quote + "SigName-" + std::to_string(n) + quote + "=" + names[pick(5)] + "\n"; break;
                case 1: text += "Signature-" + std::to_string(n) + "=S" + std::to_string(pick(3)) + "\n"; break;
                default: text += "SignedBy-" + std::to_string(n) + "=B\n"; break;
                }
                if (pick(6) == 0)
                    text += extras[pick(6)];
            }
        }
        SCOPED_TRACE(text);
        ASSERT_TRUE(writeFile(path, text));
        RecordingSink messages;
        ProjectSigner signer(&messages, key.privateKeyText, "Main", "Studio");
        // Comes before signFile, while text is still what the file holds: a successful signing
        // rewrites it.
        const bool planned = dryRunSigns(signer, path, text);
        const bool done = signer.signFile(path);
        EXPECT_EQ(planned, done) << (messages.messages.empty() ? "" : messages.messages.back());
        if (!done)
        {
            EXPECT_EQ(readFile(path), text);
        }
        signedCount += done ? 1 : 0;
    }
    // Every one of them can be signed correctly.
    EXPECT_EQ(signedCount, 300);
}

#ifndef _WIN32
TEST_F(ProjectSignerTest, KeepsPermissionBitsAndLeavesNoTemporaryFile)
{
    // The modes differ widely, and 0705 even gives others more than the group, so neither a fixed
    // mode nor the default of a new file can pass for the kept one.
    for (const mode_t mode : {0600, 0640, 0664, 0705})
    {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(writeFile(path, "[A]\ny=2\n"));
        // Set after writing, because the mode a file is created with is cut down by the umask
        // while chmod sets the bits as given.
        ASSERT_EQ(chmod(path.text(), mode), 0);
        ProjectSigner signer(&sink, key.privateKeyText, "Main", "Studio");
        ASSERT_TRUE(signer.signFile(path));
        struct stat info;
        ASSERT_EQ(stat(path.text(), &info), 0);
        // The mask drops the file type, which st_mode also holds; what is left is the permissions
        // with the set-id and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"p.zovp"});
    }
    EXPECT_TRUE(sink.messages.empty());
}
#endif

} // namespace
} // namespace Zarn::test
