#pragma once

#include "crypto/SecureBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A one-line field for a PIN: what is typed goes straight into a SecureBuffer, never into a
// juce::String (which nobody wipes), and the field shows one dot per character. No clipboard,
// no undo, no selection: there is no copy of the PIN to leave behind. Message thread only.
class PinField final : public juce::Component
{
public:
    // Longer input is no PIN; the same bound as a PIN file's.
    static constexpr size_t kMaxPinBytes = 256;

    PinField();
    ~PinField() override;

    // Characters typed so far.
    int getLength() const { return length; }
    // Appends the PIN typed (UTF-8) to pin and wipes the field.
    void takePin(SecureBuffer& pin);
    // Wipes what was typed.
    void clear();

    // Called after every change of the content, and when Return is pressed.
    std::function<void()> onChange;
    std::function<void()> onReturn;

    // Printable characters are appended, Backspace removes the last one, Return calls onReturn;
    // other keys (Escape, Tab) go on to the parent.
    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void changed();

    SecureBuffer typed; // UTF-8
    int length = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PinField)
};
