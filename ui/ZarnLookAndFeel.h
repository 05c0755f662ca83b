#pragma once

#include "base/AutoDelete.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The application's colours: every widget takes its colours from here or from the look and feel.
namespace ZarnColours
{
constexpr juce::uint32 white = 0xFFFFFFFF;
constexpr juce::uint32 black = 0xFF000000;
constexpr juce::uint32 outline = 0xFFC0C0C0;          // frames; also the slider track when off
constexpr juce::uint32 accent = 0xFFA3CC4C;           // fills, buttons, the slider track when on
constexpr juce::uint32 accentPressed = 0xFF6D8F24;    // a button that is toggled on
constexpr juce::uint32 scrollThumb = 0xFF808080;
constexpr juce::uint32 disabledOutline = 0xFFE5E5E5;  // grey level 0.9
} // namespace ZarnColours

// The look and feel of every window of the program: a white scheme with green accents, opaque
// rounded buttons, flat text-editor frames. Deleted at shutdown with the other AutoDelete objects.
class ZarnLookAndFeel final : public juce::LookAndFeel_V4, public Zarn::AutoDelete
{
public:
    ZarnLookAndFeel();
    ~ZarnLookAndFeel() override;

    // Text buttons: a rounded rectangle (corner 8) in the button colour; grey when disabled.
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    // Nothing inside alert windows; a 2-pixel frame only for a focused editable editor.
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    // The content keeps the width of its first child and sits at the right edge.
    juce::Rectangle<int> getPropertyComponentContentPosition(juce::PropertyComponent& component) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZarnLookAndFeel)
};

// Creates the process's ZarnLookAndFeel on the first call and makes it the desktop's default;
// later calls do nothing. Message thread only. Returns the installed object.
ZarnLookAndFeel* installLookAndFeel();
