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
    constexpr size_t kLooksWanted = kFirstLooksSkipped + 6;
    for (const bool outputOnTerminal : { true, false })
    {
        SCOPED_TRACE(outputOnTerminal ? "output lines on the terminal" : "output into a file");
        // A fast machine gets through a small folder before anyone can look: grow it until the
        // run lasts long enough. Signing again replaces the signature, so every run has it all to do.
        std::vector<std::string> looks;
        CliRun run;
        for (int count = 600; count <= 38400; count *= 2)
        {
            growFolderTo(count);
            looks.clear();
            run = runCliLookingAtTerminal({ "sign", "--encrypt", "-j", "1", "--key", keyFile.text(), "--signer",
                                            "Pat Doe", folder.text() },
                                          outputOnTerminal, kLookEveryMs, looks);
            if (run.exitCode != 0 || looks.size() >= kLooksWanted)
                break;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
        ASSERT_GE(looks.size(), kLooksWanted) << "the run was too short to look at";
        size_t seen = 0;
        std::string missed;
        for (size_t i = kFirstLooksSkipped; i < looks.size(); ++i)
        {
            const std::string& look = looks[i];
            const bool progress = look.find("/" + std::to_string(projects) + " files, ") != std::string::npos
                                  && look.size() > 8 && look.compare(look.size() - 8, 8, " files/s") == 0;
            seen += progress ? 1 : 0;
            if (!progress && missed.size() < 400)
                missed += "[" + look + "] ";
        }
        const size_t looked = looks.size() - kFirstLooksSkipped;
        // Most looks, not all: the last ones may fall after the end.
        EXPECT_GE(seen * 10, looked * 8) << seen << " of " << looked << " looks; missed: " << missed;
        // The summary groups thousands ("1,200 files"); the progress line does not.
        std::string total = std::to_string(projects);
        for (size_t at = total.size(); at > 3; at -= 3)
            total.insert(at - 3, ",");
        EXPECT_NE(run.err.find(total + " files: " + total + " signed, 0 failed, "), std::string::npos)
            << "the terminal's last bytes: " << run.err.substr(run.err.size() > 300 ? run.err.size() - 300 : 0);
    }
}
#endif

} // namespace
} // namespace Zarn::test
