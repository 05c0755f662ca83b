/*
 * Checks that saveSettingsChanges brings a writer's own changes into the settings file without
 * undoing what others saved there since it was read. A Writer keeps the document as loaded and a
 * second copy with its edits; save() passes both, so that the difference between them can be told.
 * The tests let two writers save in turn, change the file behind a writer's back, and save from
 * eight threads at once. Results are read from disk again through keyFiles() and value(), never
 * from a writer's own copies.
 */
#include "settings/SettingsMerge.h"
#include "settings/SettingsSave.h"

#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "settings/ToolSettings.h"
#include "tests/TestSupport.h"
#include "tests/settings/SettingsStoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Zarn;
using namespace Zarn::test;

namespace
{

// One writer of the settings file, as a window is: what it read and what it wants there now.
struct Writer
{
    explicit Writer(const ZString& path) : loaded(path), wanted(path) {}

    // Must come before the edits, since it replaces wanted with a copy of what was read; equal
    // copies mean that nothing has changed yet. A file that doesn't exist is no obstacle here, as
    // one case starts without any.
    void load()
    {
        loaded = IniFile(loaded.getPath());
        loaded.load();
        wanted = loaded;
    }
    bool save() { return saveSettingsChanges(loaded.getPath(), loaded, wanted); }

    // Takes the whole list the writer wants, not an addition: a loaded path that is left out
    // counts as removed.
    void setKeyFiles(const std::vector<const char*>& paths)
    {
        ZStringList list;
        for (const char* path : paths)
            list.add(path);
        setRegisteredKeyFileList(wanted, list);
    }

    // The base for telling this writer's changes from everyone else's, so edits go to wanted and
    // leave this alone.
    IniFile loaded;
    IniFile wanted;
};

std::vector<std::string> keyFiles(const ZString& path)
{
    IniFile document(path);
    document.load();
    std::vector<std::string> result;
    // The list ends at the first missing number: with KeyFile0 and KeyFile2 present, only the
    // first is returned.
    for (const ZString& file : registeredKeyFileList(document))
        result.emplace_back(file.text());
    return result;
}

std::string value(const ZString& path, const char* section, const char* key)
{
    IniFile document(path);
    document.load();
    // The marker stands for a key that isn't there, so a removed key can't be mistaken for an
    // empty value.
    return document.getValue(section, key, "<absent>").text();
}

} // namespace

// Two writers load the same file, then A saves, then B: each keeps what the other changed.
TEST(SettingsSave, TwoWritersKeepEachOthersChanges)
{
    using Edit = std::function<void(Writer&)>;
    struct Case
    {
        const char* name;
        const char* initial;     // the file's text; null: no file
        Edit editA;
        Edit editB;
        // Compared in order and in every case, so an empty list here means that no key file may be
        // registered.
        std::vector<std::string> keyFiles;
        std::vector<std::pair<const char*, const char*>> values; // section Current: key, value
    };
    // Lists merge entry by entry. Where B removes one, both loaded p and q, A saved p, q, s and B
    // wants only p: q goes, and s, which B never saw, stays. Where both register n, B's order n, p
    // doesn't rearrange the p, n already in the file.
    const Case cases[] = {
        { "A registers a key file, B moves its window", "[Current]\nMainLeft=10\nSignerName=Ann\n",
          [](Writer& a) { a.setKeyFiles({ "/k/x.zovk" }); },
          [](Writer& b) { b.wanted.setValue("Current", "MainLeft", "50"); },
          { "/k/x.zovk" }, { { "MainLeft", "50" }, { "SignerName", "Ann" } } },
        { "no file yet: the first save creates it, the second merges", nullptr,
          [](Writer& a) { a.setKeyFiles({ "/k/x.zovk" }); a.wanted.setValue("Current", "MainTop", "7"); },
          [](Writer& b) { b.setKeyFiles({ "/k/y.zovk" }); b.wanted.setValue("Current", "SignerName", "Bo"); },
          { "/k/x.zovk", "/k/y.zovk" }, { { "MainTop", "7" }, { "SignerName", "Bo" } } },
        { "A removes a key file while B registers another", "[Current]\nKeyFile0=/k/p\nKeyFile1=/k/q\n",
          [](Writer& a) { a.setKeyFiles({ "/k/q" }); },
          [](Writer& b) { b.setKeyFiles({ "/k/p", "/k/q", "/k/r" }); },
          { "/k/q", "/k/r" }, {} },
        { "B removes one A still lists", "[Current]\nKeyFile0=/k/p\nKeyFile1=/k/q\n",
          [](Writer& a) { a.setKeyFiles({ "/k/p", "/k/q", "/k/s" }); },
          [](Writer& b) { b.setKeyFiles({ "/k/p" }); },
          { "/k/p", "/k/s" }, {} },
        { "both register the same file: listed once", "[Current]\nKeyFile0=/k/p\n",
          [](Writer& a) { a.setKeyFiles({ "/k/p", "/k/n" }); },
          [](Writer& b) { b.setKeyFiles({ "/k/n", "/k/p" }); },
          { "/k/p", "/k/n" }, {} },
        { "a value both changed: the later save wins for it alone", "[Current]\ndoEncrypt=1\nMainTop=1\nMainLeft=1\n",
          [](Writer& a) { a.wanted.setValue("Current", "doEncrypt", "0"); a.wanted.setValue("Current", "MainTop", "2"); },
          [](Writer& b) { b.wanted.setValue("Current", "doEncrypt", "T"); b.wanted.setValue("Current", "MainLeft", "3"); },
          {}, { { "doEncrypt", "T" }, { "MainTop", "2" }, { "MainLeft", "3" } } },
        { "a value one removed and the other left alone is gone", "[Current]\nSignerName=Ann\nLogFolder=/l\n",
          [](Writer& a) { a.wanted.removeKey("Current", "SignerName"); },
          [](Writer& b) { b.wanted.setValue("Current", "LogFolder", "/m"); },
          {}, { { "SignerName", "<absent>" }, { "LogFolder", "/m" } } },
        { "an untouched list stays as written, entries past a gap too",
          "[Current]\nKeyFile0=/k/p\nKeyFile2=/k/late\n",
          [](Writer& a) { a.wanted.setValue("Current", "MainTop", "4"); },
          [](Writer& b) { b.wanted.setValue("Current", "MainLeft", "5"); },
          { "/k/p" }, { { "KeyFile2", "/k/late" }, { "MainTop", "4" }, { "MainLeft", "5" } } },
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        const ZString path = folder.file("Zarn Sign Tool.zovs");
        if (c.initial != nullptr)
        {
            ASSERT_TRUE(writeFile(path, c.initial));
        }
        Writer a(path);
        Writer b(path);
        // Both load before either saves. If B loaded after A's save, it would already hold A's
        // changes and nothing would need merging.
        a.load();
        b.load();
        c.editA(a);
        ASSERT_TRUE(a.save()) << c.name;
        c.editB(b);
        ASSERT_TRUE(b.save()) << c.name;
        EXPECT_EQ(keyFiles(path), c.keyFiles) << c.name;
        for (const auto& [key, expected] : c.values)
            EXPECT_EQ(value(path, "Current", key), expected) << c.name << ": " << key;
    }
}

// Sections and values the writers never touched come through both saves unchanged.
TEST(SettingsSave, OthersValuesStay)
{
    TempFolder folder;
    const ZString path = folder.file("s.zovs");
    ASSERT_TRUE(writeFile(path, "[Current]\nKeyFile0=/k/p\nOther=kept\n[Elsewhere]\n\"quoted key\"=1\n"));
    Writer a(path);
    a.load();
    // Someone else changes the file after A read it.
    ASSERT_TRUE(writeFile(path, "[Current]\nKeyFile0=/k/p\nKeyFile1=/k/q\nOther=changed\n[Elsewhere]\n\"quoted key\"=2\n"));
    // The only difference between A's two copies, so KeyFile1 and the changed values, which A
    // never read, have to survive the save.
    a.wanted.setValue("Current", "MainTop", "9");
    ASSERT_TRUE(a.save());
    EXPECT_EQ(keyFiles(path), (std::vector<std::string> { "/k/p", "/k/q" }));
    EXPECT_EQ(value(path, "Current", "Other"), "changed");
    EXPECT_EQ(value(path, "Elsewhere", "quoted key"), "2");
    EXPECT_EQ(value(path, "Current", "MainTop"), "9");
}

// Writers saving at the same moment each find the others' saves under the lock.
TEST(ThreadedSettingsSave, ConcurrentSavesLoseNothing)
{
    constexpr int kWriters = 8;
    TempFolder folder;
    const ZString path = folder.file("s.zovs");
    std::vector<Writer> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back(path);
    // Everyone loads before the first thread starts, while there is no file, so no writer knows of
    // another. Each has its own section and key file, which keeps the result the same whatever the
    // order of the saves.
    for (int i = 0; i < kWriters; ++i)
    {
        Writer& writer = writers[static_cast<size_t>(i)];
        writer.load();
        const std::string file = "/k/" + std::to_string(i);
        writer.setKeyFiles({ file.c_str() });
        writer.wanted.setValue("Writer" + ZString(i), "v", ZString(i));
    }
    std::vector<std::thread> threads;
    // Holds int and not bool, because std::vector<bool> packs its elements into shared words and
    // threads setting neighbouring ones would race.
    std::vector<int> saved(kWriters, 0);
    // The index is captured by value; by reference, a thread could see it after the loop had moved
    // on.
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&writers, &saved, i] { saved[static_cast<size_t>(i)] = writers[static_cast<size_t>(i)].save() ? 1 : 0; });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::string> files = keyFiles(path);
    // The order of the saves differs from run to run, so the paths are sorted first. The expected
    // list is built in number order, which matches the sorted order only while the numbers have
    // one digit: "/k/10" would come before "/k/2".
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kWriters; ++i)
    {
        EXPECT_EQ(saved[static_cast<size_t>(i)], 1) << i;
        expected.push_back("/k/" + std::to_string(i));
        const ZString section = "Writer" + ZString(i);
        EXPECT_EQ(value(path, section.text(), "v"), std::to_string(i));
    }
    EXPECT_EQ(files, expected);
}
