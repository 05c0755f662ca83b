#pragma once

#include "base/ZStreams.h"
#include "settings/JsonWriter.h"
#include "settings/ZVar.h"

#include <string>

namespace Zarn::test
{

// A test-side picture of a value: kind names with their text forms, e.g. [Int 1,String x] or
// {a=Bool 1}, so tables can state kinds without going through the writer.
inline std::string describe(const ZVar& v)
{
    static const char* const names[] = {"Null", "Unset", "Undefined", "Int", "Bool",
                                        "Double", "String", "Int64"};
    if (v.isArray() || v.isObject())
    {
        std::string out = v.isArray() ? "[" : "{";
        for (int i = 0; i < v.count(); ++i)
        {
            if (i > 0)
                out += ",";
            if (v.isObject())
                out += std::string(v.memberName(i).text()) + "=";
            out += describe(v[i]);
        }
        return out + (v.isArray() ? "]" : "}");
    }
    if (v.getKind() > ZVar::Int64)
        return "Kind" + std::to_string(v.getKind());
    std::string out = names[v.getKind()];
    const ZString text = v.toString();
    if (!text.isEmpty())
        out += std::string(" ") + text.text();
    return out;
}

// The JSON text of a value written into memory with CR LF line breaks.
inline std::string toJson(const ZVar& v, int indent, int options)
{
    ZMemOutputStream stream;
    stream.setNewline("\r\n");
    writeJson(stream, v, indent, options);
    if (stream.getSize() == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream.getData()), static_cast<size_t>(stream.getSize()));
}

} // namespace Zarn::test
