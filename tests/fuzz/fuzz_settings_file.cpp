// Reads arbitrary bytes as a whole settings file through the program's load path: the INI
// document, the settings store and the window geometry. The geometry read is always one a window
// can take (or the fallback); what the store saves goes through the checked replace and reads
// back to the same store.

#include "base/Files.h"
#include "base/ZStreams.h"
#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "settings/ApplicationSettings.h"
#include "settings/WindowGeometry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using Zarn::ZString;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "settings file: %s\n", what);
    std::abort();
}

// Never destroyed: the clean-up at exit still needs the names.
const ZString& scratch(int which)
{
    static const ZString* const paths = [] {
        const ZString tag = ZString::randomName();
        return new ZString[2]{Zarn::getTempFolder() + "fuzz_settings_" + tag + "_in.zovs",
                              Zarn::getTempFolder() + "fuzz_settings_" + tag + "_saved.zovs"};
    }();
    return paths[which];
}

void removeScratch()
{
    Zarn::platform::deleteFile(scratch(0));
    Zarn::platform::deleteFile(scratch(1));
}

std::string written(const IniFile& document)
{
    Zarn::ZMemOutputStream out;
    if (!document.writeTo(out))
        fail("writing to memory failed");
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getSize()));
}

void checkGeometry(const IniFile& document)
{
    static const char* const sizes[] = { "MainWidth", "MainHeight" };
    static const char* const coordinates[] = { "MainLeft", "MainTop" };
    for (const char* key : sizes)
    {
        const int value = readWindowSize(document, "Current", key, -7);
        if (value != -7 && (value < kMinWindowSize || value > kMaxWindowSize))
            fail("a window size out of range");
    }
    for (const char* key : coordinates)
    {
        const int value = readWindowCoordinate(document, "Current", key, -1000000007);
        if (value != -1000000007 && (value < -kMaxWindowCoordinate || value > kMaxWindowCoordinate))
            fail("a window coordinate out of range");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool cleanup = std::atexit(removeScratch) == 0;
    (void) cleanup;
    if (size > (1 << 20))
        return 0;
    FILE* file = Zarn::platform::openFile(scratch(0), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        fail("cannot write the input file");

    IniFile document(scratch(0));
    if (!document.load())
        return 0;
    checkGeometry(document);
    Zarn::ApplicationSettings* store = Zarn::ApplicationSettings::getInstance();
    store->loadFrom(document);

    // Saved as the program saves it at exit, then read back as at the next start.
    IniFile saved(scratch(1));
    store->saveTo(saved);
    Zarn::platform::deleteFile(scratch(1));
    if (!saved.save())
        fail("the settings could not be saved");
    IniFile reread(scratch(1));
    if (!reread.load() && !written(saved).empty())
        fail("the saved settings do not load");
    store->loadFrom(reread);
    IniFile again(scratch(1));
    store->saveTo(again);
    if (written(again) != written(saved))
        fail("the settings change on a second save");
    return 0;
}
