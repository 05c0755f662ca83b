/*
 * Gives JUCE widgets the program's colours and shapes. The constructor sets up the colours, and
 * JUCE then calls the overrides with the component to draw or lay out, whose focus, enablement or
 * connected edges they read afresh each time. One file-level pointer tracks the installed object:
 * installLookAndFeel sets it, and the destructor clears it and withdraws the object from the
 * desktop.
 */
#include "ui/ZarnLookAndFeel.h"

namespace
{

constexpr float kButtonCornerSize = 8.0f;
constexpr float kFocusedSaturation = 1.3f;
constexpr float kUnfocusedSaturation = 0.9f;

// The one installed look and feel; cleared by its destructor.
ZarnLookAndFeel* installed = nullptr;

juce::LookAndFeel_V4::ColourScheme zarnColourScheme()
{
    using namespace ZarnColours;
    // Values are matched to their roles by position, so swapping two lines swaps two colours.
    return { white,     // windowBackground
             white,     // widgetBackground
             white,     // menuBackground
             outline,   // outline
             black,     // defaultText
             accent,    // defaultFill
             black,     // highlightedText
             accent,    // highlightedFill
             black };   // menuText
}

// Opaque grey of the colour's brightness: a disabled button stays solid, not see-through.
juce::Colour disabledGrey(juce::Colour colour)
{
    // Brightness is the largest of red, green and blue, so 0xFFA3CC4C turns into grey level 0xCC.
    const float brightness = colour.getBrightness();
    const juce::uint8 level = brightness <= 0.0f   ? juce::uint8(0)
                              : brightness >= 1.0f ? juce::uint8(255)
                                                   : juce::uint8(juce::roundToInt(brightness * 255.0f));
    return juce::Colour(level, level, level);
}

juce::Path buttonShape(const juce::Button& button, juce::Rectangle<float> bounds)
{
    juce::Path path;
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();
    // A corner stays round only if neither of its two sides touches a neighbour: a button
    // connected on the left alone has square left corners and round right ones.
    if (left || right || top || bottom)
        path.addRoundedRectangle(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                 kButtonCornerSize, kButtonCornerSize, !(left || top), !(right || top),
                                 !(left || bottom), !(right || bottom));
    else
        path.addRoundedRectangle(bounds, kButtonCornerSize);
    return path;
}

} // namespace

ZarnLookAndFeel::ZarnLookAndFeel() : juce::LookAndFeel_V4(zarnColourScheme())
{
    // The base constructor has already filled the colour ids from the scheme; these entries
    // replace its choices.
    setColour(juce::TextButton::buttonColourId, juce::Colour(ZarnColours::accent));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(ZarnColours::accentPressed));
    setColour(juce::TextButton::textColourOffId, juce::Colour(ZarnColours::white));
    setColour(juce::TextButton::textColourOnId, juce::Colour(ZarnColours::white));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(ZarnColours::scrollThumb));
}

ZarnLookAndFeel::~ZarnLookAndFeel()
{
    // Destroying some other instance leaves the installed one in place.
    if (installed == this)
    {
        installed = nullptr;
        // The desktop must not keep drawing with a deleted look and feel.
        auto& desktop = juce::Desktop::getInstance();
        // A default that was set by someone else in the meantime is kept. Passing null makes JUCE
        // fall back to its own look and feel.
        if (&desktop.getDefaultLookAndFeel() == this)
            desktop.setDefaultLookAndFeel(nullptr);
    }
}

void ZarnLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    // The half-pixel inset centres a 1-pixel stroke on whole pixels: a 100 x 30 button gives a 99
    // x 29 shape at (0.5, 0.5). The lower limit of 0 keeps an empty button from getting a negative
    // size.
    const juce::Rectangle<float> bounds(0.5f, 0.5f, float(juce::jmax(button.getWidth() - 1, 0)),
                                        float(juce::jmax(button.getHeight() - 1, 0)));

    juce::Colour colour = backgroundColour.withMultipliedSaturation(
        button.hasKeyboardFocus(true) ? kFocusedSaturation : kUnfocusedSaturation);
    if (!button.isEnabled())
        colour = disabledGrey(colour);
    // Shading comes after the grey step, so it works on the final base colour. Pressed wins over
    // highlighted.
    if (down)
        colour = colour.contrasting(0.2f);
    else if (highlighted)
        colour = colour.contrasting(0.05f);

    const juce::Path shape = buttonShape(button, bounds);
    g.setColour(colour);
    g.fillPath(shape);

    // A transparent button would be invisible without a frame.
    if (colour.getAlpha() == 0)
    {
        // Reached only by an enabled button at rest: the disabled grey is opaque, and
        // contrasting() gives a transparent colour some alpha.
        g.setColour(button.findColour(juce::ComboBox::outlineColourId));
        g.strokePath(shape, juce::PathStrokeType(1.0f));
    }
}

void ZarnLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (dynamic_cast<juce::AlertWindow*>(editor.getParentComponent()) != nullptr)
        return;

    if (!editor.isEnabled())
    {
        g.setColour(juce::Colour(ZarnColours::disabledOutline));
        g.drawRect(0, 0, width, height, 1);
    }
    else if (editor.hasKeyboardFocus(true) && !editor.isReadOnly())
    {
        // A focused read-only editor does not get here and keeps the plain 1-pixel frame.
        g.setColour(editor.findColour(juce::TextEditor::focusedOutlineColourId));
        g.drawRect(0, 0, width, height, 2);
    }
    else
    {
        g.setColour(editor.findColour(juce::TextEditor::outlineColourId));
        g.drawRect(0, 0, width, height, 1);
    }
}

juce::Rectangle<int> ZarnLookAndFeel::getPropertyComponentContentPosition(juce::PropertyComponent& component)
{
    // With no child the width is 0, which gives an empty area at the right edge. A 120-pixel child
    // in a 300-pixel component starts at x = 180, and the bottom pixel row stays free.
    const int contentWidth = component.getNumChildComponents() > 0 ? component.getChildComponent(0)->getWidth() : 0;
    return { component.getWidth() - contentWidth, 0, contentWidth, component.getHeight() - 1 };
}

ZarnLookAndFeel* installLookAndFeel()
{
    if (installed == nullptr)
    {
        installed = new ZarnLookAndFeel();
        // The desktop does not take ownership; callers must not delete the object either.
        juce::Desktop::getInstance().setDefaultLookAndFeel(installed);
    }
    return installed;
}
