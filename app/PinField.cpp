/*
 * Turns key presses into UTF-8 bytes in a self-wiping buffer and paints them as dots. A key is
 * filtered, encoded and appended whole, and Backspace takes one whole character back off. The
 * character count is kept beside the bytes because a character may take up to four of them. Each
 * change of content ends in changed(), which repaints and then tells onChange.
 */
#include "app/PinField.h"

namespace
{

constexpr float kDotDiameter = 7.0f;
constexpr float kDotGap = 4.0f;
constexpr float kInset = 6.0f;
constexpr float kFocusedOutline = 2.0f;

// The UTF-8 bytes of a character; returns how many.
size_t encodeUtf8(juce::juce_wchar c, uint8_t out[4])
{
    const auto code = static_cast<uint32_t>(c);
    if (code < 0x80)
    {
        out[0] = uint8_t(code);
        return 1;
    }
    if (code < 0x800)
    {
        // The lead byte carries the top bits and each later byte six more: U+00E9 becomes C3 A9.
        out[0] = uint8_t(0xC0 | (code >> 6));
        out[1] = uint8_t(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000)
    {
        out[0] = uint8_t(0xE0 | (code >> 12));
        out[1] = uint8_t(0x80 | ((code >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (code >> 18));
    out[1] = uint8_t(0x80 | ((code >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((code >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (code & 0x3F));
    return 4;
}

bool isTypedCharacter(const juce::KeyPress& key)
{
    const juce::juce_wchar c = key.getTextCharacter();
    // Ctrl and Cmd make shortcuts, not text; AltGr (Ctrl+Alt on Windows) types characters.
    const juce::ModifierKeys mods = key.getModifiers();
    const bool shortcut = mods.isCommandDown() && !(mods.isCtrlDown() && mods.isAltDown());
    // Control characters, DEL and surrogate halves are refused here, so encodeUtf8 needs no check
    // of its own.
    return c >= 0x20 && c != 0x7F && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && !shortcut;
}

} // namespace

PinField::PinField()
{
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::IBeamCursor);
}

PinField::~PinField() = default; // the buffer wipes itself

void PinField::takePin(SecureBuffer& pin)
{
    // The copy comes before clear(), which wipes the bytes and makes onChange see an empty field.
    pin.append(typed.data(), typed.size());
    clear();
}

void PinField::clear()
{
    typed.clear();
    length = 0;
    changed();
}

bool PinField::keyPressed(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::returnKey))
    {
        if (onReturn)
            onReturn();
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::backspaceKey))
    {
        // With 41 C3 A9 typed, end goes from 3 to 2 past A9, then to 1 at the lead byte C3, and
        // two bytes are wiped.
        size_t end = typed.size();
        // Back to the lead byte of the last character.
        while (end > 0 && (typed.data()[end - 1] & 0xC0) == 0x80)
            --end;
        if (end > 0)
        {
            --end;
            wipeMemory(typed.data() + end, typed.size() - end);
            typed.resize(end);
            --length;
            changed();
        }
        return true;
    }
    if (!isTypedCharacter(key))
        return false;
    uint8_t bytes[4];
    const size_t count = encodeUtf8(key.getTextCharacter(), bytes);
    // A character fits whole or is dropped: at 255 bytes a two-byte one is refused, though the key
    // still counts as handled.
    if (typed.size() + count <= kMaxPinBytes)
    {
        typed.append(bytes, count);
        ++length;
        changed();
    }
    // The encoded character must not stay behind on the stack.
    wipeMemory(bytes, sizeof bytes);
    return true;
}

void PinField::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> bounds = getLocalBounds().toFloat();
    g.fillAll(findColour(juce::TextEditor::backgroundColourId));
    const bool focused = hasKeyboardFocus(false);
    g.setColour(findColour(focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRect(bounds, focused ? kFocusedOutline : 1.0f);

    g.setColour(findColour(juce::TextEditor::textColourId));
    const float centreY = bounds.getCentreY();
    float x = kInset;
    // Dots stop at the right inset, however long the PIN: a field 100 wide shows at most 8.
    for (int i = 0; i < length && x + kDotDiameter <= bounds.getRight() - kInset; ++i)
    {
        g.fillEllipse(x, centreY - kDotDiameter / 2, kDotDiameter, kDotDiameter);
        x += kDotDiameter + kDotGap;
    }
    if (focused)
        g.fillRect(juce::Rectangle<float>(x, centreY - kDotDiameter, 1.0f, 2 * kDotDiameter));
}

void PinField::focusGained(FocusChangeType)
{
    repaint();
}

void PinField::focusLost(FocusChangeType)
{
    // The outline and the caret depend on the focus.
    repaint();
}

void PinField::mouseDown(const juce::MouseEvent&)
{
    grabKeyboardFocus();
}

void PinField::changed()
{
    repaint();
    if (onChange)
        onChange();
}
