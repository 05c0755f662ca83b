/*
 * Implements a section's setters and its list reader on top of the map's put and get.
 * setStringList builds a JSON array and passes it to setVar, which serializes it and ends in
 * setString, so changes to lists are detected by comparing their text; an empty list goes to
 * remove instead.
 */
#include "settings/ApplicationSettings.h"

#include "base/Errors.h"
#include "base/ZStreams.h"
#include "settings/JsonReader.h"
#include "settings/JsonWriter.h"

namespace Zarn
{
namespace
{

// Room reserved for the JSON text of one value; settings lists are short.
constexpr int kJsonFirstReserve = 1024;

} // namespace

void ApplicationSettings::Section::setString(const ZString& name, const ZString& text)
{
    const Value previous = put(name, Value::ofString(text));
    // The value has been stored even when the text is equal. A Raw value thus becomes String, and
    // saveChangesTo will write it although no listener is told.
    const bool sameText = (previous.kind == Value::String || previous.kind == Value::Raw)
                          && previous.text == text;
    if (!sameText)
        owner.notifyChange();
}

bool ApplicationSettings::Section::remove(const ZString& name)
{
    // A None entry is kept instead of erasing the name, because writeValues needs the name to
    // remove the line from the document.
    const Value previous = put(name, Value());
    if (previous.kind == Value::None)
        return false;
    owner.notifyChange();
    return true;
}

void ApplicationSettings::Section::setStringList(const ZString& name, const ZStringList& list)
{
    if (list.isEmpty())
    {
        remove(name);
        return;
    }
    ZVar array(ZVar::Array);
    for (const ZString& element : list)
        array.addItem(ZVar::fromString(element));
    setVar(name, array);
}

void ApplicationSettings::Section::setVar(const ZString& name, const ZVar& value)
{
    ZMemOutputStream stream(kMemOutputGrowthStep);
    stream.setNewline("\r\n");
    stream.reserve(kJsonFirstReserve);
    writeJson(stream, value, 0, kJsonShortest);
    setString(name, stream.toString());
}

bool ApplicationSettings::Section::getStringList(const ZString& name, ZStringList& out) const
{
    const Value value = get(name);
    // Bool and Int values have empty text, so they also end here without a message.
    if (value.kind == Value::None || value.text.isEmpty())
    {
        out.clear();
        return false;
    }

    ZVar parsed;
    const JsonResult result = parseJson(value.text, parsed);
    if (!result.failed && parsed.isArray())
    {
        out.clearAndSetCapacity(parsed.count());
        for (int i = 0; i < parsed.count(); ++i)
            out.add(parsed[i].toString());
        return true;
    }

    // Text such as {} parses without failure but is no array, so it needs a reason of its own.
    const ZString error = result.failed ? result.message : ZString("not an array");
    out.clear();
    reportErrorToAll("Settings error [section '%s', value '%s']: %s",
                     owner.getSectionName(this).text(), name.text(), error.text());
    return false;
}

} // namespace Zarn
