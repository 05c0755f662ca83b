#include "tests/ui/UiTestSupport.h"
#include "ui/LogView.h"

#include <gtest/gtest.h>

namespace
{

// A view whose copies go to a test clipboard of a given size; notices and save requests are
// recorded.
struct CopyingView
{
    CopyingView(const juce::StringArray& lines, juce::int64 clipboardBytes, bool offersSaving)
    {
        view.setSize(360, 111);
        view.appendLines(lines);
        view.setClipboardForTesting(clipboardBytes, [this](const juce::String& text) { clipboard.add(text); });
        view.onNotice = [this](const juce::String& line) { notices.add(line); };
        if (offersSaving)
            view.onSaveRequest = [this] { ++saveRequests; };
    }
    LogView view;
    juce::StringArray clipboard;
    juce::StringArray notices;
    int saveRequests = 0;
};

const juce::KeyPress kCopyKey('c', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress kSaveKey('s', juce::ModifierKeys::commandModifier, 0);

} // namespace

// The limit counts UTF-8 bytes, as the clipboard carries them, not characters.
TEST(LogViewCopy, ASelectionLargerThanTheClipboardIsNotCopiedAndANoticeSaysSo)
{
    const juce::String umlauts = juce::String::fromUTF8("Gr\xc3\xb6\xc3\x9f" "e"); // 5 characters, 7 bytes
    struct Case
    {
        juce::StringArray lines;
        juce::int64 limit;
        bool offersSaving;
        bool copied;
    };
    const Case cases[] = {
        { { "abc", "de" }, 7, true, true },        // "abc\nde\n": exactly the limit
        { { "abc", "de" }, 6, true, false },       // one byte over
        { { umlauts }, 8, true, true },            // 7 bytes and a line feed
        { { umlauts }, 7, true, false },           // 6 characters, but 8 bytes
        { { umlauts }, 7, false, false },          // a view that cannot save says nothing of saving
    };
    for (const Case& c : cases)
    {
        const juce::String context = c.lines.joinIntoString("|") + " limit " + juce::String(c.limit);
        CopyingView v(c.lines, c.limit, c.offersSaving);
        v.view.selectAll();
        EXPECT_EQ(v.view.copy(), c.copied) << context;
        if (c.copied)
        {
            EXPECT_EQ(v.clipboard, juce::StringArray(v.view.getText())) << context;
            EXPECT_TRUE(v.notices.isEmpty()) << context;
            continue;
        }
        EXPECT_TRUE(v.clipboard.isEmpty()) << context;
        ASSERT_EQ(v.notices.size(), 1) << context;
        const juce::String bytes(v.view.getText().getNumBytesAsUTF8());
        EXPECT_TRUE(v.notices[0].startsWith("nothing was copied: the selection (" + bytes + " bytes) is larger than "
                                            "the clipboard can carry (" + juce::String(c.limit) + " bytes)"))
            << v.notices[0];
        EXPECT_EQ(v.notices[0].contains("\"" + LogView::getSaveMenuText() + "\" in the log's menu (Ctrl+S)"),
                  c.offersSaving)
            << v.notices[0];
        EXPECT_EQ(v.saveRequests, 0) << "a refused copy saves nothing by itself";
    }
}

TEST(LogViewCopy, NoticesGoIntoTheViewItselfWithoutAnOwnerAndSizesShowSeparators)
{
    juce::StringArray lines;
    for (int i = 0; i < 2000; ++i)
        lines.add("line " + juce::String(i).paddedLeft('0', 5)); // 10 bytes and a line feed each
    CopyingView v(lines, 21999, true);
    v.view.onNotice = nullptr;
    v.view.selectAll();
    EXPECT_TRUE(v.view.keyPressed(kCopyKey));
    EXPECT_TRUE(v.clipboard.isEmpty());
    ASSERT_EQ(v.view.getNumLines(), 2001);
    EXPECT_TRUE(v.view.getLine(2000).startsWith("nothing was copied: the selection (22,000 bytes) is larger than the "
                                                 "clipboard can carry (21,999 bytes)"))
        << v.view.getLine(2000);

    // Nothing selected: nothing to copy, and nothing to say.
    v.view.setSelection({}, {});
    EXPECT_FALSE(v.view.copy());
    EXPECT_EQ(v.view.getNumLines(), 2001);
}

TEST(LogViewCopy, CtrlSAsksTheOwnerToSaveWhileTheLogHasLines)
{
    CopyingView v({}, 100, true);
    EXPECT_TRUE(v.view.keyPressed(kSaveKey)); // taken, but an empty log is nothing to save
    EXPECT_EQ(v.saveRequests, 0);
    v.view.appendLine("one");
    EXPECT_TRUE(v.view.keyPressed(kSaveKey));
    EXPECT_EQ(v.saveRequests, 1);

    // A view nobody saves for leaves the key to its parents.
    CopyingView unsaved({ "one" }, 100, false);
    EXPECT_FALSE(unsaved.view.keyPressed(kSaveKey));
}
