#include "ui/ImageResources.h"

#include "base/platform/Platform.h"

#include <ZarnImageData.h>

namespace
{

// Upper case, as resource types and names are stored in a Windows resource section.
const Zarn::platform::Resource kImageResources[] = {
    { "PNG", "OV_LOGO_ANIMATED32", ZarnImageData::logo32_png, size_t(ZarnImageData::logo32_pngSize) },
    { "PNG2X", "OV_LOGO_ANIMATED32", ZarnImageData::logo64_png, size_t(ZarnImageData::logo64_pngSize) },
};

} // namespace

void registerImageResources()
{
    static const bool registered = [] {
        Zarn::platform::registerResources(kImageResources, sizeof(kImageResources) / sizeof(kImageResources[0]));
        return true;
    }();
    (void) registered;
}
