#pragma once

#include "base/ZString.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zarn
{

// Images embedded in the program as resources, decoded once and cached. A name such as
// "logo.png" means resource type "PNG" and resource name "LOGO" (letter case does not matter);
// on high-density displays the variant of type "PNG2X" or "PNG3X" is preferred and carries its
// scale in the image's "scale" property.
class ZImages
{
public:
    // The cached or freshly decoded image; a null image, with an error line in the debug
    // output, when no variant of the resource exists or it cannot be decoded.
    static juce::Image getImage(const ZString& name, bool withScaleVariants);
    // Decodes the resource for the given desktop scale, without the cache.
    static juce::Image loadImage(const ZString& name, bool withScaleVariants, double desktopScale);

    // The image's "scale" property; 1.0 when absent or 0, or for a null image.
    static double getImageScale(const juce::Image& image);
    // The image's size in logical pixels: (0, 0, width / scale, height / scale), truncated.
    static juce::Rectangle<int> getLogicalBounds(const juce::Image& image);
    // The largest scale factor of the connected displays, at least 1.0; measured once.
    static double getDesktopScale();

    // Desktop scales from which the 3X and 2X variants are tried.
    static constexpr double kTripleScaleFrom = 2.1;
    static constexpr double kDoubleScaleFrom = 1.1;

    class Pimpl;

private:
    ZImages() = delete;
};

} // namespace Zarn
