#pragma once

#include "app/SAEContentPanel.h"
#include "base/ZString.h"
#include "../TestSupport.h"
#include "../ui/UiTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zarn::test
{

// One key of a key file: written as Name<n>, DisplayName<n> (when not empty) and Key<n>.
struct KeyEntry
{
    std::string name;
    std::string displayName;
    ZString keyText;
};
// Written for its owner only (mode 600 on POSIX), as zarnsign keygen writes key files.
bool writeKeyFile(const ZString& path, const std::vector<KeyEntry>& keys);

// What a user typing answer gives a question for a PIN: the PIN put into pin, or with a null
// answer a cancelled question.
PinAnswer typedPin(const char* answer, SecureBuffer& pin);

// A panel in a fresh user environment: HOME (on POSIX) points at a temporary folder whose
// per-user folders are empty, and no settings file exists. Widgets built, 380 x 300.
class PanelFixture
{
public:
    PanelFixture();
    ~PanelFixture();

    SAEContentPanel& panel() { return *content; }
    // Removes the panel (waiting for its jobs) and makes a fresh one in the same environment.
    void recreatePanel();
    // The log's lines, without the empty text after the last line feed.
    std::vector<std::string> logLines() const;
    // The settings file the panel writes.
    ZString settingsPath() const;
    // A folder for the test's own files.
    const TempFolder& files() const { return work; }
    // The first scan, as the window's first asynchronous update does it.
    void firstScan();
    // A file of this name in the user's documents folder (a built-in key location), removed
    // with the fixture: on Windows that folder is not the fixture's own.
    ZString documentsFile(const char* name);

private:
    TempFolder home;
    TempFolder work;
    ScopedEnvironment homeVariable { "HOME", home.path() };
    std::unique_ptr<SAEContentPanel> content;
    std::vector<ZString> documentsFiles;
};

// A panel with one real signing key ("demokey", shown as "Demo") selected, the signer name
// "Test Signer" and an empty log.
class SigningPanelFixture : public PanelFixture
{
public:
    explicit SigningPanelFixture(int keyIndex = 0);
    // Drops the files on the panel as the window would (the job is not started).
    void drop(const std::vector<ZString>& paths);
};

// The paths as a drop hands them over.
juce::StringArray dropList(const std::vector<ZString>& paths);

// The lines of log that equal line.
int countLines(const std::vector<std::string>& log, const std::string& line);

} // namespace Zarn::test
