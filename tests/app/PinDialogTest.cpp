// The PIN question's content, driven by key presses and clicks as the dialog receives them: what
// is typed reaches the answer byte for byte (UTF-8) and nothing else does; OK needs a PIN; each
// question is answered once.

#include "../ui/UiTestSupport.h"

#include "app/PinDialog.h"

#include <gtest/gtest.h>

#include <string>

using Zarn::ZString;
using Zarn::test::pumpMessagesUntil;

namespace
{

// The answers a question gave, with the PIN each handed over.
struct Answers
{
    PinAnswered callback()
    {
        return [this](PinAnswer answer, SecureBuffer& pin) {
            given.push_back({ answer, std::string(reinterpret_cast<const char*>(pin.data()), pin.size()) });
        };
    }
    std::vector<std::pair<PinAnswer, std::string>> given;
};

void type(PinField& field, const std::u32string& text)
{
    for (const char32_t c : text)
        field.keyPressed(juce::KeyPress(int(c), juce::ModifierKeys(), juce::juce_wchar(c)));
}

void press(PinField& field, int keyCode, juce::ModifierKeys mods = {})
{
    field.keyPressed(juce::KeyPress(keyCode, mods, 0));
}

} // namespace

TEST(PinDialog, TypedCharactersReachTheAnswerAsUtf8)
{
    Answers answers;
    PinQuestionPanel question("Studio\nKey", answers.callback());
    EXPECT_EQ(question.getMessage(), "Enter the PIN of token 'Studio\\nKey':");
    PinField& field = question.getField();
    EXPECT_FALSE(question.getOkButton().isEnabled());
    question.accept(); // Return in an empty field
    EXPECT_TRUE(answers.given.empty());

    type(field, U"12ä€x😀");
    press(field, juce::KeyPress::backspaceKey); // the whole emoji, four bytes
    press(field, juce::KeyPress::backspaceKey);
    // Shortcuts and keys that type nothing leave the PIN alone.
    EXPECT_FALSE(field.keyPressed(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 'v')));
    EXPECT_FALSE(field.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, {}, 0x1B)));
    EXPECT_FALSE(field.keyPressed(juce::KeyPress(juce::KeyPress::tabKey, {}, '\t')));
    type(field, U"9");
    EXPECT_EQ(field.getLength(), 5);
    EXPECT_TRUE(question.getOkButton().isEnabled());

    press(field, juce::KeyPress::returnKey);
    // An answered question answers no more.
    question.getOkButton().triggerClick();
    pumpMessagesUntil([] { return false; }, 20);
    question.cancel();
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_EQ(answers.given[0].first, PinAnswer::given);
    EXPECT_EQ(answers.given[0].second, "12\xC3\xA4\xE2\x82\xAC" "9");
    EXPECT_EQ(field.getLength(), 0);
}

TEST(PinDialog, CancelHandsOverNothing)
{
    for (const bool byButton : { true, false })
    {
        Answers answers;
        PinQuestionPanel question("t", answers.callback());
        type(question.getField(), U"secret");
        if (byButton)
        {
            question.getCancelButton().triggerClick();
            pumpMessagesUntil([&] { return !answers.given.empty(); }, 2000);
        }
        else
            question.cancel(); // Escape and the close button
        ASSERT_EQ(answers.given.size(), 1u) << byButton;
        EXPECT_EQ(answers.given[0], std::make_pair(PinAnswer::cancelled, std::string())) << byButton;
        EXPECT_EQ(question.getField().getLength(), 0);
    }
}
