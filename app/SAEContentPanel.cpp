/*
 * Builds and lays out the panel's widgets, lets the user drag the window by its passive parts, and
 * sorts dropped files into work. A drop puts projects and folders into the pending queue and
 * registers key files, then triggers an asynchronous update that reloads changed keys before it
 * starts a job. Jobs take the queue on other threads, so it is touched only under pendingLock.
 * Changes to the combo or the toggle run through updateControls, which publishes the selection
 * that jobs read.
 */
#include "app/SAEContentPanel.h"

#include "app/PinPrompter.h"
#include "app/SAEWindow.h"
#include "base/Files.h"
#include "base/platform/Platform.h"
#include "ui/ToggleButtonOnOffSlider.h"

using Zarn::ZString;

namespace
{

constexpr const char* kLogoImageName = "ov_logo_animated32.png";
constexpr int kLogoFrameIntervalMs = 40;
constexpr juce::uint32 kEncryptOnColour = 0xFFA3CC4C;
constexpr int kEncryptJustification = 34; // right, vertically centred
constexpr int kMargin = 10;
constexpr int kRowGap = 4;
constexpr int kFirstRowY = 5;
constexpr int kClearButtonWidth = 40;
constexpr int kClearButtonHeight = 20;
constexpr const char* kNoKeysText = "(no keys available)";
constexpr const char* kNothingSelectedText = "(please select the key)";

ZString toZString(const juce::String& text)
{
    return ZString(text.toRawUTF8());
}

juce::Label* makeLabel(const juce::String& name, const juce::String& text, int width, int height)
{
    // The caller's width is only a start value: resized() stretches each row to the panel and
    // keeps its height.
    auto* label = new juce::Label(name, text);
    label->setSize(width, height);
    return label;
}

} // namespace

SAEContentPanel::SAEContentPanel() : pinPrompter(PinPrompter::create())
{
    setWorkersPerJob(juce::SystemStats::getNumCpus());
    buildKeyLocations();
    publishSelection();
}

SAEContentPanel::~SAEContentPanel()
{
    // Jobs must end first, since they use the key records freed below, log through the panel and
    // may wait for a PIN.
    stopJobs();
    // An update still pending would otherwise run on deleted widgets.
    cancelPendingUpdate();
    deleteAllChildren();
    keyCombo = nullptr;
    encryptToggle = nullptr;
    clearButton = nullptr;
    logEditor = nullptr;
    // The list holds plain pointers that the panel owns, so each record is deleted by hand.
    for (TKey* key : keys)
        delete key;
    keys.clear();
}

void SAEContentPanel::addChild(juce::Component* child, bool listenToMouse)
{
    addAndMakeVisible(child);
    // Labels and logo pass their mouse events to the panel, so pressing them drags the window; the
    // combo, buttons and log keep theirs to themselves.
    if (listenToMouse)
        child->addMouseListener(this, false);
}

void SAEContentPanel::buildWidgets()
{
    EventMonitorComponent* logo =
        eventMonitor.addAnimation(kLogoImageName, EventMonitor::kJobEvent, true);
    eventMonitor.setFrameInterval(kLogoFrameIntervalMs);
    addChild(logo, true);

    auto* instructions = makeLabel("instr", "Drag Orvane Pro project file(s) (zovp) here to sign/encrypt them.", 30, 50);
    instructions->setFont(juce::Font(16.0f));
    instructions->setMinimumHorizontalScale(0.9f);
    addChild(instructions, true);
    addChild(makeLabel("label", "Drop a .zovk key file here to add a new signing key.", 20, 20), true);
    addChild(makeLabel("label", "Select the key to use for signing:", 20, 20), true);

    keyCombo = new juce::ComboBox("comboSelectKey");
    keyCombo->setSize(24, 24);
    keyCombo->setTooltip("Select the key to use for signing/encrypting");
    keyCombo->setEditableText(false);
    keyCombo->setJustificationType(juce::Justification::centredLeft);
    keyCombo->setTextWhenNoChoicesAvailable(kNoKeysText);
    keyCombo->setTextWhenNothingSelected(kNothingSelectedText);
    keyCombo->addListener(this);
    addChild(keyCombo, false);

    encryptToggle = new ToggleButtonOnOffSlider("Create encrypted .zove file, too", juce::Colour(kEncryptOnColour),
                                                juce::Justification(kEncryptJustification));
    encryptToggle->setSize(24, 24);
    // Set before the listener is added and without a notification, so no click handling runs while
    // the widgets are half built.
    encryptToggle->setToggleState(true, juce::dontSendNotification);
    encryptToggle->addListener(this);
    addChild(encryptToggle, false);

    clearButton = new juce::TextButton("Clear");
    clearButton->addListener(this);
    addChild(clearButton, false);

    logEditor = new LogView();
    logEditor->setName("eLog");
    logEditor->setTitle("Log");
    logEditor->onSaveRequest = [this] { saveLog(); };
    // The view's notices (a copy too large for the clipboard) tell of something that did not happen.
    logEditor->onNotice = [this](const juce::String& line) { logError(line); };
    addChild(logEditor, false);

    updateControls();
}

void SAEContentPanel::updateControls()
{
    if (keyCombo != nullptr && encryptToggle != nullptr)
    {
        // A combo without items shows its nothing-selected text; say why it has none.
        keyCombo->setTextWhenNothingSelected(keyCombo->getNumItems() == 0 ? kNoKeysText : kNothingSelectedText);
        const bool showToggle = keyCombo->getSelectedId() != INSPECT_ITEM_ID;
        // resized() skips hidden children, so the rows below must move up or down when the
        // toggle's visibility changes, and only then.
        if (encryptToggle->isVisible() != showToggle)
        {
            encryptToggle->setVisible(showToggle);
            resized();
        }
    }
    publishSelection();
}

void SAEContentPanel::resized()
{
    // A size may be set before buildWidgets has run; the missing combo stands for all the widgets.
    if (keyCombo == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();
    const EventMonitorComponent* logo =
        eventMonitor.getNumComponents() > 0 ? eventMonitor.getComponent(0) : nullptr;
    const int logoW = logo != nullptr ? logo->getWidth() : 0;

    int y = kFirstRowY;
    // Rows follow the order in which buildWidgets added them, so a new widget's place there
    // decides its place on screen. The logo sits at the top right and takes no row; the button and
    // the log come after the loop.
    for (juce::Component* child : getChildren())
    {
        if (!child->isVisible() || child == clearButton || child == logEditor)
            continue;
        if (child == logo)
            child->setTopLeftPosition(w - logoW - kMargin, kMargin);
        else if (child->getName() == "instr")
        {
            child->setBounds(kMargin, y, w - logoW - 2 * kMargin, child->getHeight());
            y += child->getHeight();
        }
        else
        {
            child->setBounds(kMargin, y, w - 2 * kMargin, child->getHeight());
            y += child->getHeight() + kRowGap;
        }
    }
    // With the toggle shown, the rows end at 5 + 50 + 24 + 24 + 28 + 28 = 159, and the log starts
    // at 179; with it hidden, the log starts at 151.
    clearButton->setBounds(kMargin, y, kClearButtonWidth, kClearButtonHeight);
    y += clearButton->getHeight();
    logEditor->setBounds(kMargin, y, w - 2 * kMargin, h - y - kMargin);
}

void SAEContentPanel::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown() && theMainWindow != nullptr)
    {
        theMainWindow->endSettling();
        // The window's position at the press is the base for the whole drag.
        dragOrigin = theMainWindow->getPosition();
    }
}

void SAEContentPanel::mouseDrag(const juce::MouseEvent& event)
{
    moveWindow(event);
}

void SAEContentPanel::mouseUp(const juce::MouseEvent& event)
{
    moveWindow(event);
    // JUCE gives mouseUp the buttons as they were before the release, so this is true when the
    // left one is let go. The last move comes first, as it needs the origin.
    if (event.mods.isLeftButtonDown())
        dragOrigin = { kNoDragOrigin, kNoDragOrigin };
}

void SAEContentPanel::moveWindow(const juce::MouseEvent& event)
{
    // Only x is tested for the mark, as both coordinates are set and reset together.
    if (dragOrigin.x == kNoDragOrigin || theMainWindow == nullptr)
        return;
    const juce::Point<float> moved = event.position - event.mouseDownPosition;
    // The whole offset since the press is added to the stored origin, so rounding does not build
    // up over a drag: origin (100, 50) moved by (12.4, -3.6) gives (112, 46).
    theMainWindow->setTopLeftPosition(dragOrigin + moved.roundToInt());
}

void SAEContentPanel::buttonClicked(juce::Button* button)
{
    if (button == clearButton)
    {
        flushLog(); // what is already queued goes too
        logEditor->clear();
        return;
    }
    // The other button listened to is the encrypt toggle, whose new state has to reach the jobs.
    updateControls();
}

void SAEContentPanel::comboBoxChanged(juce::ComboBox*)
{
    updateControls();
}

bool SAEContentPanel::keyPressed(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::escapeKey))
        return cancelJobs();
    if (key == juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0))
    {
        saveLog();
        return true;
    }
    return false;
}

bool SAEContentPanel::isInterestedInFileDrag(const juce::StringArray&)
{
    return true;
}

void SAEContentPanel::queuePath(const ZString& path)
{
    const std::lock_guard<std::mutex> guard(pendingLock);
    // A path that is queued, or that a running job took and has not finished, is not queued
    // again: two jobs would write the same file at once.
    const std::string key = Zarn::pathKey(path);
    // The order matters: a path a job holds must not enter pendingKeys, which mirrors
    // pendingFiles. The insert fails for a path already queued.
    if (activePaths.count(key) == 0 && pendingKeys.insert(key).second)
        pendingFiles.add(path);
}

void SAEContentPanel::filesDropped(const juce::StringArray& files, int, int)
{
    const bool inspecting = keyCombo != nullptr && keyCombo->getSelectedId() == INSPECT_ITEM_ID;
    bool keyFileDropped = false;
    for (const juce::String& file : files)
    {
        const ZString path = toZString(file);
        const ZString extension = path.getExtension();
        // Folders are matched before key files, so a folder whose name ends in the key extension
        // is queued as a folder. An encrypted container is taken only in inspect mode and
        // otherwise ends in the error line.
        if (extension.equalsIgnoreCase(kProjectExtension) || Zarn::platform::folderExists(path)
            || (inspecting && extension.equalsIgnoreCase(kEncryptedExtension)))
            queuePath(path);
        else if (extension.equalsIgnoreCase(kKeyFileExtension))
        {
            registerKeyFile(path);
            keyFileDropped = true;
        }
        else
            logError("not a recognized file type: " + path);
    }
    // The reload waits for the asynchronous update, so several key files in one drop cost one
    // reload.
    if (keyFileDropped)
        keysChanged = true;
    triggerAsyncUpdate();
}

void SAEContentPanel::handleAsyncUpdate()
{
    if (keysChanged)
    {
        keysChanged = false;
        // Keys come before the job, so that a key dropped together with projects is loaded when
        // their job starts.
        reloadKeys();
        keysLoadedOnce = true;
    }
    bool queued = false;
    {
        const std::lock_guard<std::mutex> guard(pendingLock);
        // Only the look at the queue is under the lock, which is free again before startJob.
        queued = !pendingFiles.isEmpty();
    }
    if (queued)
        startJob();
}

Zarn::ZStringList SAEContentPanel::getPendingFiles() const
{
    const std::lock_guard<std::mutex> guard(pendingLock);
    // The copy is made under the lock, so the caller can read it while jobs empty the queue.
    return pendingFiles;
}

void SAEContentPanel::onErrorMessage(int code, const ZString& message)
{
    if (code == 0)
        logError(message);
    else
        log(message);
}
