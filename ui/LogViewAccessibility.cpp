/*
 * Lets screen readers use the log as a read-only text. The accessibility client asks in character
 * offsets and screen coordinates, while the view works with line and column positions and its own
 * coordinates. Each request is therefore converted on the way in, answered by the view, and
 * converted back on the way out. No text or selection is stored here.
 */
#include "ui/LogViewAccessibility.h"

#include "ui/LogView.h"

#include <limits>

namespace
{

// The interface counts in int; a log past two billion characters is cut off at its end.
int clampToInt(juce::int64 value)
{
    return static_cast<int>(juce::jlimit<juce::int64>(0, std::numeric_limits<int>::max(), value));
}

class LogTextInterface final : public juce::AccessibilityTextInterface
{
public:
    // The view is kept by reference and must outlive this object. Being a non-const reference, it
    // also lets the const methods below call view methods that may measure rows first.
    explicit LogTextInterface(LogView& logView) : view(logView) {}

    bool isDisplayingProtectedText() const override { return false; }
    bool isReadOnly() const override { return true; }
    int getTotalNumCharacters() const override { return clampToInt(view.getTotalCharacters()); }

    juce::Range<int> getSelection() const override
    {
        return { clampToInt(view.offsetOf(view.getSelectionStart())), clampToInt(view.offsetOf(view.getSelectionEnd())) };
    }

    void setSelection(juce::Range<int> range) override
    {
        // Goes through the view's own setSelection, so the selection is clamped, painted and
        // announced as one made with the mouse. The range's end becomes the caret.
        view.setSelection(view.positionAtOffset(range.getStart()), view.positionAtOffset(range.getEnd()));
    }

    // The caret may be at either end of the selection, so this can equal its start after a drag to
    // the left.
    int getTextInsertionOffset() const override { return clampToInt(view.offsetOf(view.getCaret())); }

    juce::String getText(juce::Range<int> range) const override
    {
        return view.getTextBetween(view.positionAtOffset(range.getStart()), view.positionAtOffset(range.getEnd()));
    }

    // The log is written by the program alone.
    void setText(const juce::String&) override {}

    juce::RectangleList<int> getTextBounds(juce::Range<int> range) const override
    {
        juce::RectangleList<int> onScreen;
        for (const juce::Rectangle<int>& box :
             view.getTextBounds(view.positionAtOffset(range.getStart()), view.positionAtOffset(range.getEnd())))
            onScreen.add(view.localAreaToGlobal(box));
        return onScreen;
    }

    int getOffsetAtPoint(juce::Point<int> point) const override
    {
        // A null source component means the point is given in screen coordinates.
        return clampToInt(view.offsetOf(view.positionAt(view.getLocalPoint(nullptr, point))));
    }

private:
    LogView& view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LogTextInterface)
};

} // namespace

std::unique_ptr<juce::AccessibilityHandler> createLogViewAccessibilityHandler(LogView& view)
{
    // The handler takes ownership of the text interface. The set of actions is empty.
    return std::make_unique<juce::AccessibilityHandler>(
        view, juce::AccessibilityRole::staticText, juce::AccessibilityActions {},
        juce::AccessibilityHandler::Interfaces { std::unique_ptr<juce::AccessibilityTextInterface>(
            std::make_unique<LogTextInterface>(view)) });
}
