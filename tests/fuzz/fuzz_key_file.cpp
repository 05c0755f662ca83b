// Reads arbitrary bytes as a whole key file through the program's load path (loadKeyFile). Every
// key taken has a key text of the key-file length and a name; reading the file again adds
// nothing; every log line stays one line without control bytes; and a key that signs at all
// signs a project that verifies with it.

#include "base/Files.h"
#include "base/TextEscape.h"
#include "base/platform/Platform.h"
#include "keys/KeyFile.h"
#include "project/ProjectSigner.h"
#include "project/ProjectVerifier.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

using Zarn::ZString;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "key file: %s\n", what);
    std::abort();
}

class CheckingSink : public KeyLogSink
{
public:
    void log(const ZString& line) override { check(line); }
    void logError(const ZString& line) override { check(line); }

private:
    static void check(const ZString& line)
    {
        if (Zarn::hasControlBytes(line))
            fail("a log line holds a control byte");
    }
};

// Never destroyed: the clean-up at exit still needs the names.
const ZString& scratch(const char* name)
{
    static const ZString* const paths = [] {
        const ZString start = Zarn::getTempFolder() + "fuzz_key_file_" + ZString::randomName();
        return new ZString[2]{start + "k.zovk", start + "p.zovp"};
    }();
    return paths[name[0] == 'k' ? 0 : 1];
}

void removeScratch()
{
    Zarn::platform::deleteFile(scratch("k.zovk"));
    Zarn::platform::deleteFile(scratch("p.zovp"));
}

void writeBytes(const ZString& path, const uint8_t* data, size_t size)
{
    FILE* file = Zarn::platform::openFile(path, "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        fail("cannot write the input file");
}

// A key that signs must give a project that verifies with it; one that refuses leaves the
// project as it was.
void checkSigning(const TKey& key)
{
    static const char kProject[] = "[A]\nx=1\n";
    const ZString project = scratch("p.zovp");
    writeBytes(project, reinterpret_cast<const uint8_t*>(kProject), sizeof kProject - 1);
    ProjectSigner signer(nullptr, key.keyText, key.name, "Fuzz Signer");
    if (!signer.signFile(project))
    {
        uint8_t* data = nullptr;
        int length = 0;
        if (!Zarn::loadFile(project, data, length) || length != static_cast<int>(sizeof kProject - 1))
            fail("a refused signing changed the project");
        delete[] data;
        return;
    }
    Zarn::ZStringList texts, names;
    texts.add(key.keyText);
    names.add(key.name.trim());
    ProjectVerifier verifier(texts, names, nullptr);
    if (!verifier.verifyFile(project))
        fail("a signed project does not verify with its key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool cleanup = std::atexit(removeScratch) == 0;
    (void) cleanup;
    if (size > (1 << 20))
        return 0;
    const ZString path = scratch("k.zovk");
    writeBytes(path, data, size);

    CheckingSink sink;
    Zarn::ZList<TKey*> keys;
    const int added = loadKeyFile(path, KeyLoadMode { true, true }, keys, &sink);
    if (added != keys.count())
        fail("the count of added keys is not the keys appended");
    for (const TKey* key : keys)
        if (key->keyText.length() != kKeyFileKeyTextLength || key->name.isEmpty())
            fail("a key without name or with a key text of the wrong length");
    if (loadKeyFile(path, KeyLoadMode { true, true }, keys, &sink) != 0)
        fail("reading the same file again added keys");
    if (!keys.isEmpty())
        checkSigning(*keys[0]);
    for (TKey* key : keys)
        delete key;
    return 0;
}
