/*
 * Runs loadKeyFile over small key files written to a temporary folder and compares what comes
 * back: the keys left in the list, the number returned and the lines sent to the log sink. The
 * first test is a table whose cases may load several files into one list, so later loads meet the
 * keys of earlier ones. ExposureLog extends RecordingLog with the files reported as open to
 * others, which the token-key test needs. The last test leaves files aside and checks how a TKey
 * shows, names and compares itself.
 */
#include "base/ZOwnedList.h"
#include "keys/KeyFile.h"
#include "keys/TKey.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

namespace Zarn::test
{
namespace
{

// Logs as the panel shows them: errors with their "ERROR: " mark.
class RecordingLog : public KeyLogSink
{
public:
    void log(const ZString& line) override { lines.emplace_back(line.text()); }
    void logError(const ZString& line) override { lines.push_back(std::string("ERROR: ") + line.text()); }
    std::vector<std::string> lines;
};

// Key texts only have to have the right length here; the letter tells them apart.
std::string keyText(char letter, size_t length = 844)
{
    return std::string(length, letter);
}

// One call of loadKeyFile. With verbose false the location counts as not new and the load logs
// nothing; with keysLoadedOnce false it is the first scan, which adds keys without a line for
// them.
struct Load
{
    const char* file;
    bool verbose;
    bool keysLoadedOnce;
};

// A loaded key reduced to what the cases compare. The file is kept without its folder, because the
// temporary path is not known when the table is written.
struct Record
{
    std::string name;
    std::string displayText;
    std::string file;
    // The first character stands for the whole text, which works because keyText repeats one
    // letter.
    char keyLetter;
    bool operator==(const Record& other) const
    {
        return name == other.name && displayText == other.displayText && file == other.file &&
               keyLetter == other.keyLetter;
    }
};

// Lets gtest print readable records when the vectors differ. It stands in the namespace of Record
// so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Record& record)
{
    return out << record.name << "/" << record.displayText << "/" << record.file << "/" << record.keyLetter;
}

// All files are written before the first load, and the loads then run in order on one shared list.
// A load may name a file that is not in the list of files, as "missing.zovk" does, to test a path
// with nothing behind it.
struct Case
{
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;
    std::vector<Load> loads;
    std::vector<Record> records;
    std::vector<std::string> log; // $DIR stands for the folder
};

// "$DIR/" in an expected line stands for the folder and the platform's separator.
std::string replaceDir(std::string text, const std::string& dir)
{
    // Only the first mark is replaced, five characters long with its slash: with the folder
    // /tmp/x, "$DIR/k.zovk" becomes "/tmp/x/k.zovk". A line without the mark comes back unchanged.
    const size_t at = text.find("$DIR/");
    return at == std::string::npos ? text : text.replace(at, 5, dir + kPathSeparator);
}

TEST(KeyFile, LoadsKeysAndReportsAsTheLocationWarrants)
{
    // These have the default length of 844, the one length the loader takes as a key; the cases
    // with 843 and 845 characters pin both sides of it.
    const std::string a = keyText('a'), b = keyText('b'), c = keyText('c');
    const Case cases[] = {
        {"one key without a display name is shown by its name",
         {{"k.zovk", "[Keys]\nName1=Alpha\nKey1=" + a + "\n"}},
         {{"k.zovk", true, true}},
         {{"Alpha", "Alpha", "k.zovk", 'a'}},
         {"Added key: Alpha"}},
        {"several keys in file order, display names used",
         {{"k.zovk", "[Keys]\nName1=Alpha\nDisplayName1=First key\nKey1=" + a + "\nName2=Beta\nKey2=" + b +
                         "\nDisplayName2=\n"}},
         {{"k.zovk", true, true}},
         {{"Alpha", "First key", "k.zovk", 'a'}, {"Beta", "Beta", "k.zovk", 'b'}},
         {"Added key: First key", "Added key: Beta"}},
        {"843 characters: no key",
         {{"k.zovk", "[Keys]\nName1=Alpha\nKey1=" + keyText('a', 843) + "\n"}},
         {{"k.zovk", true, true}},
         {},
         {"ERROR: key file does not have any signing keys: $DIR/k.zovk"}},
        {"845 characters: no key, and nothing said when the location is not new",
         {{"k.zovk", "[Keys]\nName1=Alpha\nKey1=" + keyText('a', 845) + "\n"}},
         {{"k.zovk", false, true}},
         {},
         {}},
        {"an empty name ends the list",
         {{"k.zovk", "[Keys]\nName1=\nKey1=" + a + "\n"}},
         {{"k.zovk", true, true}},
         {},
         {"ERROR: key file does not have any signing keys: $DIR/k.zovk"}},
        {"a gap hides the keys after it, silently",
         {{"k.zovk", "[Keys]\nName1=Alpha\nKey1=" + a + "\nName3=Gamma\nKey3=" + c + "\n"}},
         {{"k.zovk", true, true}},
         {{"Alpha", "Alpha", "k.zovk", 'a'}},
         {"Added key: Alpha"}},
        {"only the Keys section counts, by its exact name",
         {{"k.zovk", "[keys]\nName1=Alpha\nKey1=" + a + "\n[Other]\nName1=Beta\nKey1=" + b + "\n"}},
         {{"k.zovk", true, true}},
         {},
         {"ERROR: key file does not have any signing keys: $DIR/k.zovk"}},
        {"the same file twice adds its keys once and says so once",
         {{"k.zovk", "[Keys]\nName1=Alpha\nKey1=" + a + "\n"}},
         {{"k.zovk", true, true}, {"k.zovk", true, true}},
         {{"Alpha", "Alpha", "k.zovk", 'a'}},
         {"Added key: Alpha"}},
        {"the same key under another display name stays with the first file",
         {{"a.zovk", "[Keys]\nName1=Alpha\nKey1=" + a + "\n"},
          {"b.zovk", "[Keys]\nName1=Beta\nDisplayName1=Beta shown\nKey1=" + a + "\nName2=Gamma\nKey2=" + c + "\n"}},
         {{"a.zovk", true, true}, {"b.zovk", true, true}},
         {{"Alpha", "Alpha", "a.zovk", 'a'}, {"Gamma", "Gamma", "b.zovk", 'c'}},
         {"Added key: Alpha", "File b.zovk: Key 'Beta shown' already exists under name 'Alpha'", "Added key: Gamma"}},
        {"the same key under another name but the same display text: nothing said",
         {{"a.zovk", "[Keys]\nName1=Alpha\nKey1=" + a + "\n"},
          {"b.zovk", "[Keys]\nName1=Other\nDisplayName1=Alpha\nKey1=" + a + "\n"}},
         {{"a.zovk", true, true}, {"b.zovk", true, true}},
         {{"Alpha", "Alpha", "a.zovk", 'a'}},
         {"Added key: Alpha"}},
        {"key texts differing in letter case are different keys",
         {{"k.zovk", "[Keys]\nName1=Lower\nKey1=" + a + "\nName2=Upper\nKey2=" + keyText('A') + "\n"}},
         {{"k.zovk", true, true}},
         {{"Lower", "Lower", "k.zovk", 'a'}, {"Upper", "Upper", "k.zovk", 'A'}},
         {"Added key: Lower", "Added key: Upper"}},
        {"the first scan adds quietly but still names a file without keys",
         {{"a.zovk", "[Keys]\nName1=Alpha\nKey1=" + a + "\n"},
          {"b.zovk", "[Keys]\nName1=Alpha\nDisplayName1=Other\nKey1=" + a + "\n"},
          {"c.zovk", "[Keys]\n"}},
         {{"a.zovk", true, false}, {"b.zovk", true, false}, {"c.zovk", true, false}},
         {{"Alpha", "Alpha", "a.zovk", 'a'}},
         {"ERROR: key file does not have any signing keys: $DIR/c.zovk"}},
        {"a location that is not new adds quietly",
         {{"a.zovk", "[Keys]\nName1=Alpha\nKey1=" + a + "\n"}},
         {{"a.zovk", false, true}},
         {{"Alpha", "Alpha", "a.zovk", 'a'}},
         {}},
        {"unreadable files: an error only for a new location after the first scan",
         {{"x.zovk", "<?xml version=\"1.0\"?>\n"}},
         {{"missing.zovk", true, true}, {"x.zovk", true, true}, {"x.zovk", true, false}, {"x.zovk", false, true}},
         {},
         {"ERROR: error reading key file: '$DIR/missing.zovk'", "ERROR: error reading key file: '$DIR/x.zovk'"}},
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The cases reuse names such as k.zovk, so they must not share a folder.
        TempFolder folder;
        const std::string dir = folder.path().text();
        for (const auto& file : test.files)
            ASSERT_TRUE(writeFile(folder.file(file.first), file.second));

        // The list and the log outlive the single loads of a case. That is what lets the second
        // load of a file find its key already there and add nothing.
        ZOwnedList<TKey> keys;
        RecordingLog log;
        int added = 0;
        for (const Load& load : test.loads)
        {
            KeyLoadMode mode;
            mode.verbose = load.verbose;
            mode.keysLoadedOnce = load.keysLoadedOnce;
            // The return value counts the keys newly added, not those found in the file: loading
            // k.zovk twice gives 1 + 0 = 1.
            added += loadKeyFile(folder.file(load.file), mode, keys, &log);
        }

        std::vector<Record> records;
        for (const TKey* key : keys)
        {
            // The full path is checked here, since the record below keeps only the file name.
            EXPECT_EQ(key->keyFilePath.getParentFolder(), folder.path());
            records.push_back({key->name.text(), key->getDisplayName().text(), key->keyFilePath.getFileName().text(),
                               key->keyText.text()[0]});
        }
        // Vector comparison also fixes the order: keys stay in the order of the loads and, within
        // a file, of their numbers.
        EXPECT_EQ(records, test.records);
        // Duplicates and refused keys must not be counted, so the sum of the returns has to match
        // the keys in the list.
        EXPECT_EQ(added, static_cast<int>(test.records.size()));
        std::vector<std::string> expectedLog;
        for (const std::string& line : test.log)
            expectedLog.push_back(replaceDir(line, dir));
        EXPECT_EQ(log.lines, expectedLog);

        // Without a sink the same keys load.
        ZOwnedList<TKey> quiet;
        // The loads are repeated from the start on an empty list with a null sink, including those
        // that fail and would log an error.
        for (const Load& load : test.loads)
            loadKeyFile(folder.file(load.file), {load.verbose, load.keysLoadedOnce}, quiet, nullptr);
        EXPECT_EQ(quiet.count(), keys.count());
    }
}

// Counts the files told to be open to others.
class ExposureLog : public RecordingLog
{
public:
    // Exposed paths go into a list of their own, so these reports do not mix with the logged
    // lines.
    void exposedKeyFile(const ZString& path) override { exposed.emplace_back(path.text()); }
    std::vector<std::string> exposed;
};

// A key entry may hold a pkcs11 URI in place of key text. The test checks that such a key is told
// apart from one stored in the file, that exposure is reported only when a key stored in the file
// was read, and that an unusable URI is reported by its entry number.
TEST(KeyFile, TokenKeysAreReadByTheirUri)
{
    const std::string uri = "pkcs11:token=Studio;object=signer?module-path=/usr/lib/m.so";
    struct TokenCase
    {
        std::string keys;         // the [Keys] entries
        std::vector<bool> held;   // the keys read, in order: held in a token or not
        bool exposed;             // warned about as open to others (the file is mode 644)
        std::string error;        // the verbose error line, if any
    };
    // An unusable URI ends the reading but keeps what came before it. In the third case Key1 names
    // no module, so the good Key2 after it is not read and held is empty; in the fourth Key1 is
    // already in the list when Key2 fails on the blank in "a b", so one key remains and the file
    // still counts as exposed.
    const TokenCase cases[] = {
        { "Name1=Tok\nKey1=" + uri + "\nName2=File\nKey2=" + keyText('a') + "\n", { true, false }, true, "" },
        { "Name1=Tok\nKey1=" + uri + "\n", { true }, false, "" },
        { "Name1=Tok\nKey1=pkcs11:token=Studio;object=signer\nName2=File\nKey2=" + keyText('a') + "\n", {}, false,
          "ERROR: key file k.zovk: Key1 is no usable pkcs11 URI: the URI names no module (add ?module-path=FILE)" },
        { "Name1=File\nKey1=" + keyText('a') + "\nName2=Tok\nKey2=pkcs11:token=a b?module-path=/m\n", { false }, true,
          "ERROR: key file k.zovk: Key2 is no usable pkcs11 URI: bad character or percent escape in the value of "
          "'token' in pkcs11 URI" },
    };
    for (const TokenCase& test : cases)
    {
        TempFolder folder;
        const ZString path = folder.file("k.zovk");
        ASSERT_TRUE(writeFile(path, "[Keys]\n" + test.keys));
#ifndef _WIN32
        // The mode is set explicitly because the one a new file gets depends on the umask, and the
        // exposure check needs read access for others.
        ASSERT_EQ(::chmod(path.text(), 0644), 0);
#endif
        ExposureLog log;
        ZOwnedList<TKey> keys;
        // Both flags are true, the combination in which the loader reports errors and added keys.
        loadKeyFile(path, { true, true }, keys, &log);
        std::vector<bool> held;
        for (const TKey* key : keys)
            held.push_back(key->isHeldInToken());
        EXPECT_EQ(held, test.held) << test.keys;
        // The emptiness check comes first because keys[0] does not exist in the case that reads
        // nothing. For a token key the text is the URI exactly as written, module path included.
        if (!test.held.empty() && test.held[0])
        {
            EXPECT_STREQ(keys[0]->keyText.text(), uri.c_str());
        }
#ifndef _WIN32
        EXPECT_EQ(!log.exposed.empty(), test.exposed) << test.keys;
#endif
        // The error is searched for among the lines, since "Added key" lines may stand beside it.
        // Cases without an expected error pass through the first operand below.
        const bool logged = std::find(log.lines.begin(), log.lines.end(), test.error) != log.lines.end();
        EXPECT_TRUE(test.error.empty() || logged) << test.error;
    }
}

// The display name falls back to the name when empty, while the reference is built from file path
// and name, so "Alpha shown" does not appear in it. Sameness rests on the key text alone: shown
// and plain differ in name but match, and "Text" against "text" does not.
TEST(TKey, DisplayTextAndReference)
{
    const TKey shown("Alpha", "Alpha shown", "text", "/keys/k.zovk");
    EXPECT_STREQ(shown.getDisplayName().text(), "Alpha shown");
    EXPECT_STREQ(shown.getKeyRef().text(), "/keys/k.zovk:Alpha");
    const TKey plain("Beta", "", "text", "/keys/k.zovk");
    EXPECT_STREQ(plain.getDisplayName().text(), "Beta");
    EXPECT_TRUE(shown.isSameKey(plain));
    EXPECT_FALSE(shown.isSameKey(TKey("Alpha", "Alpha shown", "Text", "/keys/k.zovk")));
}

} // namespace
} // namespace Zarn::test
