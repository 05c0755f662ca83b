#pragma once

// The process-wide settings store: named sections of named values, mirrored from the settings
// file at start-up and written back into a fresh document at shutdown. Keys the program never
// touches survive that round trip as the raw text read. Changes are announced to listeners
// through a one-shot timer, so that a burst of changes yields one notification.

#include "base/AutoDelete.h"
#include "base/ZHashMap.h"
#include "base/ZList.h"
#include "base/ZString.h"
#include "base/ZStringList.h"
#include "base/ZTimer.h"
#include "settings/ZVar.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class IniFile;

namespace Zarn
{

// Delay between the last change of a burst and the notification of the listeners.
constexpr int kSettingsNotifyDelayMs = 20;

class ApplicationSettings : public AutoDelete, public ZTimer::Listener
{
public:
    struct Value
    {
        // Raw is text as read from the settings file, which does not record kinds.
        enum Kind : int
        {
            Bool = 0,
            Int = 1,
            String = 2,
            Raw = 3,
            None = 4
        };

        int kind = None;
        ZString text;       // String and Raw; empty otherwise
        int32_t number = 0; // Int; for Bool nonzero means true

        static Value ofBool(bool value);
        static Value ofInt(int32_t value);
        static Value ofString(const ZString& value);
        static Value ofRaw(const ZString& value);
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Called on the timer thread; work on user-interface objects must be passed on.
        virtual void settingsChanged() = 0;
    };

    // Value name -> value, in insertion order, names compared exactly. Obtained from
    // getSection; owned by the store.
    class Section : public ZHashMap<Value>
    {
    public:
        // Inherited get (a copy; kind None when absent) and put (in place or appended; returns
        // the previous value) notify nobody.

        // Stores a String value; notifies unless the previous value was String or Raw with the
        // same bytes.
        void setString(const ZString& name, const ZString& text);
        // Stores kind None (the name stays, and saveTo removes its line); true and a
        // notification when the previous kind was not None. Hides the map's remove.
        bool remove(const ZString& name);

        // Stores the list as compact JSON text; an empty list removes the value.
        void setStringList(const ZString& name, const ZStringList& list);
        // Stores the value's compact JSON text with setString.
        void setVar(const ZString& name, const ZVar& value);
        // Reads a list stored by setStringList into out (its elements' text forms). False with
        // an empty out when the value is None or empty (silently) or is not a JSON array (the
        // "Settings error" message goes to every registered error callback).
        bool getStringList(const ZString& name, ZStringList& out) const;

    private:
        friend class ApplicationSettings;
        explicit Section(ApplicationSettings& store) : owner(store) {}

        ApplicationSettings& owner; // the store that is told about changes
    };

    // The instance, made on first call. A call after the instance was destroyed logs
    // "Cannot re-instantiate ApplicationSettings!" and makes a new one all the same.
    static ApplicationSettings* getInstance();

    // Deleted with the other AutoDelete objects at shutdown.
    ~ApplicationSettings() override;

    // The named section (exact name); an empty one is appended when absent, notifying nobody.
    Section* getSection(const ZString& name);
    // The name the section is stored under; empty when it is not one of this store's.
    ZString getSectionName(const Section* section) const;

    // Replaces the whole content by the document's: every value becomes Raw. Ends with one
    // notification however many values were read.
    void loadFrom(const IniFile& document);
    // Writes every value into the document (None removes the key's line); does not save it.
    void saveTo(IniFile& document) const;
    // The same for the values set since the load alone (every kind but Raw): what this program
    // changed, to be merged into the file as another writer may have left it.
    void saveChangesTo(IniFile& document) const;

    // Listeners are called under the list's lock, so that once removeListener returns the
    // listener is never called again; settingsChanged must therefore not wait for a thread that
    // may be adding or removing listeners.
    void addListener(Listener* listener);
    // Removes the first entry equal to listener.
    void removeListener(Listener* listener);

    void onTimer(ZTimer& timer) override;

private:
    ApplicationSettings();

    void notifyChange();
    void deleteSections();
    void writeValues(IniFile& document, bool changesOnly) const;

    ZList<Listener*> listeners;                     // not owned
    std::recursive_mutex listenersLock;             // a listener may remove itself when called
    // "ApplicationSettings_Notify", one-shot. Owned; the pointer never changes, because the
    // timer thread reads it while the destructor waits for a running notification.
    ZTimer* const notifyTimer;
    int updateDepth = 0;                            // nesting of a running batch (load)
    std::atomic<bool> changePending { false };      // cleared on the timer thread
    ZHashMap<Section*> sections;                    // owned

    ApplicationSettings(const ApplicationSettings&) = delete;
    ApplicationSettings& operator=(const ApplicationSettings&) = delete;
};

} // namespace Zarn
