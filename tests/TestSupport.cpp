#include "tests/TestSupport.h"

#include <juce_core/juce_core.h>

#include <fstream>
#include <sstream>

namespace Zarn::test
{

TempFolder::TempFolder()
{
    auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("zarn_test", "", false);
    dir.createDirectory();
    folder = ZString(dir.getFullPathName().toRawUTF8());
}

TempFolder::~TempFolder()
{
    juce::File(juce::String::fromUTF8(folder.text())).deleteRecursively();
}

ZString TempFolder::file(const char* name) const
{
    ZString result = folder;
    result.append(kPathSeparator);
    result.append(name, kNoMaxLength);
    return result;
}

bool writeFile(const ZString& path, const std::string& bytes)
{
    std::ofstream out(path.text(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string readFile(const ZString& path)
{
    std::ifstream in(path.text(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ZString dataFile(const char* name)
{
    ZString result(ZARN_TEST_DATA_DIR);
    result.append(kPathSeparator);
    result.append(name, kNoMaxLength);
    return result;
}

} // namespace Zarn::test
