#pragma once

#include "base/Errors.h"
#include "base/ZList.h"
#include "base/ZString.h"
#include "base/ZStringList.h"
#include "base/ZThread.h"
#include "encrypted/FileReport.h"
#include "keys/KeyFile.h"
#include "keys/KeyFileHygiene.h"
#include "keys/TKey.h"
#include "app/LogLineQueue.h"
#include "app/PinQuestion.h"
#include "project/FileTypes.h"
#include "settings/ToolSettings.h"
#include "ui/EventMonitor.h"
#include "ui/LogView.h"
#include "ui/NumberText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class IniFile;
class PinPrompter;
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
    // Escape cancels the running jobs (see cancelJobs), Ctrl+S saves the log (see saveLog);
    // other keys go on to the window.
    bool keyPressed(const juce::KeyPress& key) override;

    // ---- Drops ----
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    // Queues projects and folders (and containers in inspect mode), registers key files,
    // refuses everything else with a log line.
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    // Reloads the keys when they changed, then starts a job when files are queued.
    void handleAsyncUpdate() override;

    // ---- The log (any thread) ----
    // Lines from workers wait in a queue that the message thread appends at most once per
    // frame; a line logged on the message thread appears at once, after everything queued.
    void log(const juce::String& line);
    void log(const Zarn::ZString& line);
    void log(const char* line);
    void logError(const juce::String& line);
    void logError(const Zarn::ZString& line);
    void logError(const char* line);
    // Code 0 is an error line; anything else a plain line.
    void onErrorMessage(int code, const Zarn::ZString& message) override;
    // Message thread: appends the queued lines now and updates progress and the logo.
    void flushLog();

    // ---- Saving the log (message thread) ----
    // How the log's file is asked for: proposed is the file suggested; chosen is called once,
    // with the file picked or, when the user cancelled, with juce::File().
    using LogFileChooser =
        std::function<void(const juce::File& proposed, std::function<void(const juce::File&)> chosen)>;
    // Replaces the file dialog (tests).
    void setLogFileChooser(LogFileChooser chooser) { logFileChooser = std::move(chooser); }
    // Asks for a file and saves the log there (Ctrl+S and the log's menu); does nothing while the
    // log is empty or the dialog is already open.
    void saveLog();
    // Writes the whole log, queued lines included, as UTF-8 text to path and logs how that went;
    // a success remembers path's folder for the next save. False when the log was not saved.
    bool saveLogTo(const Zarn::ZString& path);
    // The file saveLog suggests: a name with the date and time, in the folder the log was last
    // saved to while that exists, else in the documents folder.
    juce::File proposedLogFile() const;
    // Where the log was last saved (kept in the settings); empty before the first save.
    const Zarn::ZString& getLogFolder() const { return logFolder; }

    // ---- The signing job (worker threads) ----
    // One job: takes the whole queue and processes its files with a small pool of workers while
    // a lister reads the dropped folders, so work starts before a big folder is fully listed;
    // each file's log lines appear together, in the order of the files.
    void run(Zarn::ZThread& thread) override;
    // What happens to one path (a file; a folder is listed and each file processed).
    void processPath(const Zarn::ZString& path, bool isFirst);
    // Files directly inside folder whose extension is ext1 or (when not empty) ext2, ignoring
    // case, each once, in listing order; replaces result's contents.
    static void listFolderFiles(const Zarn::ZString& folder, const Zarn::ZString& ext1,
                                const Zarn::ZString& ext2, Zarn::ZStringList& result);
    // Signs path with key; a key held in a token is opened first, once per job (see
    // BatchTokenKeys), asking for the token's PIN through the PIN dialog.
    void signDroppedFile(const Zarn::ZString& path, const TKey* key, bool encrypt, bool isFirst);
    // Replaces the PIN dialog (tests).
    void setPinAsker(PinAsker asker) { pinAsker = std::move(asker); }
    // Asks running jobs to end after their current file, answers their questions for PINs with
    // cancelled, drops their further log lines and waits until they have ended. Message thread;
    // called by shutdown before saving.
    void stopJobs();
    // The user's cancel: running jobs end after their current file, queued paths are dropped,
    // and once the jobs have ended one line tells how many files were done and how many were
    // left untouched. Any thread; false when nothing was running or queued.
    bool cancelJobs();
    int getRunningJobCount() const;
    // Runs one job on the calling thread, as a worker would (tests); false once stopping.
    bool runJobHere();
    // Workers per job (at least 1); the number of cores unless set.
    void setWorkersPerJob(int count);
    int getWorkersPerJob() const { return workersPerJob.load(); }
    // While jobs run: "<done> of <total>" files, with thousands separators; empty when idle.
    juce::String getProgressText() const;
    // Tests: the next count job threads fail to start, as when the system has no threads left.
    void failThreadStartsForTesting(int count) { threadStartFailures = count; }
    // Tests: called on the worker before each file is processed.
    void setBeforeFileHookForTesting(std::function<void(const Zarn::ZString&)> hook) { beforeFileHook = std::move(hook); }
    // Tests: called on the lister for each file a dropped folder lists, before the job takes it.
    void setListingHookForTesting(std::function<void(const Zarn::ZString&)> hook) { listingHook = std::move(hook); }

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
    // Sets in document the values the window keeps in the settings file, as they stand now; its
    // geometry only withGeometry.
    void writeWindowSettings(IniFile& document, bool withGeometry);

    // ---- Read access for the window and tests ----
    juce::ComboBox* getKeyCombo() const { return keyCombo; }
    ToggleButtonOnOffSlider* getEncryptToggle() const { return encryptToggle; }
    juce::TextButton* getClearButton() const { return clearButton; }
    LogView* getLogEditor() const { return logEditor; }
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
    LogView* logEditor = nullptr;
    Zarn::ZList<TKey*> keys;
    Zarn::ZStringList keyLocations;
    Zarn::ZStringList pendingFiles;
    std::unordered_set<std::string> pendingKeys; // pathKey of each queued path
    Zarn::ZString wantedKeyRef;
    int pendingSelectionId = 0;
    juce::Point<int> dragOrigin { kNoDragOrigin, kNoDragOrigin };
    bool keysChanged = false;
    bool keysLoadedOnce = false;
    int scannedLocationCount = 0;
    int fixedLocationCount = 0;
    Zarn::ZString signerName;
    EventMonitor eventMonitor;
    Zarn::ZString logFolder;
    // The settings as loaded with the window's own values as it took them (or as last saved): a
    // save writes only what differs from it. Null before the first load.
    std::shared_ptr<IniFile> settingsBaseline;
    LogFileChooser logFileChooser;
    std::unique_ptr<juce::FileChooser> logDialog; // lives while open; the next save replaces it
    bool choosingLogFile = false;

    // Guards pendingFiles and pendingKeys between drops and the jobs taking the queue.
    mutable std::mutex pendingLock;

    // The selection the jobs read; replaced by the message thread whenever it changes.
    std::mutex selectionLock;
    std::shared_ptr<const Selection> selection;

    // Paths a running job has taken and not finished yet (under pendingLock): dropping one of
    // them again, or listing it in another job, does not process it twice. Counted per key.
    std::unordered_map<std::string, int> activePaths;

    // Running jobs; shutdown waits until none is left.
    struct Job;
    mutable std::mutex jobsLock;
    std::condition_variable jobsEnded;
    int runningJobs = 0;
    bool stopping = false;
    std::vector<Job*> liveJobs; // jobs that took (or are taking) the queue
    // Jobs that began before the last cancel stop; the summary comes when the last of them ends.
    int cancelGeneration = 0;
    int cancelledJobsRunning = 0;
    long long cancelledDone = 0;
    long long cancelledLeft = 0;
    bool cancelledWhileListing = false; // a cancelled job's lister had not read every dropped folder
    int activityLingerMs = EventMonitor::kActivityLingerMs;
    std::atomic<int> workersPerJob { 1 };
    std::atomic<long long> filesTotal { 0 };
    std::atomic<long long> filesDone { 0 };
    int threadStartFailures = 0;
    std::function<void(const Zarn::ZString&)> beforeFileHook;
    std::function<void(const Zarn::ZString&)> listingHook;
    // Where the jobs' questions for tokens' PINs go: the dialog, or the tests' asker.
    std::shared_ptr<PinPrompter> pinPrompter;
    PinAsker pinAsker;

    // Worker lines on their way to the log; the pump appends them on the message thread.
    LogLineQueue logQueue;
    class LogPump final : public juce::AsyncUpdater, public juce::Timer
    {
    public:
        explicit LogPump(SAEContentPanel& owner) : panel(owner) {}
        ~LogPump() override { cancelPendingUpdate(); stopTimer(); }
        // Any thread: the log is to be flushed soon. Posts to the message thread only when no
        // flush is due yet: a batch of small files would otherwise wake it for every file.
        void request()
        {
            if (!due.exchange(true))
                triggerAsyncUpdate();
        }
        void handleAsyncUpdate() override;
        void timerCallback() override;
        juce::uint32 lastFlush = 0;
        std::atomic<bool> due { false }; // requested, not yet flushed; the flush clears it

    private:
        SAEContentPanel& panel;
    };
    LogPump logPump { *this };
    // The logo follows whether any job runs; after the last one it lingers, then rests.
    bool activityShown = false;
    class LingerTimer final : public juce::Timer
    {
    public:
        explicit LingerTimer(SAEContentPanel& owner) : panel(owner) {}
        void timerCallback() override;

    private:
        SAEContentPanel& panel;
    };
    LingerTimer lingerTimer { *this };
    juce::String shownProgress;

    void addKeyLocation(const Zarn::ZString& location);
    void buildKeyLocations();
    void addChild(juce::Component* child, bool listenToMouse);
    void moveWindow(const juce::MouseEvent& event);
    void queuePath(const Zarn::ZString& path);
    void appendToLog(const juce::String& line);
    void chooseWithDialog(const juce::File& proposed, std::function<void(const juce::File&)> chosen);
    void updateActivity();
    void showProgress();
    void publishSelection();
    std::shared_ptr<const Selection> currentSelection();
    bool isStopping() const;
    void startJob();
    void jobEnded(const Job* job);
    bool takeQueue(Job& job);
    // Starts a further thread doing work on the job; false when no thread could be started.
    bool startHelper(Job& job, void (SAEContentPanel::*work)(Job&), const char* name);
    // The lister: hands the dropped files and the files of dropped folders to the job in order,
    // until done or the job is cancelled or stopped.
    void listFiles(Job& job);
    bool listingStopped(const Job& job) const;
    // Takes one listed path into the job unless the job or another job already holds it.
    void offerFile(Job& job, const Zarn::ZString& path);
    void addWorkerIfUseful(Job& job, size_t filesListed);
    void workOn(Job& job);
    void finishFile(Job& job, int index, const Zarn::ZString& path, std::vector<juce::String>&& lines);
    // How the job asks for a token's PIN: not at all once it is cancelled or stopped.
    PinAsker jobPinAsker(const Job& job);
    // After the job: frees the files it never began and the drops it never reached.
    void releaseUnfinished(Job& job);
    void releasePath(const Zarn::ZString& path);
    void releaseKeyLocked(const std::string& key);
    // Under jobsLock: the cancel line with the counts so far, which start again at zero.
    void queueCancelSummary();
    // The lines of a file in order, as one group; appended at once on the message thread.
    void queueLines(std::vector<juce::String>&& lines);
    // Appends what is queued now on the message thread, else at the pump's next frame.
    void showQueuedLines();
    // Where this thread's log lines go while it works on a file (null: the queue).
    static void setFileLines(std::vector<juce::String>* lines);
    class PoolThread;

    // Key file and report lines go to the log.
    class LogAdapter final : public KeyLogSink, public ReportLog
    {
    public:
        explicit LogAdapter(SAEContentPanel& target) : panel(target) {}
        void log(const Zarn::ZString& line) override { panel.log(line); }
        void logError(const Zarn::ZString& line) override { panel.logError(line); }
        void logLine(const Zarn::ZString& line) override { panel.log(line); }
        void exposedKeyFile(const Zarn::ZString& path) override
        {
            if (panel.keyFileWarnings.isFirst(path))
                panel.log(exposedKeyFileWarning(path));
        }

    private:
        SAEContentPanel& panel;
    };
    // Key files warned about as open to others: each once while the window is open.
    KeyFileWarnings keyFileWarnings;
    LogAdapter logAdapter { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SAEContentPanel)
};

// Where a stored window coordinate puts the window on the main display's user area (start,
// size): centred when stored is kNoStoredPosition; moved inside when less than about two thirds
// of the window would be reachable; otherwise as stored.
constexpr int kNoStoredPosition = -1000;
int restoredWindowCoordinate(int stored, int windowSize, int areaStart, int areaSize);
