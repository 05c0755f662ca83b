#pragma once

// The modal dialog that asks for a token's PIN: the token named, a field that does not echo,
// OK and Cancel. Escape and the close button cancel as Cancel does.

#include "app/PinField.h"
#include "app/PinQuestion.h"
#include "base/ZString.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Shows the dialog for the token labelled tokenLabel, modal, over the main window; answered is
// called once, when the user answers. Message thread. The dialog lives as long as what this
// returns; letting that go takes it away unanswered.
std::shared_ptr<void> showPinDialog(const Zarn::ZString& tokenLabel, PinAnswered answered);

// The dialog's content. OK (and Return) answer only once a PIN was typed.
class PinQuestionPanel final : public juce::Component
{
public:
    PinQuestionPanel(const Zarn::ZString& tokenLabel, PinAnswered answered);
    ~PinQuestionPanel() override;

    // Answers with the PIN typed (nothing while the field is empty); then with nothing more.
    void accept();
    // Answers cancelled, wiping what was typed; after an answer, does nothing.
    void cancel();

    void resized() override;

    PinField& getField() { return field; }
    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    juce::String getMessage() const { return message.getText(); }

private:
    PinAnswered answered; // empty once called
    juce::Label message;
    PinField field;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PinQuestionPanel)
};
