// decryptFile on arbitrary file contents with one known key, "Main". The corpus holds containers
// encrypted for that key, so mutations reach the payload as well as the header.
// Checks: only the documented result codes, the facts that go with each, and repeatability.

#include "encrypted/ProjectDecryptor.h"
#include "project/IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// Public half of a 1024-bit test key made for this corpus (its private half was not kept).
constexpr const char* kKeyText =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC79Vy/ax9NR6qW+Qy6o1MCLs9Upe5bDnjy"
    "NBb3xiONleSH4rjuFSUC9iQkHnwGeenAF2WWpGcT7uKTdrQDVoMSgA1g8o4PS02HimpqnFvx"
    "VcERX2vWYpeTQ9JfSeP5kPfWbshfBlDUsvZdiW9x/IRzDtH8UyAHZuoQOy7tiw3oowIDAQAB";

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "decrypt: %s\n", what);
    std::abort();
}

const Zarn::ZString& inputPath()
{
    static const Zarn::ZString path = [] {
        char name[] = "/tmp/fuzz_decrypt_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            fail("no temporary file");
        close(fd);
        return Zarn::ZString(name);
    }();
    return path;
}

struct Run
{
    int result;
    std::string keyName, signerName, dateText;
    int foundIndex;
};

Run decrypt()
{
    Zarn::ZStringList texts, names;
    texts.add(kKeyText);
    names.add("Main");
    ProjectDecryptor decryptor(texts, names, nullptr);
    IniFile document(inputPath());
    Run run;
    run.result = decryptor.decryptFile(inputPath(), document);
    run.keyName = decryptor.getKeyNameInFile().text();
    run.signerName = decryptor.getSignerNameInFile().text();
    run.dateText = decryptor.getDateText().text();
    run.foundIndex = decryptor.getFoundIndex();
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    FILE* file = std::fopen(inputPath().text(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        fail("cannot write the input file");

    const Run run = decrypt();
    switch (run.result)
    {
    case kDecryptOk:
        if (run.foundIndex != 0 || run.keyName != "Main" || run.signerName.empty() || run.dateText.size() < 10)
            fail("success without its facts");
        break;
    case kDecryptIncompatible:
        if (run.foundIndex != -1 || run.keyName == "Main" || run.signerName.empty())
            fail("incompatible file with wrong facts");
        break;
    case kDecryptCorrupt:
        if (!run.dateText.empty() && run.foundIndex != 0)
            fail("a date without a key");
        break;
    case kDecryptNotContainer:
    case kDecryptOutdatedVersion:
    case kDecryptUnknownVersion:
        if (!run.keyName.empty() || !run.signerName.empty() || run.foundIndex != -1)
            fail("facts before the key name was reached");
        break;
    default:
        fail("undocumented result code");
    }

    const Run again = decrypt();
    if (again.result != run.result || again.keyName != run.keyName || again.signerName != run.signerName ||
        again.dateText != run.dateText || again.foundIndex != run.foundIndex)
        fail("not repeatable");
    return 0;
}
