#pragma once

#include "base/Errors.h"
#include "base/ZList.h"
#include "base/ZString.h"
#include "base/ZStringList.h"
#include "base/ZThread.h"
#include "encrypted/FileReport.h"
#include "keys/KeyFile.h"
#include "keys/TKey.h"
#include "project/FileTypes.h"
#include "settings/ToolSettings.h"
#include "ui/EventMonitor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IniFile;
class ToggleButtonOnOffSlider;

// The combo item id of the "--- INSPECT ---" entry.
constexpr int INSPECT_ITEM_ID = 9999;
// dragOrigin's value while no window drag is under way.
constexpr int kNoDragOrigin = -300000;

// The main window's only content: the widgets, the log, the key store, the queue of dropped
// project files and the signing jobs that work it off on their own threads.
class SAEContentPanel final : public juce::Component,
                              public juce::AsyncUpdater,
                              public juce::Button::Listener,
                              public juce::ComboBox::Listener,
                              public juce::FileDragAndDropTarget,
                              public Zarn::ZThreadRunner,
                              public Zarn::ErrorMessageCallback
{
public:
    // Builds the built-in key locations; the widgets come with buildWidgets.
    SAEContentPanel();
    // Waits for running jobs first (see stopJobs).
    ~SAEContentPanel() override;

    // ---- Widgets, layout, window dragging (message thread) ----
    void buildWidgets();
    // Shows the encrypt toggle unless inspect mode is chosen; publishes the choice to the jobs.
    void updateControls();
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;

    // ---- Drops ----
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    // Queues projects and folders (and containers in inspect mode), registers key files,
    // refuses everything else with a log line.
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    // Reloads the keys when they changed, then starts a job when files are queued.
    void handleAsyncUpdate() override;

    // ---- The log (any thread) ----
    void log(const juce::String& line);
    void log(const Zarn::ZString& line);
    void log(const char* line);
    void logError(const juce::String& line);
    void logError(const Zarn::ZString& line);
    void logError(const char* line);
    // Code 0 is an error line; anything else a plain line.
    void onErrorMessage(int code, const Zarn::ZString& message) override;

    // ---- The signing job (worker threads) ----
    // One job: takes the whole queue and processes it file by file.
    void run(Zarn::ZThread& thread) override;
    void processPath(const Zarn::ZString& path, bool isFirst);
    // Files directly inside folder whose extension is ext1 or (when not empty) ext2, ignoring
    // case, each once, in listing order; replaces result's contents.
    static void listFolderFiles(const Zarn::ZString& folder, const Zarn::ZString& ext1,
                                const Zarn::ZString& ext2, Zarn::ZStringList& result);
    void signDroppedFile(const Zarn::ZString& path, const TKey* key, bool encrypt, bool isFirst);
    // Asks running jobs to end after their current file, drops their further log lines and
    // waits until they have ended. Message thread; called by shutdown before saving.
    void stopJobs();
    int getRunningJobCount() const;
    // Runs one job on the calling thread, as a worker would (tests); false once stopping.
    bool runJobHere();

    // ---- The key store (message thread, except validateKey) ----
    void registerKeyFile(const Zarn::ZString& path);
    void reloadKeys();
    void loadKeysFrom(const Zarn::ZString& location, bool verbose);
    void refillKeyCombo();
    void selectKeyId(int id);
    // False, after logging "invalid key selected", when key is null or its text has the wrong length.
    bool validateKey(const TKey* key);

    // ---- Persisted state (message thread) ----
    void loadSettings();
    void saveSettings();
    void restoreWindowGeometry(const IniFile& document, const Zarn::ZString& section, const Zarn::ZString& prefix);
    void saveWindowGeometry(IniFile& document, const Zarn::ZString& section, const Zarn::ZString& prefix);

    // ---- Read access for the window and tests ----
    juce::ComboBox* getKeyCombo() const { return keyCombo; }
    ToggleButtonOnOffSlider* getEncryptToggle() const { return encryptToggle; }
    juce::TextButton* getClearButton() const { return clearButton; }
    juce::TextEditor* getLogEditor() const { return logEditor; }
    const Zarn::ZList<TKey*>& getKeys() const { return keys; }
    const Zarn::ZStringList& getKeyLocations() const { return keyLocations; }
    int getFixedLocationCount() const { return fixedLocationCount; }
    int getPendingSelectionId() const { return pendingSelectionId; }
    const Zarn::ZString& getWantedKeyRef() const { return wantedKeyRef; }
    const Zarn::ZString& getSignerName() const { return signerName; }
    void setSignerName(const Zarn::ZString& name) { signerName = name; }
    Zarn::ZStringList getPendingFiles() const;
    EventMonitor& getEventMonitor() { return eventMonitor; }
    bool isKeysChanged() const { return keysChanged; }
    // How long a finished job keeps the logo's timer running (tests shorten it).
    void setActivityLingerMs(int milliseconds) { activityLingerMs = milliseconds; }
    void setKeysChanged() { keysChanged = true; }

private:
    // What a job needs of the message thread's state for one file, taken as one consistent
    // copy: the combo's selected id, the encrypt option and the key records (which stay alive
    // as long as the panel).
    struct Selection
    {
        int selectedId = 0;
        bool encrypt = true;
        Zarn::ZList<TKey*> keys;
    };

    juce::ComboBox* keyCombo = nullptr;
    ToggleButtonOnOffSlider* encryptToggle = nullptr;
    juce::TextButton* clearButton = nullptr;
    juce::TextEditor* logEditor = nullptr;
    Zarn::ZList<TKey*> keys;
    Zarn::ZStringList keyLocations;
    Zarn::ZStringList pendingFiles;
    Zarn::ZString wantedKeyRef;
    int pendingSelectionId = 0;
    juce::Point<int> dragOrigin { kNoDragOrigin, kNoDragOrigin };
    bool keysChanged = false;
    bool keysLoadedOnce = false;
    int scannedLocationCount = 0;
    int fixedLocationCount = 0;
    Zarn::ZString signerName;
    EventMonitor eventMonitor;

    // Guards pendingFiles between drops and the jobs taking the queue.
    mutable std::mutex pendingLock;

    // The selection the jobs read; replaced by the message thread whenever it changes.
    std::mutex selectionLock;
    std::shared_ptr<const Selection> selection;

    // Running jobs; shutdown waits until none is left.
    mutable std::mutex jobsLock;
    std::condition_variable jobsEnded;
    int runningJobs = 0;
    bool stopping = false;
    int activityLingerMs = EventMonitor::kActivityLingerMs;

    // Workers waiting for the message thread to append a log line; stopJobs aborts those waits,
    // because the message thread no longer serves them while it waits for the jobs.
    std::mutex logWaitersLock;
    std::vector<const juce::MessageManager::Lock*> logWaiters;
    bool logClosed = false;

    void addKeyLocation(const Zarn::ZString& location);
    void buildKeyLocations();
    void addChild(juce::Component* child, bool listenToMouse);
    void moveWindow(const juce::MouseEvent& event);
    void queuePath(const Zarn::ZString& path);
    void appendToLog(const juce::String& text);
    // Runs action on this thread while the message thread is paused (at once on the message
    // thread); false, without running it, once shutdown has begun.
    bool runWithMessageLock(const std::function<void()>& action);
    void publishSelection();
    std::shared_ptr<const Selection> currentSelection();
    bool isStopping() const;
    void startJob();
    void jobEnded();

    // Key file and report lines go to the log.
    class LogAdapter final : public KeyLogSink, public ReportLog
    {
    public:
        explicit LogAdapter(SAEContentPanel& target) : panel(target) {}
        void log(const Zarn::ZString& line) override { panel.log(line); }
        void logError(const Zarn::ZString& line) override { panel.logError(line); }
        void logLine(const Zarn::ZString& line) override { panel.log(line); }

    private:
        SAEContentPanel& panel;
    };
    LogAdapter logAdapter { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SAEContentPanel)
};

// Where a stored window coordinate puts the window on the main display's user area (start,
// size): centred when stored is kNoStoredPosition; moved inside when less than about two thirds
// of the window would be reachable; otherwise as stored.
constexpr int kNoStoredPosition = -1000;
int restoredWindowCoordinate(int stored, int windowSize, int areaStart, int areaSize);
