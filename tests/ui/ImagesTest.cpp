/*
 * Checks how named images are loaded at a resolution that suits the desktop scale, cached, and cut
 * into animation frames. The loading tests read the logo strip from the program's resources, and a
 * property stored on the image ties its pixel size to its logical size. The frame tests draw into
 * transparent canvases and compare pixels with the strip. The cache tests need no real time: a
 * fixture supplies the clock, so a test moves it first and then calls the sweep by hand.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/AnimationImage.h"
#include "ui/EventMonitorComponent.h"
#include "ui/ImageCache.h"
#include "ui/ZImages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using Zarn::ZImages;
using Zarn::test::colourNear;

const char* const kLogo = "ov_logo_animated32.png";

TEST(ZImages, LogoResolutionFollowsTheDesktopScale)
{
    struct Case
    {
        double desktopScale;
        bool withVariants;
        int width, height;
        double imageScale;
    };
    // The switch to the double-size strip lies between 1.09 and 1.1. Without variants the plain
    // strip is used even at desktop scale 2.0.
    const Case cases[] = {
        { 1.0, true, 768, 32, 1.0 },   { 1.09, true, 768, 32, 1.0 },  { 1.1, true, 1536, 64, 2.0 },
        { 1.5, true, 1536, 64, 2.0 },  { 2.5, true, 1536, 64, 2.0 },  // no 3X variant exists
        { 2.0, false, 768, 32, 1.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "desktop scale " << c.desktopScale << (c.withVariants ? "" : ", plain"));
        const juce::Image image = ZImages::loadImage(kLogo, c.withVariants, c.desktopScale);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
        EXPECT_EQ(ZImages::getImageScale(image), c.imageScale);
        // The logical size stays the same whichever strip was chosen: 1536 by 64 pixels at image
        // scale 2.0 is again 768 by 32.
        EXPECT_EQ(ZImages::getLogicalBounds(image), juce::Rectangle<int>(0, 0, 768, 32));
    }
    // Resource types and names ignore letter case.
    EXPECT_EQ(ZImages::loadImage("OV_Logo_Animated32.PNG", false, 1.0).getWidth(), 768);
}

TEST(ZImages, ScaleProperty)
{
    EXPECT_EQ(ZImages::getImageScale(juce::Image()), 1.0);
    juce::Image image(juce::Image::ARGB, 10, 7, true);
    EXPECT_EQ(ZImages::getImageScale(image), 1.0);
    // A stored scale of zero counts as 1.0, like a missing property, so it never becomes a
    // divisor.
    image.getProperties()->set("scale", 0.0);
    EXPECT_EQ(ZImages::getImageScale(image), 1.0);
    image.getProperties()->set("scale", 3.0);
    EXPECT_EQ(ZImages::getImageScale(image), 3.0);
    // 10 / 3 = 3.33 and 7 / 3 = 2.33 give 3 by 2.
    EXPECT_EQ(ZImages::getLogicalBounds(image), juce::Rectangle<int>(0, 0, 3, 2)); // truncated
}

TEST(ZImages, MissingResourceGivesNullImageErrorLineAndEmptyAnimation)
{
    struct Case
    {
        const char* name;
        const char* message;
    };
    // The error line names the extension first and then the base name. A name with no dot and one
    // ending in a dot both report an empty extension.
    const Case cases[] = {
        { "no_such_image.png", "ERROR: cannot load image: png: no_such_image\n" },
        { "ov_logo_animated32.gif", "ERROR: cannot load image: gif: ov_logo_animated32\n" },
        { "ov_logo_animated32", "ERROR: cannot load image: : ov_logo_animated32\n" },
        { "ov_logo_animated32.", "ERROR: cannot load image: : ov_logo_animated32\n" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // GoogleTest allows one stderr capture at a time, so each has to be collected before the
        // next begins.
        testing::internal::CaptureStderr();
        const juce::Image image = ZImages::getImage(c.name, true);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(image.isValid());
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }

    // This capture only keeps the expected error line out of the test output; its text is
    // discarded.
    testing::internal::CaptureStderr();
    auto animation = std::make_unique<AnimationImage>(Zarn::ZString("no_such_image.png"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(animation->getFrameCount(), 0);
    EXPECT_TRUE(animation->getFrameBounds().isEmpty());
    // The canvas starts fully transparent, so a pixel drawn by mistake would show up in the opaque
    // box below.
    juce::Image canvas(juce::Image::ARGB, 8, 8, true);
    {
        juce::Graphics g(canvas);
        animation->drawFrame(g, 0);
    }
    EXPECT_TRUE(Zarn::test::opaqueBox(canvas, canvas.getBounds(), 1).isEmpty());

    // Ownership of the animation moves into the component, so the checks on the animation itself
    // have to come before this line.
    EventMonitorComponent component(std::move(animation), 1, true, 0);
    EXPECT_EQ(component.getWidth(), 0);
    EXPECT_EQ(component.getHeight(), 0);
    EXPECT_EQ(component.getFrameCount(), 0);
}

TEST(ZImages, SecondRequestIsServedFromTheCache)
{
    const juce::Image first = ZImages::getImage(kLogo, true);
    // Two null images would compare equal, so without this check a failed load could pass as a
    // cache hit.
    ASSERT_TRUE(first.isValid());
    const juce::Image second = ZImages::getImage("ov_logo_animated32.png", true);
    // One decoded image, shared: equal images share their pixel data.
    EXPECT_EQ(first, second);
    // loadImage decodes anew. Image comparison looks at which pixel data is shared, not at the
    // colours, so the same picture loaded twice is unequal.
    EXPECT_NE(first, ZImages::loadImage(kLogo, true, 1.0));
}

// Draws one frame into an image of its logical size times scale, as a display of that scale does.
juce::Image drawnFrame(const AnimationImage& animation, int index, int scale)
{
    const auto bounds = animation.getFrameBounds();
    juce::Image canvas(juce::Image::ARGB, bounds.getWidth() * scale, bounds.getHeight() * scale, true);
    juce::Graphics g(canvas);
    // Frames are drawn in logical coordinates. At scale 2 a 32 by 32 frame fills the 64 by 64
    // canvas, which matches the double-size strip pixel for pixel.
    g.addTransform(juce::AffineTransform::scale(float(scale)));
    animation.drawFrame(g, index);
    return canvas;
}

::testing::AssertionResult sameAsStripPart(const juce::Image& frame, const juce::Image& strip, int stripX)
{
    // Stops at the first differing pixel and reports its position. A frame without pixels passes,
    // so its size has to be checked separately.
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto result = colourNear(frame.getPixelAt(x, y), strip.getPixelAt(stripX + x, y), 3);
            if (!result)
                return ::testing::AssertionFailure() << "(" << x << ", " << y << "): " << result.message();
        }
    return ::testing::AssertionSuccess();
}

TEST(AnimationImage, FramesOfTheStripAtBothResolutions)
{
    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const juce::Image strip = ZImages::loadImage(kLogo, true, double(scale));
        const AnimationImage animation(strip);
        EXPECT_EQ(animation.getFrameCount(), 24);
        EXPECT_EQ(animation.getFrameBounds(), juce::Rectangle<int>(0, 0, 32, 32));
        for (const int index : { 0, 5, 23 })
        {
            SCOPED_TRACE(testing::Message() << "frame " << index);
            // Frame 5 starts at x = 5 * 32 * 1 = 160 in the plain strip and at 320 in the
            // double-size one.
            EXPECT_TRUE(sameAsStripPart(drawnFrame(animation, index, scale), strip, index * 32 * scale));
        }
        // The frames differ: the resting frame is not the moving one.
        EXPECT_FALSE(sameAsStripPart(drawnFrame(animation, 5, scale), strip, 0));
        // The indexes just outside 0 to 23 draw nothing; they neither wrap around nor clamp to an
        // end frame.
        for (const int outside : { -1, 24 })
        {
            const juce::Image nothing = drawnFrame(animation, outside, scale);
            EXPECT_TRUE(Zarn::test::opaqueBox(nothing, nothing.getBounds(), 1).isEmpty());
        }
    }
}

TEST(AnimationImage, VerticalStripMovesDown)
{
    juce::Image strip(juce::Image::ARGB, 4, 4 * 24, true);
    // Frame 7 starts at y = 28, so the red pixel at y = 30 must appear at (1, 2) within the frame.
    strip.setPixelAt(1, 4 * 7 + 2, juce::Colours::red);
    const AnimationImage animation(strip, false);
    EXPECT_EQ(animation.getFrameBounds(), juce::Rectangle<int>(0, 0, 4, 4));
    const juce::Image frame = drawnFrame(animation, 7, 1);
    EXPECT_EQ(frame.getPixelAt(1, 2), juce::Colours::red);
    EXPECT_EQ(Zarn::test::opaqueBox(frame, frame.getBounds(), 1), juce::Rectangle<int>(1, 2, 1, 1));
}

// The cache with a clock the test moves; its sweep is called directly.
struct CacheFixture : ::testing::Test
{
    // Milliseconds. The start is far enough above zero that a test can turn this unsigned clock
    // back without wrapping. It is declared before the cache, whose clock function reads it.
    uint32_t now = 100000;
    ImageCache cache { [this] { return now; } };

    static juce::Image freshImage() { return juce::Image(juce::Image::ARGB, 2, 2, true); }
    // Adds an image that only the cache holds.
    void addUnheld(const char* key) { cache.add(freshImage(), key); }
};

TEST_F(CacheFixture, UnusedImageIsDroppedFiveSecondsAfterItsLastUse)
{
    juce::Image image = freshImage();
    cache.add(image, "a");
    EXPECT_TRUE(cache.isTimerRunning());
    now += 4000;
    EXPECT_EQ(cache.find("a"), image); // a hit refreshes the last use
    EXPECT_FALSE(cache.find("b").isValid());

    image = juce::Image(); // from here on only the cache holds it
    // The hit was at 104000. At 109000 the age is exactly 5000 and the image stays; one
    // millisecond later it goes, and the empty cache stops its timer.
    now += 5000;
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 1);
    now += 1;
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_FALSE(cache.isTimerRunning());
}

TEST_F(CacheFixture, HeldImageIsNeverDroppedAndCountsAsUsed)
{
    juce::Image held = freshImage();
    cache.add(held, "held");
    // Age alone does not drop an image that is referenced elsewhere. The sweep at 160000 renews
    // its last use, so it survives at 165000 and goes at 165001.
    now += 60000;
    cache.timerCallback();
    ASSERT_EQ(cache.count(), 1);

    held = juce::Image();
    now += 5000; // counted from the last sweep that saw it held
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 1);
    now += 1;
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(CacheFixture, ClockGoingBackDropsTheImage)
{
    addUnheld("a");
    // A last use up to 1000 ms in the future is tolerated. The sweep does not renew an unheld
    // image, so the next step makes the difference 1001 and drops it.
    now -= 1000;
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 1);
    now -= 1;
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(CacheFixture, SameKeyTwiceKeepsTheFirstImage)
{
    const juce::Image first = freshImage();
    cache.add(first, "k");
    // add returns the image stored under the key, which may not be the one passed in, so callers
    // should go on with the returned one.
    EXPECT_EQ(cache.add(freshImage(), "k"), first);
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(CacheFixture, CapacityGrowsByHalfPlusEightAndShrinksToTheCount)
{
    addUnheld("0");
    EXPECT_EQ(cache.capacity(), 8); // (1 + 0 + 8) rounded down to 8
    // Eight images fit the first allocation; the ninth forces the growth. The middle term of the
    // sum is half the needed count, 9 / 2 = 4.
    for (int i = 1; i < 9; ++i)
        addUnheld(std::to_string(i).c_str());
    EXPECT_EQ(cache.capacity(), 16); // (9 + 4 + 8) rounded down to 16

    // Keep 7 of the 9 in use; the sweep drops the other two.
    juce::Image held[7];
    for (int i = 0; i < 7; ++i)
        held[i] = cache.find(std::to_string(i).c_str());
    // Images 7 and 8 were last used when added, 5001 ms ago. The other seven are just as old but
    // still held, so they stay.
    now += 5001;
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 7);
    EXPECT_EQ(cache.capacity(), 7);
    EXPECT_TRUE(cache.find("6").isValid());
    EXPECT_FALSE(cache.find("8").isValid());

    for (auto& image : held)
        image = juce::Image();
    // The previous sweep counted the seven as used, so the full waiting time has to pass again
    // after their release.
    now += 5001;
    cache.timerCallback();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.capacity(), 5); // never below 5
}

} // namespace
