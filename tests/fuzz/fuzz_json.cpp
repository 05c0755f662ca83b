// Reads arbitrary text as JSON. Whatever reads must write as text that reads back, and writing
// that again must give the same text (the writer's output is a fixpoint). Every written form
// (indented, tight, compact) must read back to the same value.

#include "base/ZStreams.h"
#include "settings/JsonReader.h"
#include "settings/JsonWriter.h"
#include "settings/ZVar.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using Zarn::ZVar;

std::string toJson(const ZVar& value, int options)
{
    Zarn::ZMemOutputStream stream;
    Zarn::writeJson(stream, value, 0, options);
    return std::string(stream.toString().text());
}

// Infinities and NaNs are written as words the reader does not take back.
bool holdsNonFiniteDouble(const ZVar& value)
{
    if (value.getKind() == ZVar::Double)
        return !std::isfinite(value.getDouble());
    for (int i = 0; i < value.count(); ++i)
        if (holdsNonFiniteDouble(value[i]))
            return true;
    return false;
}

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b)
{
    std::fprintf(stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size); // the reader stops at a NUL
    ZVar first;
    if (Zarn::parseJson(input.c_str(), first).failed)
        return 0;
    if (!first.isArray() && !first.isObject())
        return 0; // blank text: Unset, which is written as a bare null
    if (holdsNonFiniteDouble(first))
        return 0;

    const std::string written = toJson(first, Zarn::kJsonShortest);
    ZVar second;
    const Zarn::JsonResult reread = Zarn::parseJson(written.c_str(), second);
    if (reread.failed)
        fail(reread.message.text(), input, written);
    const std::string rewritten = toJson(second, Zarn::kJsonShortest);
    if (rewritten != written)
        fail("write -> read -> write is not a fixpoint", written, rewritten);

    for (int options : {0, Zarn::kJsonTight, Zarn::kJsonCompact})
    {
        const std::string form = toJson(second, options);
        ZVar third;
        if (Zarn::parseJson(form.c_str(), third).failed || !(third == second))
            fail("a written form does not read back", written, form);
    }
    return 0;
}
