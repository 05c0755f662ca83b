// Signing never reports success for a file that would not verify, and never loses the project:
// names a project file cannot carry are refused, the written file is checked before it replaces
// the project, links and oversized files are handled.

#include "base/Files.h"
#include "base/ZStringList.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"
#include "project/ProjectSigner.h"
#include "project/ProjectVerifier.h"
#include "tests/TestSupport.h"
#include "tests/project/SigningTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Zarn::test
{
namespace
{

constexpr const char* kProject = "[A]\ny=2\n[B]\nx=1\n";

// The two lists run in parallel, one key text and one name at the same position, so key 0 is the
// one key this verifier is given.
bool verifiesWith(const ZString& path, const ZString& keyName)
{
    ZStringList texts, names;
    texts.add(rsaTestKey(0).publicKeyText);
    names.add(keyName);
    ProjectVerifier verifier(texts, names, nullptr);
    return verifier.verifyFile(path);
}

TEST(SignFileSafety, NamesAProjectFileCannotCarryAreRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* name;
        const char* keyName;
        const char* signerName;
        const char* message; // start of the one error message
    };
    // If the first signer text were written as it stands, its second half would sit on a line of
    // its own and read as another entry, "SignedBy-2=Other". The quoted names would come back
    // without their quotes, so the file would no longer hold the name that was given.
    const Case cases[] = {
        { "line feed in the signer name", "Main", "Studio\nSignedBy-2=Other", "Error: signer name cannot be written" },
        { "carriage return in the signer name", "Main", "Stu\rdio", "Error: signer name cannot be written" },
        { "escape byte in the signer name", "Main", "Studio\x1b[31m", "Error: signer name cannot be written" },
        { "quoted signer name", "Main", "\"Studio\"", "Error: signer name cannot be written" },
        { "line feed inside the key name", "Ma\nin", "Studio", "Error: key name cannot be written" },
        { "quoted key name", "\"Main\"", "Studio", "Error: key name cannot be written" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the listing at the end of the loop body can't show
        // something an earlier case left behind.
        TempFolder folder;
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(writeFile(path, kProject));
        RecordingSink sink;
        ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, c.keyName, c.signerName);
        EXPECT_FALSE(signer.signFile(path));
        ASSERT_EQ(sink.messages.size(), 1u);
        // rfind with start position 0 can match at the very beginning or not at all, which makes
        // this a "starts with" test.
        EXPECT_EQ(sink.messages[0].rfind(c.message, 0), 0u) << sink.messages[0];
        EXPECT_EQ(sink.messages[0].find('\n'), std::string::npos) << "the message itself is one line";
        EXPECT_EQ(readFile(path), kProject);
        // The project's text alone would not reveal a stray working file, so the folder's entries
        // are compared as well.
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"p.zovp"});
    }
    // Blanks around a key name are trimmed away, so they are no reason to refuse.
    TempFolder folder;
    const ZString path = folder.file("p.zovp");
    ASSERT_TRUE(writeFile(path, kProject));
    ProjectSigner signer(nullptr, rsaTestKey(0).privateKeyText, " Main\t", "Studio");
    EXPECT_TRUE(signer.signFile(path));
    // Verifying under plain "Main" shows that the signature went in with the trimmed name, not
    // with the blanks.
    EXPECT_TRUE(verifiesWith(path, "Main"));
}

// The check that guards every replace: each way a written file can be wrong is caught.
TEST(SignFileSafety, TheCheckRefusesAnyWrittenFileThatIsNotTheSignedProject)
{
    TempFolder folder;
    const ZString original = folder.file("p.zovp");
    // The project already holds a signature in slot 1, so the new one lands in slot 2, which
    // signatureKey(2) and the "SignedBy-2" case below depend on. Its text is no real signature; it
    // matters here just as something that must be carried over unchanged.
    ASSERT_TRUE(writeFile(original, std::string(kProject) +
                                        "[Signatures]\nSigName-1=Other\nSignature-1=abc\nSignedBy-1=Someone\n"));
    IniFile document(original);
    ASSERT_TRUE(document.load());
    // The slots must be read before sign() adds to the document, because they stand for the
    // signatures the written file has to preserve.
    const ZList<SignatureSlot> before = readSignatureSlots(document);
    ProjectSigner signer(nullptr, rsaTestKey(0).privateKeyText, "Main", "Studio");
    ASSERT_TRUE(signer.sign(document));
    ZStringList lines;
    document.getAllLines(lines, ZString::empty);
    // The file text is built from the same lines that are handed to the check, so the good file
    // and the expected content can't drift apart.
    std::string good;
    for (const ZString& line : lines)
        good += std::string(line.text()) + "\n";

    const ZString written = folder.file("written.txt");
    ASSERT_TRUE(writeFile(written, good));
    // The unaltered file has to pass first; otherwise the refusals below could come from a check
    // that refuses everything.
    EXPECT_TRUE(signer.checkSignedFile(written, lines, before));

    const ZString signature = document.getValue(kSignaturesSection, signatureKey(2), ZString());
    ASSERT_EQ(signature.length(), kSignatureTextLength);
    struct Case
    {
        const char* name;
        std::string from, to;
    };
    // Each case makes one edit to the good text. For the damaged signature, character 10 becomes
    // "A", or "B" if it already is "A", so the text surely changes but keeps its length and stays
    // within the base64 alphabet.
    const Case cases[] = {
        { "content changed", "x=1", "x=3" },
        { "a line lost", "y=2\n", "" },
        { "other signature changed", "SignedBy-1=Someone", "SignedBy-1=Somebody" },
        { "signer changed", "SignedBy-2=Studio", "SignedBy-2=Studio2" },
        { "signature damaged", signature.text(), std::string(signature.text()).replace(10, 1, signature.text()[10] == 'A' ? "B" : "A") },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case starts again from the good text, so the damages don't add up and each one
        // must be caught by itself.
        std::string bad = good;
        const size_t at = bad.find(c.from);
        // A case whose text does not occur stops here, since replace() at npos would throw.
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, c.from.size(), c.to);
        ASSERT_TRUE(writeFile(written, bad));
        EXPECT_FALSE(signer.checkSignedFile(written, lines, before));
    }
    // Another key's public half does not verify this signature.
    ASSERT_TRUE(writeFile(written, good));
    ProjectSigner otherKey(nullptr, rsaTestKey(1).privateKeyText, "Main", "Studio");
    EXPECT_FALSE(otherKey.checkSignedFile(written, lines, before));
}

TEST(SignFileSafety, AProjectTooLargeToHandleIsRefusedWithAClearMessageAndLeftAlone)
{
    TempFolder folder;
    const ZString path = folder.file("big.zovp");
    {
        // Only the project text and one last byte are written; the seek leaves a gap of zeros
        // between them, which many file systems store without using disk space for it.
        FILE* file = std::fopen(path.text(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_GE(std::fputs(kProject, file), 0);
#ifdef _WIN32
        // The 1 is widened before the shift because 1 << 31 does not fit a 32-bit int.
        ASSERT_EQ(_fseeki64(file, (int64_t(1) << 31) + 7, SEEK_SET), 0);
#else
        ASSERT_EQ(fseeko(file, (off_t(1) << 31) + 7, SEEK_SET), 0);
#endif
        ASSERT_EQ(std::fputc('\n', file), '\n');
        ASSERT_EQ(std::fclose(file), 0);
    }
    // The last byte sits at offset 2147483648 + 7, so the size is 2147483656, just above the
    // largest 32-bit signed value, 2147483647.
    const int64_t size = (int64_t(1) << 31) + 8;
    RecordingSink sink;
    ProjectSigner signer(&sink, rsaTestKey(0).privateKeyText, "Main", "Studio");
    EXPECT_FALSE(signer.signFile(path));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].find("too large"), std::string::npos) << sink.messages[0];
    FILE* file = std::fopen(path.text(), "rb");
    ASSERT_NE(file, nullptr);
    // Three bytes go into a zeroed array of eight, so the text is terminated. The start and the
    // size are compared instead of the whole content, which would mean reading 2 GiB.
    char start[8] = {};
    EXPECT_EQ(std::fread(start, 1, 3, file), 3u);
    EXPECT_EQ(std::string(start), "[A]");
#ifdef _WIN32
    EXPECT_EQ(_fseeki64(file, 0, SEEK_END), 0);
    EXPECT_EQ(_ftelli64(file), size);
#else
    EXPECT_EQ(fseeko(file, 0, SEEK_END), 0);
    EXPECT_EQ(ftello(file), size);
#endif
    std::fclose(file);
}

#ifndef _WIN32
TEST(SignFileSafety, ALinkedProjectIsSignedWhereItLiesAndTheLinkStays)
{
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.file("real").text(), 0755), 0);
    const ZString target = folder.file("real/p.zovp");
    const ZString link = folder.file("p.zovp");
    ASSERT_TRUE(writeFile(target, kProject));
    // The mode is set explicitly because the one a new file gets depends on the umask.
    ASSERT_EQ(chmod(target.text(), 0640), 0);
    // A relative link target is resolved from the folder the link is in, not from the working
    // directory.
    ASSERT_EQ(symlink("real/p.zovp", link.text()), 0);

    ProjectSigner signer(nullptr, rsaTestKey(0).privateKeyText, "Main", "Studio");
    ASSERT_TRUE(signer.signFile(link));
    struct stat info;
    // lstat describes the link itself, where stat would follow it. Had signing put a new file in
    // the link's place, this would show a regular file.
    ASSERT_EQ(lstat(link.text(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(verifiesWith(target, "Main"));
    ASSERT_EQ(stat(target.text(), &info), 0);
    // The signed file must keep the permissions of the project it replaces, here 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(folder.file("real")), std::vector<std::string>{"p.zovp"});
}
#endif

} // namespace
} // namespace Zarn::test
