#include "settings/ApplicationSettings.h"

#include "base/Errors.h"
#include "base/ZStreams.h"
#include "project/IniFile.h"
#include "project/IniSection.h"

namespace Zarn
{
namespace
{

ApplicationSettings* instance = nullptr;
// Set once the instance was destroyed: a new one then means settings were used after shutdown.
bool instanceDestroyed = false;

// Whether the line key=value, written as the settings file is written, reads back as this key
// with this value. The real reader decides: a line break, a leading quote or "[" would make it
// another line, key or section, and the file would change on each save.
bool readsBackAs(const ZString& key, const ZString& value)
{
    const ZString text = "[S]\n" + key + "=" + value + "\n";
    ZMemInputStream stream(text.text(), text.length());
    IniFile probe(ZString::empty);
    ZString again;
    ZString unused;
    return probe.loadFromStream(stream) && probe.getSectionNames().count() == 1 && probe.lineCount("S") == 1 &&
           parseIniEntry(probe.keyAt("S", 0) + "=", again, unused) && again.equals(key) &&
           probe.getValue("S", key, ZString()).equals(value);
}

// The key a line's key text stands for, as values are looked up (a quoted key decoded). False
// for one that would not read back as itself once saved: such a line was never readable through
// its key.
bool readableKey(const ZString& keyText, ZString& key)
{
    ZString value;
    return parseIniEntry(keyText + "=", key, value) && readsBackAs(key, ZString());
}

} // namespace

// ---- Value -----------------------------------------------------------------------------

ApplicationSettings::Value ApplicationSettings::Value::ofBool(bool value)
{
    Value result;
    result.kind = Bool;
    result.number = value ? 1 : 0;
    return result;
}

ApplicationSettings::Value ApplicationSettings::Value::ofInt(int32_t value)
{
    Value result;
    result.kind = Int;
    result.number = value;
    return result;
}

ApplicationSettings::Value ApplicationSettings::Value::ofString(const ZString& value)
{
    Value result;
    result.kind = String;
    result.text = value;
    return result;
}

ApplicationSettings::Value ApplicationSettings::Value::ofRaw(const ZString& value)
{
    Value result;
    result.kind = Raw;
    result.text = value;
    return result;
}

// ---- Store -----------------------------------------------------------------------------

ApplicationSettings* ApplicationSettings::getInstance()
{
    if (instance == nullptr)
    {
        if (instanceDestroyed)
            logMessage(kSeverityError, "Cannot re-instantiate ApplicationSettings!");
        instance = new ApplicationSettings();
    }
    return instance;
}

ApplicationSettings::ApplicationSettings()
    : notifyTimer(new ZTimer("ApplicationSettings_Notify"))
{
    notifyTimer->setListener(this);
    notifyTimer->firstDelay = kSettingsNotifyDelayMs;
    notifyTimer->repeat = false;
}

ApplicationSettings::~ApplicationSettings()
{
    // The timer goes first: its destructor waits for a running notification, so no listener
    // can reach the store while it is being torn down.
    delete notifyTimer;
    if (instance == this)
    {
        instance = nullptr;
        instanceDestroyed = true;
    }
    deleteSections();
}

ApplicationSettings::Section* ApplicationSettings::getSection(const ZString& name)
{
    Section* section = sections.get(name);
    if (section == nullptr)
    {
        section = new Section(*this);
        sections.put(name, section);
    }
    return section;
}

ZString ApplicationSettings::getSectionName(const Section* section) const
{
    for (const auto& element : sections.getElements())
        if (element.value == section)
            return element.key;
    return ZString();
}

void ApplicationSettings::loadFrom(const IniFile& document)
{
    ++updateDepth;
    deleteSections();
    notifyChange();

    const ZStringList names = document.getSectionNames();
    for (const ZString& name : names)
    {
        // Keys come from the lines (first occurrence decides the position), values from the
        // document's index (the last occurrence wins).
        const int lineCount = document.lineCount(name);
        ZStringList keys;
        ZStringList texts;
        keys.setCapacity(lineCount, false);
        texts.setCapacity(lineCount, false);
        for (int position = 0; position < lineCount; ++position)
        {
            ZString key;
            if (!readableKey(document.keyAt(name, position), key))
                continue;
            keys.add(key);
            texts.add(document.getValue(name, key, ZString()));
        }
        Section* section = getSection(name);
        for (int i = 0; i < keys.count(); ++i)
            section->put(keys[i], Value::ofRaw(texts[i]));
    }

    notifyChange();
    --updateDepth;
    if (updateDepth == 0 && changePending.load())
        notifyTimer->start();
}

void ApplicationSettings::saveTo(IniFile& document) const
{
    writeValues(document, false);
}

void ApplicationSettings::saveChangesTo(IniFile& document) const
{
    writeValues(document, true);
}

void ApplicationSettings::writeValues(IniFile& document, bool changesOnly) const
{
    for (const auto& sectionElement : sections.getElements())
    {
        const ZString& sectionName = sectionElement.key;
        for (const auto& valueElement : sectionElement.value->getElements())
        {
            const ZString& name = valueElement.key;
            const Value& value = valueElement.value;
            if (changesOnly && value.kind == Value::Raw)
                continue;
            switch (value.kind)
            {
            case Value::Bool:
                document.setBool(sectionName, name, value.number != 0);
                break;
            case Value::Int:
                document.setValue(sectionName, name, ZString(value.number));
                break;
            case Value::String:
            case Value::Raw:
                // A value the file cannot carry as it reads (a quoted one holding a line break)
                // leaves the document's line as it is.
                if (readsBackAs(name, value.text))
                    document.setValue(sectionName, name, value.text);
                break;
            case Value::None:
                document.removeKey(sectionName, name);
                break;
            default:
                break;
            }
        }
    }
}

void ApplicationSettings::addListener(Listener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(listenersLock);
    listeners.add(listener);
}

void ApplicationSettings::removeListener(Listener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(listenersLock);
    listeners.remove(listener);
}

void ApplicationSettings::onTimer(ZTimer& timer)
{
    if (&timer != notifyTimer)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(listenersLock);
        // Last to first; a listener removing itself (or others) shortens the list meanwhile.
        for (int i = listeners.count() - 1; i >= 0; --i)
            if (i < listeners.count())
                listeners[i]->settingsChanged();
    }
    changePending.store(false);
}

void ApplicationSettings::notifyChange()
{
    changePending.store(true);
    if (updateDepth > 0)
        return;
    notifyTimer->start();
}

void ApplicationSettings::deleteSections()
{
    for (auto& element : sections.getElements())
        delete element.value;
    sections.getElements().clear();
}

} // namespace Zarn
