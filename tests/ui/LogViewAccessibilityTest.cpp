#include "tests/ui/UiTestSupport.h"
#include "ui/LogView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{

using Position = LogView::Position;

// A view and the accessibility handler JUCE would make for it once it is in a window.
struct AccessibleView
{
    explicit AccessibleView(const juce::StringArray& lines, int width = 360, int height = 111)
    {
        view.setSize(width, height);
        view.appendLines(lines);
        handler = view.createAccessibilityHandler();
    }
    juce::AccessibilityTextInterface& text() const { return *handler->getTextInterface(); }

    LogView view;
    std::unique_ptr<juce::AccessibilityHandler> handler;
};

// Lines with characters of one, two, three and four UTF-8 bytes, and an empty line.
juce::StringArray mixedLines()
{
    return { "alpha", juce::String::fromUTF8("Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93"), "",
             juce::String::fromUTF8("last \xf0\x9f\x94\x91") };
}

juce::StringArray numbered(int count)
{
    juce::StringArray lines;
    for (int i = 0; i < count; ++i)
        lines.add("line " + juce::String(i));
    return lines;
}

} // namespace

TEST(LogViewAccessibility, ReadsAsAReadOnlyTextOfTheLogsCharacters)
{
    AccessibleView v(mixedLines());
    ASSERT_NE(v.handler, nullptr);
    EXPECT_EQ(v.handler->getRole(), juce::AccessibilityRole::staticText);
    ASSERT_NE(v.handler->getTextInterface(), nullptr);
    EXPECT_TRUE(v.text().isReadOnly());
    EXPECT_FALSE(v.text().isDisplayingProtectedText());

    // Every range reads as the same range of the whole text would.
    const juce::String whole = v.view.getText();
    ASSERT_EQ(v.text().getTotalNumCharacters(), whole.length());
    for (int start = 0; start <= whole.length(); ++start)
        for (int end = start; end <= whole.length(); ++end)
            ASSERT_EQ(v.text().getText({ start, end }), whole.substring(start, end)) << start << ".." << end;
    EXPECT_EQ(v.text().getText({ -4, 1000 }), whole) << "out of range: clamped";

    // Clients cannot change the log.
    v.text().setText("replaced");
    EXPECT_EQ(v.view.getText(), whole);

    // Lines arriving after a question are counted for the next one; a clear starts over.
    v.view.appendLines({ "more", "and more" });
    EXPECT_EQ(v.text().getAllText(), v.view.getText());
    EXPECT_EQ(v.text().getTotalNumCharacters(), v.view.getText().length());
    v.view.clear();
    EXPECT_EQ(v.text().getTotalNumCharacters(), 0);
    v.view.appendLine("fresh");
    EXPECT_EQ(v.text().getAllText(), "fresh\n");
}

TEST(LogViewAccessibility, TheSelectionReadsAndSetsBothWays)
{
    AccessibleView v(mixedLines());
    const juce::String whole = v.view.getText();
    for (int offset = 0; offset <= whole.length(); ++offset)
        ASSERT_EQ(v.view.offsetOf(v.view.positionAtOffset(offset)), offset);

    struct Case
    {
        Position anchor, caret;
        juce::Range<int> range; // as characters of the whole text
        int insertion;
    };
    const Case cases[] = {
        { { 1, 2 }, { 0, 1 }, { 1, 8 }, 1 },      // backwards across a line feed
        { { 0, 0 }, { 4, 0 }, { 0, whole.length() }, whole.length() },
        { { 2, 0 }, { 2, 0 }, { 14, 14 }, 14 },   // nothing selected: an empty range at the caret
        { { 1, 7 }, { 3, 2 }, { 13, 17 }, 17 },   // from a line's end over the empty line
    };
    for (const Case& c : cases)
    {
        v.view.setSelection(c.anchor, c.caret);
        EXPECT_EQ(v.text().getSelection(), c.range) << c.range.getStart() << ".." << c.range.getEnd();
        EXPECT_EQ(v.text().getTextInsertionOffset(), c.insertion);
        EXPECT_EQ(v.text().getText(v.text().getSelection()), v.view.getSelectedText());
    }

    v.text().setSelection({ 3, 10 });
    EXPECT_EQ(v.view.getSelectedText(), whole.substring(3, 10));
    v.text().setSelection({ -5, 1000 });
    EXPECT_EQ(v.view.getSelectedText(), whole);
}

TEST(LogViewAccessibility, TextBoundsAndOffsetsAtPointsAgree)
{
    AccessibleView v(numbered(100));
    v.view.scrollToRow(10);
    const int firstVisible = static_cast<int>(v.view.offsetOf({ 10, 0 }));
    const int lastVisible = static_cast<int>(v.view.offsetOf({ 10 + v.view.getVisibleRowCount(), 0 }));
    for (int offset = firstVisible; offset < lastVisible; ++offset)
    {
        if (v.view.getText()[offset] == '\n')
            continue;
        const juce::RectangleList<int> boxes = v.text().getTextBounds({ offset, offset + 1 });
        ASSERT_EQ(boxes.getNumRectangles(), 1) << offset;
        const juce::Rectangle<int> box = boxes.getRectangle(0);
        ASSERT_GT(box.getWidth(), 2) << offset;
        // As a text editor's caret: the left part of a character is before it, the right part after.
        EXPECT_EQ(v.text().getOffsetAtPoint({ box.getX() + 1, box.getCentreY() }), offset) << box.toString();
        EXPECT_EQ(v.text().getOffsetAtPoint({ box.getRight() - 1, box.getCentreY() }), offset + 1) << box.toString();
    }
    // Two whole lines: one box per row; rows scrolled out of view have none.
    const int lineStart = static_cast<int>(v.view.offsetOf({ 11, 0 }));
    const int twoLinesEnd = static_cast<int>(v.view.offsetOf({ 13, 0 }));
    EXPECT_EQ(v.text().getTextBounds({ lineStart, twoLinesEnd }).getNumRectangles(), 2);
    EXPECT_TRUE(v.text().getTextBounds({ 0, static_cast<int>(v.view.offsetOf({ 9, 0 })) }).isEmpty());
}

TEST(LogViewAccessibility, NewTextIsAnnouncedAtMostOncePerFrameAndSelectionsAtOnce)
{
    AccessibleView v({});
    int textChanges = 0;
    int selectionChanges = 0;
    v.view.setAccessibilityEventHookForTesting([&](juce::AccessibilityEvent event) {
        textChanges += event == juce::AccessibilityEvent::textChanged ? 1 : 0;
        selectionChanges += event == juce::AccessibilityEvent::textSelectionChanged ? 1 : 0;
    });

    // A flood of single lines: nothing per line, one announcement once the frame is over.
    for (int i = 0; i < 1000; ++i)
        v.view.appendLine("line " + juce::String(i));
    EXPECT_EQ(textChanges, 0);
    ASSERT_TRUE(Zarn::test::pumpMessagesUntil([&] { return textChanges > 0; }, 2000));
    Zarn::test::pumpMessagesUntil([] { return false; }, 5 * LogView::kAnnounceIntervalMs);
    EXPECT_EQ(textChanges, 1);

    // Lines arriving all along for a while: no more announcements than frames passed.
    textChanges = 0;
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(300))
    {
        v.view.appendLine("more");
        Zarn::test::pumpMessagesUntil([] { return false; }, 1);
    }
    Zarn::test::pumpMessagesUntil([] { return false; }, 3 * LogView::kAnnounceIntervalMs);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const int frames = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())
                       / LogView::kAnnounceIntervalMs;
    EXPECT_GE(textChanges, 2);
    EXPECT_LE(textChanges, frames + 1);

    // Clearing changes the text too; the selection is told at once, and only when it changed.
    textChanges = 0;
    v.view.clear();
    EXPECT_TRUE(Zarn::test::pumpMessagesUntil([&] { return textChanges == 1; }, 2000));
    v.view.appendLines({ "one", "two" });
    selectionChanges = 0;
    v.view.setSelection({ 0, 1 }, { 1, 2 });
    EXPECT_EQ(selectionChanges, 1);
    v.view.setSelection({ 0, 1 }, { 1, 2 });
    EXPECT_EQ(selectionChanges, 1);
    v.view.selectAll();
    EXPECT_EQ(selectionChanges, 2);
}

// A screen reader asks often: each question on a big log must cost far less than building its
// text (which a text editor's interface did per question).
TEST(LogViewAccessibility, QuestionsOnABigLogDoNotBuildItsText)
{
    AccessibleView v(numbered(100000));
    const auto time = [](const std::function<void()>& work) {
        const auto started = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    v.text().getTotalNumCharacters(); // the first question counts the lines once
    const double build = time([&] { EXPECT_GT(v.view.getText().length(), 0); });
    constexpr int kQuestions = 2000;
    const int middle = v.text().getTotalNumCharacters() / 2;
    int answered = 0;
    const double questions = time([&] {
        for (int i = 0; i < kQuestions; ++i)
        {
            answered += v.text().getTotalNumCharacters() > 0 ? 1 : 0;
            answered += v.text().getText({ middle + i, middle + i + 20 }).length() == 20 ? 1 : 0;
            answered += v.text().getSelection().isEmpty() ? 1 : 0;
        }
    });
    EXPECT_EQ(answered, 3 * kQuestions);
    // Rebuilding per question would take kQuestions builds; allow a tenth of one per hundred.
    EXPECT_LT(questions, build * kQuestions / 1000) << questions << " s for the questions, " << build
                                                     << " s for one build";
}
