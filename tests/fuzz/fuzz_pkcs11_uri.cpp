// pkcs11 URIs from arbitrary text. A refusal always says why; whatever is taken must be written
// back by formatPkcs11Uri into a text that reads back to the same attributes.

#include "token/Pkcs11Uri.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pkcs11 uri: %s\n", what);
    std::abort();
}

bool sameAttributes(const std::vector<Pkcs11Uri::Attribute>& a, const std::vector<Pkcs11Uri::Attribute>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value)
            return false;
    return true;
}

bool same(const Pkcs11Uri& a, const Pkcs11Uri& b)
{
    return a.token == b.token && a.hasToken == b.hasToken && a.manufacturer == b.manufacturer
           && a.serial == b.serial && a.model == b.model && a.object == b.object && a.hasObject == b.hasObject
           && a.id == b.id && a.hasId == b.hasId && a.type == b.type && a.modulePath == b.modulePath
           && a.pinFile == b.pinFile && sameAttributes(a.otherPath, b.otherPath)
           && sameAttributes(a.otherQuery, b.otherQuery);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // ZString holds no NUL byte: the text is the input up to its first NUL.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    Pkcs11Uri uri;
    Zarn::ZString error;
    if (!parsePkcs11Uri(Zarn::ZString(text.c_str()), uri, error))
    {
        if (error.isEmpty())
            fail("refused without a reason");
        return 0;
    }
    Pkcs11Uri again;
    if (!parsePkcs11Uri(formatPkcs11Uri(uri), again, error))
        fail("the written URI is refused");
    if (!same(uri, again))
        fail("the written URI reads back differently");
    return 0;
}
