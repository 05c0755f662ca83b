#include "tests/ui/UiTestSupport.h"
#include "ui/LogView.h"

#include <gtest/gtest.h>

namespace
{

using Position = LogView::Position;

// A view of the log's usual size holding the given lines.
struct View
{
    explicit View(const juce::StringArray& lines, int width = 360, int height = 111)
    {
        view.setSize(width, height);
        view.appendLines(lines);
    }
    LogView view;
};

juce::StringArray numbered(int count)
{
    juce::StringArray lines;
    for (int i = 0; i < count; ++i)
        lines.add("line " + juce::String(i));
    return lines;
}

// Some pixel in area is not the background: text (or a highlight) was drawn there.
bool hasInk(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!Zarn::test::colourNear(image.getPixelAt(x, y), background, 40))
                return true;
    return false;
}

} // namespace

TEST(LogView, LinesAppendAsTextAndClearStartsOver)
{
    View v({ "first", "second\nthird" });
    v.view.appendLine("");
    v.view.appendLine("fourth");
    EXPECT_EQ(v.view.getNumLines(), 5);
    EXPECT_EQ(v.view.getText(), "first\nsecond\nthird\n\nfourth\n");
    v.view.clear();
    EXPECT_EQ(v.view.getText(), "");
    EXPECT_EQ(v.view.getTotalRows(), 0);
    v.view.appendLine("next");
    EXPECT_EQ(v.view.getText(), "next\n");
}

TEST(LogView, SelectedTextIsWhatATextEditorWouldCopy)
{
    View v({ "alpha", "beta", "gamma" });
    struct Case
    {
        Position anchor, caret;
        const char* expected;
    };
    const Case cases[] = {
        { { 0, 0 }, { 3, 0 }, "alpha\nbeta\ngamma\n" },  // everything, final line feed included
        { { 0, 1 }, { 0, 4 }, "lph" },                   // inside one line
        { { 1, 2 }, { 0, 3 }, "ha\nbe" },                // backwards across a line end
        { { 1, 0 }, { 2, 0 }, "beta\n" },                // a whole line
        { { 2, 5 }, { 3, 0 }, "\n" },                    // the last line feed alone
        { { 1, 1 }, { 1, 1 }, "" },                      // nothing
        { { 0, 99 }, { 9, 9 }, "\nbeta\ngamma\n" },      // out of range: clamped
    };
    for (const Case& c : cases)
    {
        v.view.setSelection(c.anchor, c.caret);
        EXPECT_EQ(v.view.getSelectedText(), c.expected) << c.expected;
    }
    v.view.setSelection({}, {});
    EXPECT_TRUE(v.view.keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(v.view.getSelectedText(), v.view.getText());
    // Escape and other keys are left to the parents (the panel cancels jobs with Escape).
    EXPECT_FALSE(v.view.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST(LogView, FollowsTheNewestLineUnlessScrolledUp)
{
    View v(numbered(100));
    const int visible = v.view.getVisibleRowCount();
    ASSERT_GT(visible, 2);
    ASSERT_LT(visible, 100);
    EXPECT_TRUE(v.view.isFollowingEnd());
    EXPECT_EQ(v.view.getFirstVisibleRow(), 100 - visible);
    EXPECT_TRUE(v.view.isScrollBarShown());
    View few({ "one", "two" });
    EXPECT_FALSE(few.view.isScrollBarShown());

    // The user scrolls up to read: new lines do not move the view.
    v.view.scrollToRow(10);
    EXPECT_FALSE(v.view.isFollowingEnd());
    v.view.appendLines(numbered(50));
    EXPECT_EQ(v.view.getFirstVisibleRow(), 10);
    // Back at the end, the view follows again; a selection does not stop it.
    EXPECT_TRUE(v.view.keyPressed(juce::KeyPress(juce::KeyPress::endKey)));
    EXPECT_TRUE(v.view.isFollowingEnd());
    v.view.setSelection({ 0, 0 }, { 1, 0 });
    v.view.appendLines(numbered(7));
    EXPECT_EQ(v.view.getFirstVisibleRow(), 157 - visible);
    EXPECT_EQ(v.view.getSelectedText(), "line 0\n");
}

TEST(LogView, LongLinesWrapAtWordsAndRewrapOnResize)
{
    const juce::String path = "ERROR: project file or dir does not exist: /some/rather/long/folder/name/project.zovp";
    View v({ "short", path, "end" }, 200);
    const int wrapped = v.view.getTotalRows();
    EXPECT_GE(wrapped, 4); // the long line takes at least two rows
    // A point on the long line's second row hits a column past its first row.
    const float rowHeight = v.view.getFont().getHeight();
    v.view.scrollToRow(0);
    const Position second = v.view.positionAt({ 6, juce::roundToInt(5 + rowHeight * 2.5f) });
    EXPECT_EQ(second.line, 1);
    EXPECT_GT(second.column, 10);
    // Below the last row: the end of the text.
    EXPECT_EQ(v.view.positionAt({ 6, 100000 }), (Position { 3, 0 }));

    v.view.setSize(2000, 111);
    EXPECT_EQ(v.view.getTotalRows(), 3);
    const Position first = v.view.positionAt({ 6, juce::roundToInt(5 + rowHeight * 1.5f) });
    EXPECT_EQ(first, (Position { 1, 0 }));
}

TEST(LogView, PaintsOnlyTextRowsAndTheSelection)
{
    View v({ "first line of text", "second line" });
    const int rowHeight = juce::roundToInt(v.view.getFont().getHeight());
    const juce::Colour background = v.view.findColour(juce::TextEditor::backgroundColourId);
    juce::Image image = Zarn::test::render(v.view);
    EXPECT_TRUE(hasInk(image, { 5, 5, 100, rowHeight }, background));
    EXPECT_TRUE(hasInk(image, { 5, 5 + rowHeight, 60, rowHeight }, background));
    EXPECT_FALSE(hasInk(image, { 5, 5 + 2 * rowHeight + 2, 300, 40 }, background));
    EXPECT_TRUE(Zarn::test::pixelNear(image, 200, 60, background));

    // Part of the second line: the highlight starts at the selected character, not the row's start.
    v.view.setSelection({ 1, 7 }, { 2, 0 });
    image = Zarn::test::render(v.view);
    const int secondTop = 5 + rowHeight + 1; // above the glyphs
    const int inside = 5 + juce::roundToInt(v.view.getFont().getStringWidthFloat("second li"));
    EXPECT_TRUE(Zarn::test::pixelNear(image, 6, secondTop, background));
    EXPECT_TRUE(Zarn::test::pixelNear(image, 6, 6, background));
    EXPECT_FALSE(Zarn::test::colourNear(image.getPixelAt(inside, secondTop), background, 4)) << "no highlight";

    v.view.selectAll();
    image = Zarn::test::render(v.view);
    // The highlight is drawn over the background where the selected text is.
    EXPECT_FALSE(Zarn::test::colourNear(image.getPixelAt(6, 6), background, 4)) << "no highlight";
    EXPECT_TRUE(Zarn::test::pixelNear(image, 200, 60, background));
}
