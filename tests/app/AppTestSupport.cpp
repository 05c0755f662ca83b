/*
 * Builds the panel that application tests work on, together with the key files, dropped paths and
 * PIN answers they feed it. The base fixture clears stored settings before it creates the panel,
 * and the signing fixture then adds a key through the same registration and scan steps. Tests call
 * the panel's handlers directly and read the outcome from its log and lists.
 */
#include "AppTestSupport.h"

#include "../project/SigningTestSupport.h"

#include "base/Folders.h"
#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "settings/ApplicationSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace Zarn::test
{

bool writeKeyFile(const ZString& path, const std::vector<KeyEntry>& keys)
{
    std::string text = "[Keys]\n";
    for (size_t i = 0; i < keys.size(); ++i)
    {
        // Entries are numbered from 1, so the first key is written as Name1 and Key1.
        const std::string n = std::to_string(i + 1);
        text += "Name" + n + "=" + keys[i].name + "\n";
        if (!keys[i].displayName.empty())
            text += "DisplayName" + n + "=" + keys[i].displayName + "\n";
        text += "Key" + n + "=" + std::string(keys[i].keyText.text()) + "\n";
    }
    // As keygen writes them: a key file open to others is warned about.
#ifndef _WIN32
    return writeFile(path, text) && ::chmod(path.text(), 0600) == 0;
#else
    return writeFile(path, text);
#endif
}

PanelFixture::PanelFixture()
{
    // The members are already built here, so HOME points at the temporary folder when the path is
    // worked out. Where HOME is not redirected, this removes a file left by an earlier test.
    platform::deleteFile(settingsPath());
    // The store is process-wide: forget what an earlier test loaded into it.
    ApplicationSettings::getInstance()->loadFrom(IniFile(ZString()));
    recreatePanel();
}

PanelFixture::~PanelFixture()
{
    // The panel goes first, because it could still write its settings after the file had been
    // deleted.
    content.reset();
    for (const ZString& path : documentsFiles)
        platform::deleteFile(path);
    platform::deleteFile(settingsPath());
}

void PanelFixture::recreatePanel()
{
    // Without this reset the new panel would be constructed while the old one still existed.
    content.reset();
    content = std::make_unique<SAEContentPanel>();
    content->buildWidgets();
    content->setSize(380, 300);
    content->setActivityLingerMs(10);
}

std::vector<std::string> PanelFixture::logLines() const
{
    std::vector<std::string> lines;
    // Log text the panel still holds back has to reach the editor before it is read.
    content->flushLog();
    std::istringstream text(content->getLogEditor()->getText().toStdString());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

ZString PanelFixture::settingsPath() const
{
    return settingsFilePath(".zovs", ZString(), false);
}

void PanelFixture::firstScan()
{
    content->setKeysChanged();
    // Called directly, so the test needs no running message loop.
    content->handleAsyncUpdate();
}

ZString PanelFixture::documentsFile(const char* name)
{
    const ZString documents = platform::userDocumentsFolder();
    platform::createFolder(documents);
    // Recorded for the destructor, which deletes the file even when a test stops early.
    documentsFiles.push_back(documents.withTrailingBackslash() + name);
    return documentsFiles.back();
}

SigningPanelFixture::SigningPanelFixture(int keyIndex)
{
    const ZString keyFile = files().file("demo.zovk");
    writeKeyFile(keyFile, { { "demokey", "Demo", rsaTestKey(keyIndex).privateKeyText } });
    panel().registerKeyFile(keyFile);
    firstScan();
    panel().setSignerName("Test Signer");
    // Clearing comes last, so that lines logged while the key was registered and scanned do not
    // show up in a test's log.
    panel().buttonClicked(panel().getClearButton());
}

void SigningPanelFixture::drop(const std::vector<ZString>& paths)
{
    panel().filesDropped(dropList(paths), 0, 0);
}

juce::StringArray dropList(const std::vector<ZString>& paths)
{
    juce::StringArray list;
    for (const ZString& path : paths)
        list.add(juce::String::fromUTF8(path.text()));
    return list;
}

int countLines(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

PinAnswer typedPin(const char* answer, SecureBuffer& pin)
{
    // Null cancels, while an empty text counts as a given PIN of zero bytes.
    if (answer == nullptr)
        return PinAnswer::cancelled;
    pin.append(reinterpret_cast<const uint8_t*>(answer), std::strlen(answer));
    return PinAnswer::given;
}

} // namespace Zarn::test
