/*
 * Measures one frame when the strip is set up, in logical pixels, and at each draw scales that
 * frame back to the image's own pixels to find the part to copy.
 */
#include "ui/AnimationImage.h"

#include "ui/ZImages.h"

AnimationImage::AnimationImage(const Zarn::ZString& imageName)
    : AnimationImage(Zarn::ZImages::getImage(imageName, true))
{
}

AnimationImage::AnimationImage(const juce::Image& strip, bool isHorizontal)
    : image(strip), horizontal(isHorizontal)
{
    // A null image leaves frameCount at 0, so drawFrame turns down every index.
    if (!image.isValid())
        return;
    frameCount = kFrameCount;
    frameBounds = Zarn::ZImages::getLogicalBounds(image);
    if (horizontal)
        frameBounds.setWidth(frameBounds.getWidth() / frameCount);
    else
        frameBounds.setHeight(frameBounds.getHeight() / frameCount);
}

AnimationImage::~AnimationImage() = default;

void AnimationImage::drawFrame(juce::Graphics& g, int index) const
{
    if (index < 0 || index >= frameCount)
        return;
    const double scale = Zarn::ZImages::getImageScale(image);
    const int width = frameBounds.getWidth();
    const int height = frameBounds.getHeight();
    const int sourceWidth = int(width * scale);
    const int sourceHeight = int(height * scale);
    // Multiplied before it is cut to an integer, so rounding does not add up along the strip:
    // width 33 at scale 1.5 puts frame 3 at 148, not at 3 * 49 = 147.
    const int sourceX = horizontal ? int(index * width * scale) : 0;
    const int sourceY = horizontal ? 0 : int(index * height * scale);
    g.drawImage(image, 0, 0, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
}
