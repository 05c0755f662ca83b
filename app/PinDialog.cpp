/*
 * Asks for a PIN in a modal window without blocking the caller, and hands the answer to a
 * callback. Return and OK lead to the panel's accept(); Cancel, Escape and the close button lead
 * to cancel(); whichever comes first uses up the callback. The pointer from showPinDialog() owns
 * the window, so the caller must hold it until the answer arrives: destroying the window earlier
 * calls nothing.
 */
#include "app/PinDialog.h"

#include "app/SAEWindow.h"
#include "base/TextEscape.h"
#include "ui/ZarnLookAndFeel.h"

using Zarn::ZString;

namespace
{

constexpr const char* kDialogTitle = "Token PIN";
constexpr int kDialogWidth = 360;
constexpr int kDialogHeight = 110;
constexpr int kMargin = 12;
constexpr int kRowHeight = 26;
constexpr int kButtonWidth = 80;
constexpr int kButtonGap = 8;

// Takes itself off the screen before it passes the answer on.
class PinDialogWindow final : public juce::DialogWindow
{
public:
    PinDialogWindow(const ZString& tokenLabel, PinAnswered answered)
        : juce::DialogWindow(kDialogTitle, juce::Colour(ZarnColours::white), true, true)
    {
        // The callback can rely on this, since the window owns the panel that holds it.
        auto* content = new PinQuestionPanel(tokenLabel, [this, answered](PinAnswer answer, SecureBuffer& pin) {
            exitModalState(0);
            setVisible(false);
            answered(answer, pin);
        });
        panel = content;
        setContentOwned(content, false);
        // The focus the window is given (the window manager's, a modal state's) goes on to
        // the PIN field, so that the PIN is typed at once.
        setWantsKeyboardFocus(false);
        setUsingNativeTitleBar(true);
        setResizable(false, false);
        setSize(kDialogWidth, kDialogHeight);
        if (theMainWindow != nullptr)
            centreAroundComponent(theMainWindow, getWidth(), getHeight());
        else
            centreWithSize(getWidth(), getHeight());
    }

    void show()
    {
        setVisible(true);
        // The last argument keeps JUCE from deleting the window when the modal state ends; its
        // shared_ptr does that.
        enterModalState(true, nullptr, false);
        panel->getField().grabKeyboardFocus();
    }

    void closeButtonPressed() override { panel->cancel(); }

protected:
    bool escapeKeyPressed() override
    {
        panel->cancel();
        return true;
    }

private:
    PinQuestionPanel* panel = nullptr; // owned as the content

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PinDialogWindow)
};

} // namespace

std::shared_ptr<void> showPinDialog(const ZString& tokenLabel, PinAnswered answered)
{
    auto window = std::make_shared<PinDialogWindow>(tokenLabel, std::move(answered));
    window->show();
    return window;
}

PinQuestionPanel::PinQuestionPanel(const ZString& tokenLabel, PinAnswered answered_) : answered(std::move(answered_))
{
    const ZString shown = Zarn::escapeControlBytes(tokenLabel);
    message.setText("Enter the PIN of token '" + juce::String::fromUTF8(shown.text(), shown.length()) + "':",
                    juce::dontSendNotification);
    addAndMakeVisible(message);
    addAndMakeVisible(field);
    addAndMakeVisible(okButton);
    addAndMakeVisible(cancelButton);
    field.setTitle("PIN");
    field.onChange = [this] { okButton.setEnabled(field.getLength() > 0); };
    field.onReturn = [this] { accept(); };
    okButton.onClick = [this] { accept(); };
    cancelButton.onClick = [this] { cancel(); };
    okButton.setEnabled(false);
    setSize(kDialogWidth, kDialogHeight);
}

PinQuestionPanel::~PinQuestionPanel() = default; // the field wipes what was typed

void PinQuestionPanel::accept()
{
    // Return in the field gets here even while OK is disabled, so the empty PIN is turned away
    // again.
    if (!answered || field.getLength() == 0)
        return;
    SecureBuffer pin;
    field.takePin(pin);
    // The callback is moved to a local and the member emptied before the call. A second Return or
    // Escape then finds nothing to call, and no member is touched afterwards, so the callback may
    // let go of the window and this panel with it.
    const PinAnswered call = std::move(answered);
    answered = nullptr;
    call(PinAnswer::given, pin);
    pin.clear();
}

void PinQuestionPanel::cancel()
{
    // Comes before the test, so the field is emptied even if the answer has already been passed
    // on.
    field.clear();
    if (!answered)
        return;
    SecureBuffer none;
    const PinAnswered call = std::move(answered);
    answered = nullptr;
    call(PinAnswer::cancelled, none);
}

// Cuts rows off the top and buttons off the right. At 360 by 110 the margins leave 336 by 86;
// message, gaps and field take 64, and the button row gets the remaining 22, as removeFromTop()
// gives no more than is left. Cancel then spans x 268 to 348 and OK 180 to 260.
void PinQuestionPanel::resized()
{
    juce::Rectangle<int> area = getLocalBounds().reduced(kMargin);
    message.setBounds(area.removeFromTop(kRowHeight));
    area.removeFromTop(kButtonGap / 2);
    field.setBounds(area.removeFromTop(kRowHeight));
    area.removeFromTop(kButtonGap);
    juce::Rectangle<int> buttons = area.removeFromTop(kRowHeight);
    cancelButton.setBounds(buttons.removeFromRight(kButtonWidth));
    buttons.removeFromRight(kButtonGap);
    okButton.setBounds(buttons.removeFromRight(kButtonWidth));
}
