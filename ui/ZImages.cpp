/*
 * Turns a resource name into a decoded image and keeps successful results in one process-wide
 * cache. A request tries the cache, then the high-density variants that the desktop scale calls
 * for, then the plain resource. The variant's scale travels as a property on the image, and the
 * size functions read it back to get logical pixels. Failures are logged but not cached, so a
 * missing image is looked up again on each request.
 */
#include "ui/ZImages.h"

#include "base/Errors.h"
#include "base/Files.h"
#include "ui/ImageCache.h"
#include "ui/ImageResources.h"

namespace
{

const char* const kScaleProperty = "scale";
const char* const kResourceKeySuffix = "#resource";

// Decodes one variant; a null image when the resource is missing or not an image.
juce::Image loadVariant(const Zarn::ZString& type, const Zarn::ZString& name, double scale)
{
    registerImageResources();
    const void* data = nullptr;
    size_t size = 0;
    // Resource sections match names ignoring case; the lookup here is exact, so both sides
    // use upper case.
    if (!Zarn::loadResource(type.toUpperCase().text(), name.toUpperCase().text(), data, size) || data == nullptr)
        return {};
    juce::Image image = juce::ImageFileFormat::loadFrom(data, size);
    // Scale 1.0 is not stored, because getImageScale reads a missing property as 1.0.
    if (image.isValid() && scale != 1.0)
    {
        if (juce::NamedValueSet* properties = image.getProperties())
            properties->set(kScaleProperty, scale);
        else
            Zarn::logMessage(Zarn::kSeverityError, "[internal] Image: cannot set scale property!");
    }
    return image;
}

double measureDesktopScale()
{
    // Starting at 1.0 covers an empty display list and scales below 1.0: 0.8 and 1.5 give 1.5, 0.8
    // alone gives 1.0.
    double scale = 1.0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        scale = juce::jmax(scale, display.scale);
    return scale;
}

} // namespace

namespace Zarn
{

// The process's cache; JUCE deletes it at shutdown.
class ZImages::Pimpl final : public ImageCache, public juce::DeletedAtShutdown
{
public:
    Pimpl() = default;
    // Resets the singleton pointer, which would otherwise still point at the deleted cache.
    ~Pimpl() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON(Pimpl, false)
};

JUCE_IMPLEMENT_SINGLETON(ZImages::Pimpl)

juce::Image ZImages::getImage(const ZString& name, bool withScaleVariants)
{
    // The key leaves out withScaleVariants, so a cached image answers calls with either value of
    // the flag.
    const ZString key = name + kResourceKeySuffix;
    Pimpl* cache = Pimpl::getInstance();
    juce::Image image = cache->find(key);
    if (image.isValid())
        return image;
    image = loadImage(name, withScaleVariants, withScaleVariants ? getDesktopScale() : 1.0);
    return image.isValid() ? cache->add(image, key) : image;
}

juce::Image ZImages::loadImage(const ZString& name, bool withScaleVariants, double desktopScale)
{
    const ZString extension = name.getExtension();
    // Drops the leading dot: ".png" becomes "png". A name without an extension keeps an empty
    // type.
    const ZString type = extension.isEmpty() ? extension : extension.slice(1);
    const ZString resourceName = name.withoutExtension();

    juce::Image image;
    if (withScaleVariants)
    {
        // A desktop scale of 2.5 tries 3X, then 2X, then plain; 1.5 starts at 2X; 1.0 goes
        // straight to plain.
        if (desktopScale >= kTripleScaleFrom)
            image = loadVariant(type + "3X", resourceName, 3.0);
        if (!image.isValid() && desktopScale >= kDoubleScaleFrom)
            image = loadVariant(type + "2X", resourceName, 2.0);
    }
    if (!image.isValid())
        image = loadVariant(type, resourceName, 1.0);
    if (!image.isValid())
        logMessage(kSeverityError, "cannot load image: %s: %s", type.text(), resourceName.text());
    return image;
}

double ZImages::getImageScale(const juce::Image& image)
{
    if (!image.isValid())
        return 1.0;
    const juce::NamedValueSet* properties = image.getProperties();
    const juce::var* value = properties != nullptr ? properties->getVarPointer(kScaleProperty) : nullptr;
    const double scale = value != nullptr ? double(*value) : 0.0;
    // Callers divide by this result, so it must not be 0.
    return scale == 0.0 ? 1.0 : scale;
}

juce::Rectangle<int> ZImages::getLogicalBounds(const juce::Image& image)
{
    const double scale = getImageScale(image);
    // An image 101 pixels wide at scale 2.0 is 50 logical pixels wide.
    return { 0, 0, int(image.getWidth() / scale), int(image.getHeight() / scale) };
}

double ZImages::getDesktopScale()
{
    static const double scale = measureDesktopScale();
    return scale;
}

} // namespace Zarn
