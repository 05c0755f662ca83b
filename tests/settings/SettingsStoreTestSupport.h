#pragma once

#include "base/ZStreams.h"
#include "project/IniFile.h"

#include <string>

namespace Zarn::test
{

// Fills an empty document from INI text, as the settings file would be read.
inline bool loadIniText(IniFile& document, const std::string& text)
{
    ZMemInputStream stream(text.data(), static_cast<int>(text.size()));
    return document.loadFromStream(stream);
}

// The document's file text.
inline std::string iniText(const IniFile& document)
{
    ZMemOutputStream stream;
    document.writeTo(stream);
    return stream.getSize() == 0 ? std::string() : std::string(stream.toString().text());
}

} // namespace Zarn::test
