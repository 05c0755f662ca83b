// Project verification on arbitrary project text: the text is written to a file and checked with
// verifyFile against one known public key named "Main" (the key of the corpus's signed projects),
// then the results are checked for consistency with verify on the same document.

#include "base/ZStringList.h"
#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "project/ProjectVerifier.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

// Public half of the key that signed the corpus projects (1024-bit RSA, SubjectPublicKeyInfo).
const char* const kPublicKeyText =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCqV9JAJGdT7vowpxJXjA8g2rUH9xInqqR54lg573W1Fu5ZJoHyD61YWXxuYdJPX+vgF"
    "yRqnZT58dN5hS6ihJpG9aYpvcS3otTavUdjuxMBs+YySMmK6Fwppnz9WSVoQi94+cuQkDjinpHxpiM/0vJwMBMxWMMRJPNpsQQxZ7QFOwIDAQAB";
// Large projects only slow the search down; the parser sees every kind of line in less.
constexpr size_t kMaxInput = 65536;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "verify: %s\n", what);
    std::abort();
}

void removeProjectFile();

// Kept for the whole process (never destroyed), so the exit handler can still use it.
const Zarn::ZString& projectPath()
{
    static const Zarn::ZString* const path = [] {
        std::atexit(removeProjectFile);
        return new Zarn::ZString(Zarn::platform::temporaryFolder() +
                                 Zarn::ZString::format("fuzz_verify_%d.zovp", int(getpid())));
    }();
    return *path;
}

void removeProjectFile()
{
    Zarn::platform::deleteFile(projectPath());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    FILE* file = Zarn::platform::openFile(projectPath(), "wb");
    if (file == nullptr)
        fail("cannot write the project file");
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        fail("cannot write the project file");

    Zarn::ZStringList texts, names;
    texts.add("not a key");
    names.add("Main");
    texts.add(kPublicKeyText);
    names.add("Main");
    ProjectVerifier verifier(texts, names, nullptr);
    const bool verified = verifier.verifyFile(projectPath());

    if (verified)
    {
        if (verifier.getFoundIndex() != 1 || !verifier.foundKeyName().equals("Main"))
            fail("a verified project names the wrong key");
        if (verifier.getVerifiedSignerName().trim().length() < kMinNameLength)
            fail("a verified signer name is too short");
    }
    else if (verifier.getFoundIndex() != -1 || !verifier.getVerifiedSignerName().isEmpty() ||
             !verifier.foundKeyName().isEmpty())
        fail("a failed verification left a result behind");

    IniFile document(projectPath());
    if (document.load())
    {
        ProjectVerifier again(texts, names, nullptr);
        if (again.verify(document) != verified)
            fail("verify and verifyFile disagree");
        // Every slot judged on its own agrees with the overall result.
        bool anySlot = false;
        for (const SignatureSlot& slot : readSignatureSlots(document))
            anySlot = anySlot || again.findVerifyingKey(document, slot) >= 0;
        if (anySlot != verified)
            fail("the slots disagree with verify");
    }
    else if (verified)
        fail("a project that does not load verified");
    return 0;
}
