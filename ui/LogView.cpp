/*
 * Keeps a growing list of text lines and shows it word-wrapped, with scrolling, mouse selection
 * and copying. Appended text goes into lines, measurePending extends the row table rowStarts to
 * cover it, and the view then either moves to the end or stays where the user left it. Painting,
 * hit testing and selection boxes go from a row number back to a line through that table and wrap
 * that line again with rowBreaks, so the table must match the current font and wrapWidth. Code
 * that uses the table therefore calls measurePending first. Changes to the text or the selection
 * end in announce, which tells screen readers.
 */
#include "ui/LogView.h"

#include "ui/LogViewAccessibility.h"
#include "ui/NumberText.h"

#include <algorithm>
#include <limits>

namespace
{

// The frame and indents of a juce::TextEditor, so the text sits where the editor put it.
const juce::BorderSize<int> kBorder { 1, 1, 1, 3 };
constexpr int kLeftIndent = 4;
constexpr int kTopIndent = 4;
constexpr int kRightEdgeSpace = 2;
constexpr int kWheelRows = 3;
constexpr int kDragRepeatMs = 50;

enum MenuItem
{
    // The ids start at 1 because a popup menu reports 0 when it is dismissed without a choice.
    kMenuCopy = 1,
    kMenuSelectAll,
    kMenuSave
};

// "Save log" and an ellipsis (U+2026): the item asks for a file before it saves.
constexpr const char* kSaveMenuText = "Save log\xe2\x80\xa6";

// Decides where a row may break and where a double-clicked word ends. Other characters, a no-break
// space for example, hold a word together.
bool isSpace(juce::juce_wchar c)
{
    return c == ' ' || c == '\t';
}

} // namespace

LogView::LogView()
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::IBeamCursor);
    scrollBar.setAutoHide(true);
    // The bar's range is counted in rows, so one step is one row.
    scrollBar.setSingleStepSize(1.0);
    scrollBar.addListener(this);
    addAndMakeVisible(scrollBar); // shown only while the text is taller than the view (auto-hide)
}

LogView::~LogView()
{
    stopTimer();
    scrollBar.removeListener(this);
}

// ---- Content ------------------------------------------------------------------------------

void LogView::appendLines(const juce::StringArray& texts)
{
    if (texts.isEmpty())
        return;
    // Whether to follow is decided by the state before the new lines came in. A user who has
    // scrolled up keeps the same first row, and only the bar's range grows.
    const bool wasAtEnd = followEnd;
    for (const juce::String& text : texts)
    {
        // No stored line may hold a line feed, because getText and the selection code add one
        // after each line themselves.
        if (text.containsChar('\n'))
        {
            for (const juce::String& part : juce::StringArray::fromLines(text))
                lines.push_back(part);
        }
        else
            lines.push_back(text);
    }
    measurePending();
    if (wasAtEnd)
        scrollToEnd();
    else
        updateScrollBar();
    repaint();
    textChanged();
}

void LogView::appendLine(const juce::String& line)
{
    appendLines(juce::StringArray(line));
}

void LogView::clear()
{
    // The selection is reset directly and not through setSelection, so clearing sends no selection
    // event, only the delayed text event.
    lines.clear();
    rowStarts.assign(1, 0);
    offsets.reset();
    firstRow = 0;
    followEnd = true;
    anchor = caret = {};
    updateScrollBar();
    repaint();
    textChanged();
}

juce::String LogView::getText() const
{
    juce::MemoryOutputStream out;
    for (const juce::String& line : lines)
        out << line << "\n";
    return out.toString();
}

// ---- Selection ----------------------------------------------------------------------------

void LogView::selectAll()
{
    // The end is the place after the last line feed, not the end of the last line. Lines appended
    // later start at that place and so stay outside the selection.
    setSelection({ 0, 0 }, { getNumLines(), 0 });
}

void LogView::setSelection(Position newAnchor, Position newCaret)
{
    // Brings a position into the text: the line may equal the line count, but then the column must
    // be 0, since there are no characters there. With 3 lines, { 7, 5 } becomes { 3, 0 }.
    const auto clampPosition = [this](Position p) {
        p.line = juce::jlimit(0, getNumLines(), p.line);
        p.column = p.line == getNumLines() ? 0 : juce::jlimit(0, lines[size_t(p.line)].length(), p.column);
        return p;
    };
    const Position oldStart = getSelectionStart();
    const Position oldEnd = getSelectionEnd();
    anchor = clampPosition(newAnchor);
    caret = clampPosition(newCaret);
    repaint();
    // Compares the ordered ends, so swapping anchor and caret, or a drag within the same
    // character, announces nothing.
    if (!(getSelectionStart() == oldStart && getSelectionEnd() == oldEnd))
        announce(juce::AccessibilityEvent::textSelectionChanged);
}

juce::String LogView::getSelectedText() const
{
    return getTextBetween(getSelectionStart(), getSelectionEnd());
}

juce::String LogView::getTextBetween(Position from, Position to) const
{
    const Position start = std::min(from, to);
    const Position end = std::max(from, to);
    if (start == end)
        return {};
    juce::MemoryOutputStream out;
    // With the lines "ab" and "cd", the range { 0, 1 } to { 1, 1 } gives "b", a line feed and "c".
    // An end at { 2, 0 } never meets the break below: the loop runs out of lines, and the last
    // line keeps its line feed.
    for (int line = start.line; line <= end.line && line < getNumLines(); ++line)
    {
        const juce::String& text = lines[size_t(line)];
        const int from = line == start.line ? start.column : 0;
        if (line == end.line)
        {
            out << text.substring(from, end.column);
            break;
        }
        out << text.substring(from) << "\n";
    }
    return out.toString();
}

bool LogView::copy()
{
    const juce::String text = getSelectedText();
    if (text.isEmpty())
        return false;
    // The limit counts UTF-8 bytes, not characters: an accented letter such as é takes two. A text
    // of exactly the limit is still copied.
    const auto bytes = static_cast<juce::int64>(text.getNumBytesAsUTF8());
    if (bytes > clipboardMaxBytes)
    {
        // Copying it would leave the clipboard empty for every other program, silently.
        juce::String line = "nothing was copied: the selection (" + withSeparators(bytes)
                            + " bytes) is larger than the clipboard can carry (" + withSeparators(clipboardMaxBytes)
                            + " bytes)";
        if (onSaveRequest)
            line << "; \"" << getSaveMenuText() << "\" in the log's menu (Ctrl+S) saves the whole log to a file";
        notice(line);
        return false;
    }
    if (clipboardPut)
        clipboardPut(text);
    else
        juce::SystemClipboard::copyTextToClipboard(text);
    return true;
}

juce::String LogView::getSaveMenuText()
{
    return juce::String::fromUTF8(kSaveMenuText);
}

void LogView::setClipboardForTesting(juce::int64 maxBytes, std::function<void(const juce::String&)> put)
{
    clipboardMaxBytes = maxBytes;
    clipboardPut = std::move(put);
}

void LogView::notice(const juce::String& line)
{
    if (onNotice)
        onNotice(line);
    else
        appendLine(line);
}

void LogView::requestSave()
{
    // The menu greys out its item while the log is empty, but the keyboard comes straight here, so
    // the check is needed again.
    if (onSaveRequest && !lines.empty())
        onSaveRequest();
}

// ---- Rows and wrapping -----------------------------------------------------------------------

int LogView::currentWrapWidth() const
{
    if (getWidth() <= 0)
        return std::numeric_limits<int>::max() / 2; // not laid out yet: one row per line until then
    const int scrollWidth = getLookAndFeel().getDefaultScrollbarWidth();
    return juce::jmax(1, getWidth() - kBorder.getLeftAndRight() - scrollWidth - kLeftIndent - kRightEdgeSpace);
}

// Fills each row with as many characters as fit, then steps back to the last space so that words
// stay whole. With characters 10 wide and a width of 35, "ab cd" fits three characters, the fourth
// is inside a word, and the space at index 2 makes the next row start at 3: the result is { 0, 3
// }. There is at least one entry, even for an empty line.
std::vector<int> LogView::rowBreaks(const juce::String& line) const
{
    std::vector<int> breaks { 0 };
    // The common short line ends here, without the cost of placing each glyph.
    if (font.getStringWidthFloat(line) <= float(wrapWidth))
        return breaks;
    juce::Array<int> glyphs;
    juce::Array<float> x;
    font.getGlyphPositions(line, glyphs, x);
    // The glyph positions hold one entry more than there are glyphs, the last being the right
    // edge, so x[end + 1] below stays in range.
    const int n = juce::jmin(line.length(), x.size() - 1);
    const float width = float(wrapWidth);
    int start = 0;
    while (start < n)
    {
        int end = start;
        // Positions count from the start of the line, so the row's own start is subtracted to get
        // its width.
        while (end < n && x[end + 1] - x[start] <= width)
            ++end;
        if (end >= n)
            break;
        int next = end;
        if (isSpace(line[end]))
        {
            // Spaces at a row's end hang over the edge, as in a text editor.
            while (next < n && isSpace(line[next]))
                ++next;
        }
        else
        {
            int space = end - 1;
            while (space >= start && !isSpace(line[space]))
                --space;
            // A word longer than the row is cut where it stops fitting. If not even one character
            // fits, end equals start, and start + 1 still moves on by one character; without it
            // the loop would not end.
            next = space >= start ? space + 1 : juce::jmax(end, start + 1);
        }
        // Trailing spaces that reach the end of the line hang over as well and do not open an
        // empty row.
        if (next >= n)
            break;
        breaks.push_back(next);
        start = next;
    }
    return breaks;
}

int LogView::rowsOf(const juce::String& line) const
{
    return static_cast<int>(rowBreaks(line).size());
}

void LogView::measurePending()
{
    // Brings rowStarts up to date with the lines, the width and the font. Calling it again with
    // nothing new costs next to nothing, so callers do so freely.
    const int width = currentWrapWidth();
    if (width != wrapWidth)
    {
        // A new width wraps every line anew: the one cost that grows with the log, paid on resize.
        wrapWidth = width;
        rowStarts.assign(1, 0);
    }
    // The table has one entry more than there are measured lines, so its size less one is the
    // first line still to measure. Lines of 1, 3 and 2 rows give 0, 1, 4, 6, where the last entry
    // is the total.
    for (size_t i = rowStarts.size() - 1; i < lines.size(); ++i)
        rowStarts.push_back(rowStarts.back() + rowsOf(lines[i]));
}

int LogView::getTotalRows()
{
    measurePending();
    return rowStarts.back();
}

std::pair<int, int> LogView::lineOfRow(int row) const
{
    const auto found = std::upper_bound(rowStarts.begin(), rowStarts.end(), row);
    const int line = juce::jlimit(0, juce::jmax(0, getNumLines() - 1), int(found - rowStarts.begin()) - 1);
    return { line, row - rowStarts[size_t(line)] };
}

juce::Rectangle<int> LogView::textArea() const
{
    // Takes off the same frame, bar and left indent as currentWrapWidth, and the two must be
    // changed together. This area is wider than a row by kRightEdgeSpace.
    const int scrollWidth = getLookAndFeel().getDefaultScrollbarWidth();
    return kBorder.subtractedFrom(getLocalBounds()).withTrimmedRight(scrollWidth).withTrimmedLeft(kLeftIndent)
        .withTrimmedTop(kTopIndent);
}

int LogView::getVisibleRowCount() const
{
    // Counts whole rows only. The minimum of 1 keeps paging and the scroll limits working in a
    // view lower than one row.
    return juce::jmax(1, int(float(textArea().getHeight()) / font.getHeight()));
}

// ---- Scrolling ------------------------------------------------------------------------------

void LogView::scrollToRow(int row)
{
    // The one place that moves firstRow to another row, so callers may pass numbers out of range,
    // such as firstRow - 1 at the top.
    const int total = getTotalRows();
    // The last allowed first row is the one that fills the view to the bottom: with 100 rows and
    // 20 visible it is 80.
    firstRow = juce::jlimit(0, juce::jmax(0, total - getVisibleRowCount()), row);
    // Reaching the bottom by any means turns following back on, and leaving it turns it off. A
    // text shorter than the view counts as being at the bottom.
    followEnd = firstRow >= total - getVisibleRowCount();
    updateScrollBar();
    repaint();
}

void LogView::scrollToEnd()
{
    scrollToRow(getTotalRows());
    followEnd = true;
}

void LogView::updateScrollBar()
{
    // Copies the row state to the bar. Nothing is notified, since the change comes from the view
    // and would otherwise come back through scrollBarMoved.
    const int total = getTotalRows();
    const int visible = getVisibleRowCount();
    // When the text is short the range equals the visible part, and that is what makes the bar
    // hide itself.
    scrollBar.setRangeLimits(0.0, double(juce::jmax(total, visible)), juce::dontSendNotification);
    scrollBar.setCurrentRange(double(firstRow), double(visible), juce::dontSendNotification);
}

void LogView::scrollBarMoved(juce::ScrollBar*, double newRangeStart)
{
    // The bar moves in fractions of a row while it is dragged; the view moves only when the
    // rounded row differs.
    const int row = juce::roundToInt(newRangeStart);
    if (row != firstRow)
        scrollToRow(row);
}

void LogView::setFont(const juce::Font& newFont)
{
    font = newFont;
    // currentWrapWidth is at least 1, so -1 can't match it and measurePending is forced to measure
    // the whole log with the new font.
    wrapWidth = -1;
    measurePending();
    if (followEnd)
        scrollToEnd();
    else
        scrollToRow(firstRow);
}

// ---- Component ------------------------------------------------------------------------------

void LogView::resized()
{
    const juce::Rectangle<int> inner = kBorder.subtractedFrom(getLocalBounds());
    const int scrollWidth = getLookAndFeel().getDefaultScrollbarWidth();
    scrollBar.setBounds(inner.withLeft(inner.getRight() - scrollWidth));
    // A new width changes the number of rows, so firstRow must be clamped again even if the user
    // had scrolled up; both branches below end in scrollToRow.
    measurePending();
    if (followEnd)
        scrollToEnd();
    else
        scrollToRow(firstRow);
}

void LogView::forEachVisibleRow(const std::function<void(const RowSpan&, const juce::Array<float>& x)>& visit)
{
    // Serves both painting and getTextBounds, so the boxes given to screen readers match what is
    // drawn. The glyph positions passed to visit belong to the whole line, not to the row.
    measurePending();
    const juce::Rectangle<int> area = textArea();
    const float rowHeight = font.getHeight();
    // One row more than fits whole, for the one cut off by the lower edge.
    const int lastRow = juce::jmin(rowStarts.back(), firstRow + getVisibleRowCount() + 1);
    int cachedLine = -1;
    std::vector<int> breaks;
    juce::Array<int> glyphs;
    juce::Array<float> x;
    for (int row = firstRow; row < lastRow; ++row)
    {
        const auto [line, rowInLine] = lineOfRow(row);
        const juce::String& text = lines[size_t(line)];
        // Rows of one line follow each other, so a long line is wrapped and placed once and not
        // again for each of its rows.
        if (line != cachedLine)
        {
            cachedLine = line;
            breaks = rowBreaks(text);
            // The font adds to the arrays: start them empty for each line.
            glyphs.clearQuick();
            x.clearQuick();
            font.getGlyphPositions(text, glyphs, x);
        }
        RowSpan span;
        span.line = line;
        span.from = breaks[size_t(rowInLine)];
        // The line "ab cd" with the breaks { 0, 3 } gives a row from 0 to 3 and a row from 3 to 5,
        // and only the second owns the line end.
        span.ownsLineEnd = size_t(rowInLine) + 1 == breaks.size();
        span.to = span.ownsLineEnd ? text.length() : breaks[size_t(rowInLine) + 1];
        span.top = float(area.getY()) + float(row - firstRow) * rowHeight;
        visit(span, x);
    }
}

juce::Rectangle<float> LogView::spanBox(const RowSpan& row, const juce::Array<float>& x, Position start,
                                        Position end) const
{
    const Position rowStart { row.line, row.from };
    const Position rowEnd { row.line, row.to };
    // On a line's last row the limit is one further, because the line feed sits at column row.to
    // there. A selection from { 0, 5 } to { 1, 0 } on a line of 5 characters thus still gets a
    // box. On other rows, column row.to already belongs to the next row.
    if (!(start < end) || !(start < Position { row.line, row.to + (row.ownsLineEnd ? 1 : 0) }) || !(rowStart < end))
        return {};
    const float left = float(textArea().getX());
    // Turns a column of the line into a place in the view. The position of the row's first
    // character is taken off, since wrapped rows all begin at the left edge.
    const auto xAt = [&](int column) {
        if (x.isEmpty())
            return left;
        const int i = juce::jlimit(0, x.size() - 1, column);
        return left + x[i] - x[juce::jmin(row.from, x.size() - 1)];
    };
    // A selection that began on an earlier line covers the row from its start, and one that ends
    // on a later line covers it to its end.
    const int a = juce::jmax(row.from, start.line == row.line ? start.column : row.from);
    const int b = end.line == row.line ? juce::jmin(row.to, end.column) : row.to;
    float right = xAt(b);
    // The selection goes on past the last character, so the line feed is included; without this
    // extra width a selected empty line would show nothing.
    if (row.ownsLineEnd && rowEnd < end)
        right += font.getStringWidthFloat(" ");
    return { xAt(a), row.top, juce::jmax(0.0f, right - xAt(a)), font.getHeight() };
}

void LogView::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::TextEditor::backgroundColourId));
    g.setColour(findColour(juce::TextEditor::outlineColourId));
    g.drawRect(getLocalBounds(), 1);

    const int textLeft = textArea().getX();
    // Keeps the partly visible last row and the hanging spaces from drawing over the frame.
    g.reduceClipRegion(kBorder.subtractedFrom(getLocalBounds()));
    g.setFont(font);
    const Position selStart = getSelectionStart();
    const Position selEnd = getSelectionEnd();
    const juce::Colour textColour = findColour(juce::TextEditor::textColourId);
    const juce::Colour highlight = findColour(juce::TextEditor::highlightColourId);
    const juce::Colour highlightedText = findColour(juce::TextEditor::highlightedTextColourId);

    forEachVisibleRow([&](const RowSpan& row, const juce::Array<float>& x) {
        const int baseline = juce::roundToInt(row.top + font.getAscent());
        const juce::String part = lines[size_t(row.line)].substring(row.from, row.to);
        const juce::Rectangle<float> selected = spanBox(row, x, selStart, selEnd);
        if (!selected.isEmpty())
        {
            g.setColour(highlight);
            g.fillRect(selected);
        }
        g.setColour(textColour);
        g.drawSingleLineText(part, textLeft, baseline);
        if (!selected.isEmpty())
        {
            // The whole row is drawn again in the other colour, clipped to the selection, so the
            // glyphs fall exactly on those drawn before. The saved state puts the clip back for
            // the next row.
            juce::Graphics::ScopedSaveState state(g);
            g.reduceClipRegion(selected.getSmallestIntegerContainer());
            g.setColour(highlightedText);
            g.drawSingleLineText(part, textLeft, baseline);
        }
    });
}

LogView::Position LogView::positionAt(juce::Point<int> point)
{
    measurePending();
    if (lines.empty())
        return {};
    const juce::Rectangle<int> area = textArea();
    // A point above the text counts as being on the first visible row, which suits a drag that
    // leaves the view at the top.
    const int offset = point.y < area.getY() ? 0 : int(float(point.y - area.getY()) / font.getHeight());
    const int row = firstRow + offset;
    if (row >= rowStarts.back())
        return { getNumLines(), 0 };
    const auto [line, rowInLine] = lineOfRow(row);
    const juce::String& text = lines[size_t(line)];
    const std::vector<int> breaks = rowBreaks(text);
    const int from = breaks[size_t(rowInLine)];
    const int to = size_t(rowInLine) + 1 < breaks.size() ? breaks[size_t(rowInLine) + 1] : text.length();
    juce::Array<int> glyphs;
    juce::Array<float> x;
    font.getGlyphPositions(text, glyphs, x);
    const float wanted = float(point.x - area.getX()) + (from < x.size() ? x[from] : 0.0f);
    int column = from;
    // Moves right while the point is beyond the middle of a character, so the nearer edge wins.
    // With edges at 0, 10 and 20, a point at 14 passes the middle at 5 but not the one at 15, and
    // the column is 1.
    while (column < to && column + 1 < x.size() && (x[column] + x[column + 1]) / 2 < wanted)
        ++column;
    return { line, column };
}

void LogView::mouseDown(const juce::MouseEvent& event)
{
    // The menu opens before the selection is touched, so its Copy item works on what is already
    // selected.
    if (event.mods.isPopupMenu())
    {
        showMenu();
        return;
    }
    const Position hit = positionAt(event.getPosition());
    // With shift held the old anchor stays and only the caret moves; a plain click puts both on
    // one place, which is an empty selection.
    setSelection(event.mods.isShiftDown() ? anchor : hit, hit);
    // Repeats the drag event while the button is held, so the text keeps scrolling when the mouse
    // rests outside the view.
    beginDragAutoRepeat(kDragRepeatMs);
}

void LogView::mouseDrag(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        return;
    // Scrolls before asking for the position, so the caret lands on a row that has just come into
    // view.
    const juce::Rectangle<int> area = textArea();
    if (event.y < area.getY())
        scrollToRow(firstRow - 1);
    else if (event.y >= area.getBottom())
        scrollToRow(firstRow + 1);
    setSelection(anchor, positionAt(event.getPosition()));
}

void LogView::mouseDoubleClick(const juce::MouseEvent& event)
{
    const Position hit = positionAt(event.getPosition());
    if (hit.line >= getNumLines())
        return;
    const juce::String& text = lines[size_t(hit.line)];
    int start = hit.column;
    int end = hit.column;
    // Grows both ways from the hit up to a space or the end of the line. In "foo bar" a hit at
    // column 5 selects 4 to 7, and a hit at 3, just before the space, selects "foo".
    while (start > 0 && !isSpace(text[start - 1]))
        --start;
    while (end < text.length() && !isSpace(text[end]))
        ++end;
    setSelection({ hit.line, start }, { hit.line, end });
}

void LogView::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const float delta = std::abs(wheel.deltaY) > 0.0f ? wheel.deltaY : 0.0f;
    if (delta == 0.0f)
        return;
    // A delta of 0.25 gives 0.25 * 4 * 3 = 3 rows. Very small deltas still move one row, and a
    // negative delta moves down the log.
    const int rows = juce::jmax(1, juce::roundToInt(std::abs(delta) * 4.0f * kWheelRows));
    scrollToRow(firstRow + (delta < 0 ? rows : -rows));
}

bool LogView::keyPressed(const juce::KeyPress& key)
{
    const int page = getVisibleRowCount();
    if (key == juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0))
        selectAll();
    else if (key == juce::KeyPress('c', juce::ModifierKeys::commandModifier, 0)
             || key == juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::ctrlModifier, 0))
        copy();
    else if (key == juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0) && onSaveRequest)
        requestSave();
    else if (key.isKeyCode(juce::KeyPress::upKey))
        scrollToRow(firstRow - 1);
    else if (key.isKeyCode(juce::KeyPress::downKey))
        scrollToRow(firstRow + 1);
    else if (key.isKeyCode(juce::KeyPress::pageUpKey))
        scrollToRow(firstRow - page);
    else if (key.isKeyCode(juce::KeyPress::pageDownKey))
        scrollToRow(firstRow + page);
    else if (key.isKeyCode(juce::KeyPress::homeKey))
        scrollToRow(0);
    else if (key.isKeyCode(juce::KeyPress::endKey))
        scrollToEnd();
    else
        return false;
    return true;
}

void LogView::focusGained(FocusChangeType)
{
    repaint();
}

void LogView::focusLost(FocusChangeType)
{
    repaint();
}

void LogView::showMenu()
{
    juce::PopupMenu menu;
    const Position start = getSelectionStart();
    menu.addItem(kMenuCopy, "Copy", !(start == getSelectionEnd()));
    menu.addItem(kMenuSelectAll, "Select All", !lines.empty());
    if (onSaveRequest)
    {
        menu.addSeparator();
        menu.addItem(kMenuSave, getSaveMenuText(), !lines.empty());
    }
    // The menu returns at once and answers later, when the view may already be gone; the safe
    // pointer is null by then.
    juce::Component::SafePointer<LogView> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [self](int result) {
        if (self == nullptr)
            return;
        if (result == kMenuCopy)
            self->copy();
        else if (result == kMenuSelectAll)
            self->selectAll();
        else if (result == kMenuSave)
            self->requestSave();
    });
}

// ---- Characters and accessibility ----------------------------------------------------------

juce::int64 LogView::offsetOf(Position position)
{
    // Maps a position to a character offset in the whole text. For the lines "ab" and "cde", { 1,
    // 2 } is 3 + 2 = 5, where 3 covers "ab" and its line feed. positionAtOffset goes the other
    // way.
    if (position.line >= getNumLines())
        return offsets.total();
    const int line = juce::jmax(0, position.line);
    return offsets.startOf(line) + juce::jlimit(0, lines[size_t(line)].length(), position.column);
}

LogView::Position LogView::positionAtOffset(juce::int64 offset)
{
    // Negative offsets count as 0, and those past the last line give the end position.
    const int line = offsets.lineAt(juce::jmax<juce::int64>(0, offset));
    if (line >= getNumLines())
        return { getNumLines(), 0 };
    const auto column = static_cast<int>(juce::jmax<juce::int64>(0, offset) - offsets.startOf(line));
    return { line, column };
}

juce::RectangleList<int> LogView::getTextBounds(Position start, Position end)
{
    juce::RectangleList<int> boxes;
    // spanBox returns nothing unless start comes before end, so the two are put in order first.
    const Position from = std::min(start, end);
    const Position to = std::max(start, end);
    forEachVisibleRow([&](const RowSpan& row, const juce::Array<float>& x) {
        const juce::Rectangle<float> box = spanBox(row, x, from, to);
        // Boxes are rounded outwards to whole pixels. Text scrolled out of view adds none, so the
        // list may be empty.
        if (!box.isEmpty())
            boxes.add(box.getSmallestIntegerContainer());
    });
    return boxes;
}

std::unique_ptr<juce::AccessibilityHandler> LogView::createAccessibilityHandler()
{
    return createLogViewAccessibilityHandler(*this);
}

void LogView::announce(juce::AccessibilityEvent event)
{
    // The hook comes first and does not depend on a handler, which may be null.
    if (accessibilityEventHook)
        accessibilityEventHook(event);
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(event);
}

void LogView::textChanged()
{
    // A running timer is left alone. Restarting it on each append would push the announcement back
    // for as long as lines keep arriving.
    if (!isTimerRunning())
        startTimer(kAnnounceIntervalMs);
}

void LogView::timerCallback()
{
    // Stopping makes the timer fire once; the next change of the text starts it again.
    stopTimer();
    announce(juce::AccessibilityEvent::textChanged);
}
