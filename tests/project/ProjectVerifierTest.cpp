/*
 * Signs small projects, alters them or the list of known keys, and checks whether the verifier
 * accepts the result and which key and signer it reports. Signatures come from the signer, from
 * RsaKey directly or from OpenSSL, and are judged in memory with verify, from disk with
 * verifyFile, or slot by slot with findVerifyingKey. A slot counts only when a known key carries
 * its key name and verifies a digest over the project's lines and the signer name. The verifier
 * keeps its last result, so the getters are read right after the call they belong to.
 */
#include "base/ZStringList.h"
#include "crypto/RsaKey.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"
#include "project/ProjectSigner.h"
#include "project/ProjectVerifier.h"
#include "tests/TestSupport.h"
#include "tests/project/SigningTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zarn::test
{
namespace
{

// B stands before A here, while the signed document's lines come out with A first; the layout row
// of the edit test searches for that second order.
const std::string kProject = "[B]\nx=1\n[A]\ny=2\n";

struct KnownKey
{
    int key;        // rsaTestKey index
    bool publicKey; // use the 216-character public text instead of the private one
    // The name the verifier compares with a slot's key name. It may differ from the name the key
    // signed under, which is how the mismatch rows are built.
    const char* name;
};

// Fills both lists in step, so position i in known is the index that getFoundIndex and
// findVerifyingKey return. Without a sink, failures show only in the return value.
ProjectVerifier makeVerifier(const std::vector<KnownKey>& known, ErrorMessageCallback* sink = nullptr)
{
    ZStringList texts, names;
    for (const KnownKey& k : known)
    {
        const RsaTestKey& key = rsaTestKey(k.key);
        texts.add(k.publicKey ? key.publicKeyText : key.privateKeyText);
        names.add(k.name);
    }
    return ProjectVerifier(texts, names, sink);
}

// Signs the document with our signer; the test fails when signing does.
void signWith(IniFile& document, int key, const char* keyName, const char* signerName)
{
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(key).privateKeyText, keyName, signerName);
    // A failed ASSERT leaves only this helper; the calling test carries on with the document as it
    // is.
    ASSERT_TRUE(signer.sign(document));
}

// Stores a signature made directly with RsaKey, bypassing the signer's name checks.
void storeRawSignature(IniFile& document, int key, const char* keyName, const char* signerName)
{
    uint8_t digest[kProjectDigestSize];
    // The signer name goes into the digest, so storeSignature below must store the same text, or
    // the signature will not verify.
    computeDigest(document, signerName, digest);
    RsaKey rsa;
    rsa.setKeyText(rsaTestKey(key).privateKeyText);
    storeSignature(document, keyName, rsa.sign(digest), signerName);
}

class ProjectVerifierTest : public ::testing::Test
{
protected:
    TempFolder folder;
    // Must stay declared after folder: members are initialised in declaration order, and this one
    // calls folder.file.
    ZString path = folder.file("p.zovp");
};

TEST_F(ProjectVerifierTest, TheFirstKnownKeyWithAVerifyingSignatureWins)
{
    auto document = loadDocument(path, kProject);
    // The second signature leaves the first one valid, so adding a slot does not change what the
    // digest covers. Each key can therefore be expected to verify its own slot below.
    signWith(*document, 0, "Alpha", "Studio A");
    signWith(*document, 1, "Beta", "Studio B");

    struct Case
    {
        const char* name;
        std::vector<KnownKey> known;
        int foundIndex; // -1: not verified
        const char* signer;
    };
    // With Gamma, Alpha, Beta known, Gamma matches no slot name, Alpha verifies slot 1, and the
    // result is index 1 with Studio A, although Beta would verify too. Two known keys may share a
    // name: when the first fails, the search goes on to the next.
    const Case cases[] = {
        {"the key of slot 1", {{0, false, "Alpha"}}, 0, "Studio A"},
        {"key order decides, not slot order", {{1, false, "Beta"}, {0, false, "Alpha"}}, 0, "Studio B"},
        {"an unrelated key first", {{2, false, "Gamma"}, {0, false, "Alpha"}, {1, false, "Beta"}}, 1, "Studio A"},
        {"a public key text verifies too", {{1, true, "Beta"}}, 0, "Studio B"},
        {"the wrong key under the right name, then the right one", {{2, false, "Alpha"}, {0, false, "Alpha"}}, 1,
         "Studio A"},
        {"names match case-sensitively", {{0, false, "alpha"}, {1, false, "BETA"}}, -1, ""},
        {"the wrong key under a signature's name", {{1, false, "Alpha"}}, -1, ""},
        {"a key of a signature under another name", {{0, false, "Gamma"}}, -1, ""},
        {"no known keys", {}, -1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProjectVerifier verifier = makeVerifier(c.known);
        EXPECT_EQ(verifier.verify(*document), c.foundIndex >= 0);
        EXPECT_EQ(verifier.getFoundIndex(), c.foundIndex);
        EXPECT_STREQ(verifier.getVerifiedSignerName().text(), c.signer);
        // The test of foundIndex comes first so that known is not indexed with -1.
        EXPECT_STREQ(verifier.foundKeyName().text(), c.foundIndex >= 0 ? c.known[c.foundIndex].name : "");
    }
}

TEST_F(ProjectVerifierTest, EditsAndMalformedEntriesFailWhileLayoutChangesDoNot)
{
    struct Case
    {
        const char* name;
        std::string signedText; // applied to the signed file's text: {from, to} replacements below
        std::string from;
        std::string to;
        bool valid;
    };
    auto document = loadDocument(path, kProject);
    signWith(*document, 0, "Alpha", "Studio");
    const std::string signature = document->getValue(kSignaturesSection, "Signature-1", "").text();
    // A signature is 128 bytes, which base64 turns into 43 groups of 4 characters, the last one
    // ending in a single "=". The length rows below rely on this: cutting to 171 characters
    // removes just that padding.
    ASSERT_EQ(signature.size(), 172u);

    // The signed document as text, one "\n" per line. Every row edits its own copy, so rows do not
    // affect each other.
    std::string text;
    for (const std::string& line : allLines(*document))
        text += line + "\n";

    const Case cases[] = {
        {"unchanged", text, "", "", true},
        {"comments, blank lines, indentation and section order", text, "[A]\ny=2\n[B]\nx=1\n",
         "; comment\n\n[B]\n   x=1\n  # note\n\n[A]\n\ty=2\n", true},
        {"a changed value", text, "x=1", "x=2", false},
        {"an added line", text, "x=1\n", "x=1\nz=3\n", false},
        {"a renamed section", text, "[A]", "[C]", false},
        {"an edited SignedBy", text, "SignedBy-1=Studio", "SignedBy-1=Studios", false},
        {"a SignedBy with an added space", text, "SignedBy-1=Studio", "SignedBy-1= Studio", false},
        {"a SigName in another case", text, "SigName-1=Alpha", "SigName-1=alpha", false},
        {"no SigName-1, the signature under SigName-2", text, "SigName-1=", "SigName-2=", false},
        {"171 characters", text, signature, signature.substr(0, 171), false},
        {"173 characters", text, signature, signature + "A", false},
        {"a space in place of the padding", text, signature, signature.substr(0, 171) + " ", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string edited = c.signedText;
        if (!c.from.empty())
        {
            const size_t at = edited.find(c.from);
            // Stops when a row's search text no longer occurs; otherwise the unchanged file would
            // be checked under the wrong expectation.
            ASSERT_NE(at, std::string::npos);
            edited.replace(at, c.from.size(), c.to);
        }
        ASSERT_TRUE(writeFile(path, edited));
        RecordingSink sink;
        ProjectVerifier verifier = makeVerifier({{0, false, "Alpha"}}, &sink);
        EXPECT_EQ(verifier.verifyFile(path), c.valid);
        EXPECT_EQ(verifier.getFoundIndex(), c.valid ? 0 : -1);
        // A signature that does not verify is an ordinary result and sends no message; only the
        // return value tells.
        EXPECT_TRUE(sink.messages.empty());
    }
}

TEST_F(ProjectVerifierTest, NamesShorterThanThreeCharactersAreNotAccepted)
{
    struct Case
    {
        const char* keyName;
        const char* signerName;
        bool valid;
    };
    // Length is counted without surrounding spaces: " ab  " has 5 characters but only 2 that
    // count, while " abc " has 3 and passes. The reported signer name still keeps its spaces.
    const Case cases[] = {
        {"abc", "xyz", true},  {"ab", "Studio", false},   {"Alpha", "ab", false},
        {"Alpha", " ab  ", false}, {"Alpha", " abc ", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.keyName) + " / '" + c.signerName + "'");
        auto document = loadDocument(path, kProject);
        storeRawSignature(*document, 0, c.keyName, c.signerName);
        // The key is known under the very name stored, so a rejection comes from the name's length
        // and not from a missing match.
        ProjectVerifier verifier = makeVerifier({{0, false, c.keyName}});
        EXPECT_EQ(verifier.verify(*document), c.valid);
        EXPECT_STREQ(verifier.getVerifiedSignerName().text(), c.valid ? c.signerName : "");
    }
}

TEST_F(ProjectVerifierTest, EveryAlteredSignatureByteIsRejected)
{
    auto document = loadDocument(path, kProject);
    signWith(*document, 0, "Alpha", "Studio");
    const std::string block = base64DecodeWithOpenssl(document->getValue(kSignaturesSection, "Signature-1", ""));
    ASSERT_EQ(block.size(), 128u);
    ProjectVerifier verifier = makeVerifier({{0, false, "Alpha"}});

    // The re-encoded original still verifies, so a rejection below is due to the altered byte.
    document->setValue(kSignaturesSection, "Signature-1", base64EncodeWithOpenssl(block));
    ASSERT_TRUE(verifier.verify(*document));
    // Flips the lowest and then the highest bit of each of the 128 bytes, 256 altered signatures
    // in all.
    for (size_t i = 0; i < block.size(); ++i)
        for (const unsigned char mask : {0x01, 0x80})
        {
            // Starts from the original block each time, so exactly one bit differs from a
            // signature that verifies.
            std::string altered = block;
            altered[i] = static_cast<char>(altered[i] ^ mask);
            document->setValue(kSignaturesSection, "Signature-1", base64EncodeWithOpenssl(altered));
            EXPECT_FALSE(verifier.verify(*document)) << "byte " << i << " mask " << int(mask);
        }
}

TEST_F(ProjectVerifierTest, SignaturesInteroperateWithOpenssl)
{
    // The loop also uses key + 1 as a wrong key, so test keys 0 to 3 must exist.
    for (int key = 0; key < 3; ++key)
    {
        SCOPED_TRACE(key);
        const std::string text = kProject + "[K]\nkey=" + std::to_string(key) + "\n";
        auto document = loadDocument(path, text);
        signWith(*document, key, "Alpha", "Studio");
        uint8_t digest[kProjectDigestSize];
        // Computed after signing, yet it must equal the digest that was signed, so the stored
        // signature itself may not enter it. The same digest also serves the unsigned copy below.
        computeDigest(*document, "Studio", digest);
        const ZString ours = document->getValue(kSignaturesSection, "Signature-1", "");
        EXPECT_TRUE(opensslVerifyDigest(rsaTestKey(key), digest, ours));
        // Shows that the OpenSSL check can fail, which gives the positive check above its meaning.
        EXPECT_FALSE(opensslVerifyDigest(rsaTestKey(key + 1), digest, ours));

        // OpenSSL's signature of the same digest in the other slot verifies with our verifier.
        auto other = loadDocument(path, text);
        storeSignature(*other, "Alpha", opensslSignDigest(rsaTestKey(key), digest), "Studio");
        ProjectVerifier verifier = makeVerifier({{key, true, "Alpha"}});
        EXPECT_TRUE(verifier.verify(*other));
    }
}

// Projects signed with the OpenSSL command line over digests from an independent implementation.
TEST_F(ProjectVerifierTest, ProjectsSignedElsewhereVerify)
{
    ZStringList texts, names;
    texts.add(readFile(dataFile("project/openssl-public-key.txt")).c_str());
    names.add("Main");
    // A line end left in the file's text would change the length and fail here, before it could
    // pass for a signature mismatch below.
    ASSERT_EQ(texts[0].length(), 216);
    const struct
    {
        const char* file;
        bool valid;
        const char* signer;
    } cases[] = {
        {"project/openssl-signed.zovp", true, "Studio"},
        {"project/openssl-two-signatures.zovp", true, "Other Studio"},
        {"project/openssl-broken.zovp", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        ProjectVerifier verifier(texts, names, nullptr);
        EXPECT_EQ(verifier.verifyFile(dataFile(c.file)), c.valid);
        EXPECT_STREQ(verifier.getVerifiedSignerName().text(), c.signer);
    }
}

TEST_F(ProjectVerifierTest, VerifyingFilesResetsTheResultAndReportsLoadFailures)
{
    RecordingSink sink;
    ASSERT_TRUE(writeFile(path, kProject));
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Alpha", " Studio ");
    ASSERT_TRUE(signer.signFile(path));

    ProjectVerifier verifier = makeVerifier({{2, false, "Other"}, {0, false, "Alpha"}}, &sink);
    ASSERT_TRUE(verifier.verifyFile(path));
    EXPECT_EQ(verifier.getFoundIndex(), 1);
    EXPECT_STREQ(verifier.foundKeyName().text(), "Alpha");
    EXPECT_STREQ(verifier.getVerifiedSignerName().text(), " Studio "); // as signed, untrimmed
    EXPECT_TRUE(sink.messages.empty());

    // The "%s" in the name must come out literally in the message; a path used as a format string
    // would garble it.
    const ZString missing = folder.file("missing 100%s.zovp");
    // Follows a successful call on purpose: a failed load must clear the index, key name and
    // signer name found before.
    EXPECT_FALSE(verifier.verifyFile(missing));
    EXPECT_EQ(verifier.getFoundIndex(), -1);
    EXPECT_STREQ(verifier.foundKeyName().text(), "");
    EXPECT_STREQ(verifier.getVerifiedSignerName().text(), "");
    EXPECT_TRUE(saysWhy(sink.messages, std::string("cannot load file: ") + missing.text()))
        << ::testing::PrintToString(sink.messages);

    // Verifies again first, so that the failed load below has a result to clear.
    ASSERT_TRUE(verifier.verifyFile(path));
    ASSERT_TRUE(writeFile(path, "<?xml version=\"1.0\"?>\n"));
    EXPECT_FALSE(verifier.verifyFile(path));
    EXPECT_EQ(verifier.getFoundIndex(), -1);
    // One message for each of the two failed loads, none for the successful calls between them.
    EXPECT_EQ(sink.messages.size(), 2u);

    ProjectVerifier silent = makeVerifier({{0, false, "Alpha"}});
    EXPECT_FALSE(silent.verifyFile(missing));
}

TEST_F(ProjectVerifierTest, SlotsCanBeJudgedOneByOne)
{
    auto document = loadDocument(path, kProject);
    signWith(*document, 0, "Alpha", "Studio A");
    signWith(*document, 2, "Other", "Studio O");
    signWith(*document, 1, "Beta", "Studio B");
    // The digest covers the signer name, so replacing "Studio B" invalidates the slot while its
    // key name still matches.
    document->setValue(kSignaturesSection, "SignedBy-3", "Studio X"); // breaks slot 3

    const ZList<SignatureSlot> slots = readSignatureSlots(*document);
    ASSERT_EQ(slots.count(), 3);
    // Beta is listed first, so Alpha's slot must give 1: the result is a position among the known
    // keys, not a slot number.
    ProjectVerifier verifier = makeVerifier({{1, false, "Beta"}, {0, false, "Alpha"}});
    const struct
    {
        const char* keyName;
        const char* signedBy;
        // Index of the known key that verifies the slot, or -1. "Other" has no known key of its
        // name; "Beta" has one, but its digest no longer fits.
        int key;
    } expected[] = {{"Alpha", "Studio A", 1}, {"Other", "Studio O", -1}, {"Beta", "Studio X", -1}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Slots are numbered from 1 in the order of signing, while the list counts from 0.
        EXPECT_EQ(slots[i].number, i + 1);
        EXPECT_STREQ(slots[i].keyName.text(), expected[i].keyName);
        // This is the stored text, read without any verification, so the altered "Studio X" shows
        // up here as well.
        EXPECT_STREQ(slots[i].signedBy.text(), expected[i].signedBy);
        EXPECT_EQ(slots[i].signatureText.length(), kSignatureTextLength);
        EXPECT_EQ(verifier.findVerifyingKey(*document, slots[i]), expected[i].key);
    }
    EXPECT_EQ(verifier.getFoundIndex(), -1); // judging slots leaves the verify result alone
}

} // namespace
} // namespace Zarn::test
