#pragma once

#include "ui/ClipboardLimit.h"
#include "ui/LineOffsets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// A read-only, word-wrapped text of lines that only grows at its end (or is cleared): the log.
// Appending a line costs the same however long the text is, because only the new line is
// measured and only the visible rows are painted. It looks like a read-only juce::TextEditor
// (same default font, indents, colour ids) and offers what users do with one: select with the
// mouse, select all and copy with the keyboard or the context menu, scroll. It follows the
// newest line unless the user scrolled up. Screen readers read it as they read the editor: a
// read-only text with its selection, told when lines arrive. Message thread only.
class LogView final : public juce::Component, private juce::ScrollBar::Listener, private juce::Timer
{
public:
    // A place in the text: a line index and a character index in it. Line count() with
    // character 0 is the end of the text (after the last line feed).
    struct Position
    {
        int line = 0;
        int column = 0;
        bool operator<(const Position& other) const
        {
            return line != other.line ? line < other.line : column < other.column;
        }
        bool operator==(const Position& other) const { return line == other.line && column == other.column; }
    };

    LogView();
    ~LogView() override;

    // ---- Content ----
    // Each text becomes one line (a line feed inside it starts a further line).
    void appendLines(const juce::StringArray& lines);
    void appendLine(const juce::String& line);
    // Removes every line and the selection.
    void clear();
    int getNumLines() const { return static_cast<int>(lines.size()); }
    const juce::String& getLine(int index) const { return lines[static_cast<size_t>(index)]; }
    // Every line followed by a line feed, as a text editor holding the log would answer.
    juce::String getText() const;
    // The text from start to end (positions in either order).
    juce::String getTextBetween(Position start, Position end) const;

    // ---- Selection ----
    void selectAll();
    void setSelection(Position anchor, Position caret);
    Position getSelectionStart() const { return std::min(anchor, caret); }
    Position getSelectionEnd() const { return std::max(anchor, caret); }
    // Where the selection was last extended to (the end a shift-click moves).
    Position getCaret() const { return caret; }
    juce::String getSelectedText() const;
    // Puts the selected text on the clipboard; false when nothing is selected, or when the text
    // is larger than the clipboard carries: then nothing is copied and a notice says so.
    bool copy();

    // ---- The owner's part ----
    // Called by the menu's "Save log…" and by Ctrl+S while the log has lines; unset, the menu
    // offers no saving.
    std::function<void()> onSaveRequest;
    // Receives the lines the view has to tell the user (a copy the clipboard cannot carry) so
    // the owner logs them in its order; unset, the view appends them itself.
    std::function<void(const juce::String& line)> onNotice;
    // The menu item's text, which the notice names.
    static juce::String getSaveMenuText();
    // Tests: copies go to put, which carries at most maxBytes of UTF-8, not to the system clipboard.
    void setClipboardForTesting(juce::int64 maxBytes, std::function<void(const juce::String&)> put);

    // ---- Scrolling ----
    // The first visible row (rows are wrapped parts of lines).
    int getFirstVisibleRow() const { return firstRow; }
    int getTotalRows();
    int getVisibleRowCount() const;
    // True while the view shows the newest line and keeps doing so as lines arrive.
    bool isFollowingEnd() const { return followEnd; }
    void scrollToRow(int row);
    void scrollToEnd();
    // The scroll bar shows while the text is taller than the view.
    bool isScrollBarShown() const { return scrollBar.isVisible(); }

    void setFont(const juce::Font& newFont);
    const juce::Font& getFont() const { return font; }

    // ---- Characters, as accessibility clients count them ----
    // Each line counts its characters and one for its line feed; no text is built to answer.
    juce::int64 getTotalCharacters() { return offsets.total(); }
    juce::int64 offsetOf(Position position);
    // The position of a character offset, clamped to the text.
    Position positionAtOffset(juce::int64 offset);
    // The boxes the text from start to end covers on the visible rows, in the view's coordinates.
    juce::RectangleList<int> getTextBounds(Position start, Position end);

    // ---- Accessibility ----
    // A read-only static text with a text interface (public so tests can make one without a window).
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // New or cleared text is announced at most this often, so a flood of lines costs one
    // announcement per frame; a selection change is announced at once.
    static constexpr int kAnnounceIntervalMs = 16;
    // Tests: sees every accessibility event the view sends (JUCE sends none without a window).
    void setAccessibilityEventHookForTesting(std::function<void(juce::AccessibilityEvent)> hook)
    {
        accessibilityEventHook = std::move(hook);
    }

    // ---- Component ----
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    // The hit position for a point in the component; past the last row: the end of the text.
    Position positionAt(juce::Point<int> point);

private:
    std::vector<juce::String> lines;
    // rowStarts[i]: the first row of line i, for the current wrap width; one more entry than
    // measured lines, holding the total. Lines from measuredLines on are not measured yet.
    std::vector<int> rowStarts { 0 };
    int wrapWidth = -1;
    juce::Font font { 14.0f };
    juce::ScrollBar scrollBar { true };
    int firstRow = 0;
    bool followEnd = true;
    Position anchor;
    Position caret;
    LineOffsets offsets { lines };
    juce::int64 clipboardMaxBytes = kClipboardMaxBytes;
    std::function<void(const juce::String&)> clipboardPut;
    std::function<void(juce::AccessibilityEvent)> accessibilityEventHook;

    // One row's place: its line, the characters it shows and where it is drawn.
    struct RowSpan
    {
        int line = 0;
        int from = 0;
        int to = 0;
        bool ownsLineEnd = false; // the line's last row, which holds its line feed
        float top = 0.0f;
    };

    void measurePending();
    // Character indices where each row of the line starts (the first is 0).
    std::vector<int> rowBreaks(const juce::String& line) const;
    int rowsOf(const juce::String& line) const;
    // The line holding row, and the row's index within that line.
    std::pair<int, int> lineOfRow(int row) const;
    juce::Rectangle<int> textArea() const;
    int currentWrapWidth() const;
    void updateScrollBar();
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    // Calls visit for each visible row with the glyph positions of its line.
    void forEachVisibleRow(const std::function<void(const RowSpan&, const juce::Array<float>& x)>& visit);
    // The box of row that the text from start to end covers (empty when none), a selected line
    // feed shown as the width of a space.
    juce::Rectangle<float> spanBox(const RowSpan& row, const juce::Array<float>& x, Position start, Position end) const;
    void showMenu();
    void requestSave();
    void notice(const juce::String& line);
    void announce(juce::AccessibilityEvent event);
    void textChanged();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LogView)
};
