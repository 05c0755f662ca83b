/*
 * Pins down how the settings store reads, holds and writes its values, by loading INI text,
 * working on sections and comparing the saved text exactly. The fixture takes the process-wide
 * instance before each test and deletes it afterwards, so nothing carries over to the next one. An
 * error callback collects messages along the way, which lets the list tests tell a silent failure
 * from a reported one. Saving goes into an INI document that may already have content, and several
 * tests load that document again to prove the round trip.
 */
#include "settings/ApplicationSettings.h"

#include "base/Errors.h"
#include "tests/settings/SettingsStoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zarn
{
namespace
{

using Value = ApplicationSettings::Value;

std::vector<std::string> toVector(const ZStringList& list)
{
    std::vector<std::string> result;
    for (const ZString& element : list)
        result.emplace_back(element.text());
    return result;
}

class MessageCollector : public ErrorMessageCallback
{
public:
    void onErrorMessage(int, const ZString& message) override { messages.emplace_back(message.text()); }
    std::vector<std::string> messages;
};

// A fresh store per test, with an error callback registered for the settings messages.
class ApplicationSettingsStore : public testing::Test
{
protected:
    void SetUp() override
    {
        store = ApplicationSettings::getInstance();
        addErrorCallback(&errors);
    }
    // The callback is a member of the fixture, so it must be unregistered before the fixture goes
    // away. Deleting the store is what makes the next getInstance() build an empty one.
    void TearDown() override
    {
        removeErrorCallback(&errors);
        delete store;
    }

    ApplicationSettings* store = nullptr;
    MessageCollector errors;
};

TEST_F(ApplicationSettingsStore, RawValuesSurviveLoadAndSave)
{
    IniFile settingsFile("settings.zovs");
    // The text mixes the awkward forms: two section names differing only in case, a repeated key,
    // blanks around a key and its value, a line without "=", and an empty value.
    ASSERT_TRUE(test::loadIniText(settingsFile,
                                  "[current]\nother=y\n"
                                  "[Current]\ndoEncrypt=1\nA=1\nKeyFile0=/keys/a.zovk\n"
                                  "  Spaced = x  \nA=2\nbare\n"
                                  "[Zeta]\nz=\n"));
    store->loadFrom(settingsFile);

    ApplicationSettings::Section* current = store->getSection("Current");
    const Value doEncrypt = current->get("doEncrypt");
    EXPECT_EQ(doEncrypt.kind, Value::Raw);
    EXPECT_STREQ(doEncrypt.text.text(), "1");
    // A repeated key keeps its first position and takes the last line's value.
    ASSERT_EQ(current->count(), 5);
    EXPECT_STREQ(current->keyAt(1).text(), "A");
    EXPECT_STREQ(current->get("A").text.text(), "2");
    // Blanks are trimmed from the key but kept in the value, on both sides.
    EXPECT_STREQ(current->get("Spaced").text.text(), " x  ");
    // A line without "=" still counts as a stored value, and it is saved as "bare=".
    EXPECT_EQ(current->get("bare").kind, Value::Raw);
    // Sections in the document's order, names exact.
    EXPECT_STREQ(store->getSectionName(current).text(), "Current");
    EXPECT_STREQ(store->getSectionName(store->getSection("Zeta")).text(), "Zeta");
    EXPECT_STREQ(store->getSectionName(store->getSection("current")).text(), "current");
    EXPECT_NE(store->getSection("current"), current);

    IniFile written("settings.zovs");
    store->saveTo(written);
    // [current] was read first but is expected last, while the keys inside [Current] keep the
    // order in which they were first read. The repeated "A" is written once, with its later value.
    EXPECT_EQ(test::iniText(written),
              "[Current]\ndoEncrypt=1\nA=2\nKeyFile0=/keys/a.zovk\nSpaced= x  \nbare=\n\n"
              "[Zeta]\nz=\n\n"
              "[current]\nother=y\n\n");
}

// A quoted key is the key it decodes to; a key or value that could not be written back as itself
// is not written, so saving twice gives the same file.
TEST_F(ApplicationSettingsStore, KeysAreTakenAsTheyReadAndSavedSoTheyReadTheSame)
{
    IniFile settingsFile("settings.zovs");
    // Of the seven entries three are saved. Unquoted, "a=b" would split at its first "=" and read
    // as key "a", the empty key would have no name, "[S]x" would begin like a section header, and
    // the value of "broken" holds a carriage return that would break its line. The entry for "a"
    // has no "=" straight after its closing quote and reads as an empty value.
    ASSERT_TRUE(test::loadIniText(settingsFile, "[Current]\n\"Quoted\"=1\n\"a\":[0,x=\n\"a=b\"=2\n\"\"=3\n\"[S]x\"=5\nbroken=\"one\\rtwo\"\nplain=4\n"));
    store->loadFrom(settingsFile);
    ApplicationSettings::Section* current = store->getSection("Current");
    EXPECT_STREQ(current->get("Quoted").text.text(), "1");
    EXPECT_STREQ(current->get("a").text.text(), "");
    EXPECT_STREQ(current->get("broken").text.text(), "one\rtwo"); // read as decoded, never written raw

    IniFile saved("settings.zovs");
    store->saveTo(saved);
    const std::string once = test::iniText(saved);
    EXPECT_EQ(once, "[Current]\nQuoted=1\na=\nplain=4\n\n");
    // Loading the saved text and saving it into a fresh document must change nothing more:
    // whatever can't be written has already been dropped the first time.
    store->loadFrom(saved);
    IniFile again("settings.zovs");
    store->saveTo(again);
    EXPECT_EQ(test::iniText(again), once);
}

TEST_F(ApplicationSettingsStore, LoadReplacesTheWholeContent)
{
    // This section exists only in the store, so its absence from the saved text shows that a load
    // drops whole sections, not just values the file also names.
    store->getSection("Old")->setString("gone", "1");
    IniFile settingsFile("settings.zovs");
    ASSERT_TRUE(test::loadIniText(settingsFile, "[New]\nkept=2\n"));
    store->loadFrom(settingsFile);

    IniFile written("settings.zovs");
    store->saveTo(written);
    EXPECT_EQ(test::iniText(written), "[New]\nkept=2\n\n");
}

TEST_F(ApplicationSettingsStore, SaveWritesEachKindAndRemovesNone)
{
    // The target document has content of its own, to show that saving merges: "keep" is unknown to
    // the store and stays, "flag" is overwritten, and "gone" is taken out.
    IniFile written("settings.zovs");
    ASSERT_TRUE(test::loadIniText(written, "[S]\ngone=old\nkeep=k\nflag=old\n"));

    ApplicationSettings::Section* section = store->getSection("S");
    section->put("flag", Value::ofBool(true));
    section->put("off", Value::ofBool(false));
    section->put("n", Value::ofInt(-12));
    section->setString("s", "a \"b\"");
    section->setString("n2", "x");
    section->put("n2", Value::ofInt(7)); // replaced in place
    // False because the store held no value for "gone", but the call still records the name as
    // None. That record is what makes the save delete the old line; without it "gone=old" would
    // stay, just as "keep" does.
    EXPECT_FALSE(section->remove("gone"));
    EXPECT_EQ(section->get("gone").kind, Value::None);
    // The six are flag, off, n, s, n2 and gone.
    EXPECT_EQ(section->count(), 6); // a removed name stays

    store->saveTo(written);
    // Booleans are written as 1 and 0, and quotes inside a value go out as they are, without
    // escaping.
    EXPECT_EQ(test::iniText(written), "[S]\nkeep=k\nflag=1\noff=0\nn=-12\ns=a \"b\"\nn2=7\n\n");
}

TEST_F(ApplicationSettingsStore, NamesDifferingInCaseAreDifferentEntries)
{
    ApplicationSettings::Section* section = store->getSection("Keys");
    section->setString("Key", "upper");
    section->setString("key", "lower");
    EXPECT_EQ(section->count(), 2);
    EXPECT_STREQ(section->get("Key").text.text(), "upper");
    EXPECT_STREQ(section->get("key").text.text(), "lower");
    // A lookup in a third spelling finds nothing; it does not fall back to either of the other
    // two.
    EXPECT_EQ(section->get("KEY").kind, Value::None);
    EXPECT_NE(store->getSection("keys"), section);
    EXPECT_EQ(store->getSection("Keys"), section);
}

TEST_F(ApplicationSettingsStore, StringListIsStoredAsCompactJson)
{
    ApplicationSettings::Section* section = store->getSection("Lists");
    ZStringList list;
    list.add("a");
    list.add("b");
    section->setStringList("plain", list);
    EXPECT_EQ(section->get("plain").kind, Value::String);
    EXPECT_STREQ(section->get("plain").text.text(), "[\"a\",\"b\"]");

    ZStringList odd;
    // Each text tests one difficulty: quotes, a backslash and a tab need escaping, the next is a
    // two-byte UTF-8 character, the empty text must not vanish, and "[1,2]" must stay one text and
    // not turn into a nested list.
    for (const char* text : { "say \"hi\"", "back\\slash", "tab\there", "\xC3\xA9", "", "[1,2]" })
        odd.add(text);
    section->setStringList("odd", odd);

    ZStringList out;
    EXPECT_TRUE(section->getStringList("plain", out));
    EXPECT_EQ(toVector(out), (std::vector<std::string> { "a", "b" }));
    // The same output list is used again, so this also shows that a read replaces its content
    // instead of appending to it.
    EXPECT_TRUE(section->getStringList("odd", out));
    EXPECT_EQ(toVector(out), toVector(odd));

    // An empty list removes the value; reading it back is a silent false.
    section->setStringList("plain", ZStringList());
    EXPECT_EQ(section->get("plain").kind, Value::None);
    EXPECT_FALSE(section->getStringList("plain", out));
    // The list still held the six odd texts, so a failed read empties it too.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(ApplicationSettingsStore, ListsSurviveTheSettingsFile)
{
    ZStringList list;
    list.add("C:/My Keys/a.zovk");
    list.add("x=y");
    store->getSection("Lists")->setStringList("files", list);
    IniFile written("settings.zovs");
    store->saveTo(written);
    // The "=" inside the second element does no harm, because a line is divided at its first one.
    EXPECT_EQ(test::iniText(written), "[Lists]\nfiles=[\"C:/My Keys/a.zovk\",\"x=y\"]\n\n");

    // After loading, the list is raw text from the file and no longer the String value that
    // setStringList stored, so the read has to parse it from that form.
    store->loadFrom(written);
    ZStringList out;
    EXPECT_TRUE(store->getSection("Lists")->getStringList("files", out));
    EXPECT_EQ(toVector(out), toVector(list));
}

TEST_F(ApplicationSettingsStore, ReadingStoredListTexts)
{
    struct Case
    {
        Value stored;
        bool result;
        std::vector<std::string> list;
        const char* message; // the error text after the settings prefix; null: no message
    };
    // The parser is lenient: single quotes, a trailing comma and text after the closing bracket
    // are accepted. Elements that aren't texts are turned into texts, so true becomes "1", null
    // becomes "null", and nested arrays and objects become "[Array]" and "{Object}". A missing or
    // empty value, a Bool and an Int fail silently, whereas text that does not parse to an array
    // fails with a message. Blanks alone are not treated as empty: they do give the message.
    const Case cases[] = {
        { Value::ofRaw("[]"), true, {}, nullptr },
        { Value::ofRaw("[1,true,null]"), true, { "1", "1", "null" }, nullptr },
        { Value::ofRaw(" ['x', [2], {\"k\":1}, -3, ] trailing"), true, { "x", "[Array]", "{Object}", "-3" }, nullptr },
        { Value::ofString("[\"a\"]"), true, { "a" }, nullptr },
        { Value(), false, {}, nullptr },
        { Value::ofRaw(""), false, {}, nullptr },
        { Value::ofBool(true), false, {}, nullptr },
        { Value::ofInt(5), false, {}, nullptr },
        { Value::ofRaw("{}"), false, {}, "not an array" },
        { Value::ofRaw("   "), false, {}, "not an array" },
        { Value::ofRaw("[1,"), false, {}, "Unexpected end-of-input in array declaration" },
        { Value::ofRaw("5"), false, {}, "Expected '{' or '[': \"5\"" },
    };
    ApplicationSettings::Section* section = store->getSection("Lists");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("stored text '") + c.stored.text.text() + "' kind " + std::to_string(c.stored.kind));
        // All cases go through one name, so each put replaces the value of the case before.
        section->put("v", c.stored);
        errors.messages.clear();
        ZStringList out;
        // Puts something in the list beforehand, so a read that fails without clearing it would be
        // noticed.
        out.add("left over");
        EXPECT_EQ(section->getStringList("v", out), c.result);
        EXPECT_EQ(toVector(out), c.list);
        if (c.message == nullptr)
            EXPECT_TRUE(errors.messages.empty());
        else
            EXPECT_EQ(errors.messages,
                      (std::vector<std::string> { std::string("Settings error [section 'Lists', value 'v']: ") + c.message }));
    }
}

TEST_F(ApplicationSettingsStore, InstanceLivesUntilShutdownAndComplainsWhenRemade)
{
    EXPECT_EQ(ApplicationSettings::getInstance(), store);
    store->getSection("Current")->setString("doEncrypt", "1");

    // From here until the next getInstance() the store pointer dangles. It has to be assigned
    // again, or TearDown would delete the same object twice.
    AutoDelete::deleteAll(); // the store is among the process-wide objects
    // The complaint goes to stderr and not to the error callback, so that stream is captured, just
    // around the call that should cause it.
    testing::internal::CaptureStderr();
    store = ApplicationSettings::getInstance();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("ERROR: Cannot re-instantiate ApplicationSettings!\n"), std::string::npos) << log;
    // The value set before the shutdown is gone, so this is a new, empty store and not the old one
    // handed out again.
    EXPECT_EQ(store->getSection("Current")->get("doEncrypt").kind, Value::None);
    // The remade store takes over as the shared instance; later calls return it and don't build
    // another.
    EXPECT_EQ(ApplicationSettings::getInstance(), store);
}

} // namespace
} // namespace Zarn
