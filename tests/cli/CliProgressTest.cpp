// zarnsign's progress on a terminal, looked at while a run goes as a person would: it stands
// between redraws, whether the output lines go to the same terminal or elsewhere.

#include "CliTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

namespace Zarn::test
{
namespace
{

#ifndef _WIN32
TEST(CliProgress, ThePersonAtTheTerminalSeesTheProgressOnMostLooks)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("projects");
    platform::createFolder(folder);
    int projects = 0;
    const auto growFolderTo = [&](int count) {
        for (; projects < count; ++projects)
            writeFile(folder.withTrailingBackslash() + ZString::format("p%05d.zovp", projects), projectText(projects));
    };

    constexpr int kLookEveryMs = 100;
    constexpr size_t kFirstLooksSkipped = 3; // the first 300 ms
    constexpr size_t kLooksWanted = 6; // beyond those skipped
    constexpr size_t kEnoughLooks = 100; // a run this long that shows nothing will not
    for (const bool outputOnTerminal : { true, false })
    {
        SCOPED_TRACE(outputOnTerminal ? "output lines on the terminal" : "output into a file");
        // A fast machine gets through a small folder before anyone can look: grow it until the
        // run lasts long enough. Signing again replaces the signature, so every run has it all to do.
        std::vector<TerminalLook> looks;
        CliRun run;
        size_t summaryAt = std::string::npos;
        size_t first = kFirstLooksSkipped; // the first look that counts
        for (int count = 600; count <= 38400; count *= 2)
        {
            growFolderTo(count);
            looks.clear();
            run = runCliLookingAtTerminal({ "sign", "--encrypt", "-j", "1", "--key", keyFile.text(), "--signer",
                                            "Pat Doe", folder.text() },
                                          outputOnTerminal, kLookEveryMs, looks);
            // The summary groups thousands ("1,200 files"); the progress line does not.
            std::string total = std::to_string(projects);
            for (size_t at = total.size(); at > 3; at -= 3)
                total.insert(at - 3, ",");
            summaryAt = run.err.find(total + " files: " + total + " signed, 0 failed, ");
            // Looks once the summary is out fall after the run, however long the program then
            // takes to end (a loaded machine, a sanitizer's checks at exit).
            while (summaryAt != std::string::npos && !looks.empty() && looks.back().received > summaryAt)
                looks.pop_back();
            // So do looks before the program wrote anything: it was still starting.
            first = kFirstLooksSkipped;
            while (first < looks.size() && looks[first].received == 0)
                ++first;
            if (run.exitCode != 0 || summaryAt == std::string::npos || looks.size() >= first + kLooksWanted ||
                looks.size() >= kEnoughLooks)
                break;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
        ASSERT_NE(summaryAt, std::string::npos)
            << "the terminal's last bytes: " << run.err.substr(run.err.size() > 300 ? run.err.size() - 300 : 0);
        ASSERT_GE(looks.size(), first + kLooksWanted)
            << "the run was too short to look at, or showed nothing for " << first << " looks";
        size_t seen = 0;
        std::string missed;
        for (size_t i = first; i < looks.size(); ++i)
        {
            const std::string& look = looks[i].line;
            const bool progress = look.find("/" + std::to_string(projects) + " files, ") != std::string::npos
                                  && look.size() > 8 && look.compare(look.size() - 8, 8, " files/s") == 0;
            seen += progress ? 1 : 0;
            if (!progress && missed.size() < 400)
                missed += std::to_string(i) + ":[" + look + "] ";
        }
        const size_t looked = looks.size() - first;
        // Most looks, not all: one may fall between the last file's line and the summary.
        EXPECT_GE(seen * 10, looked * 8) << seen << " of " << looked << " looks; missed: " << missed;
    }
}
#endif

} // namespace
} // namespace Zarn::test
