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
    constexpr int kProjects = 600;
    for (int i = 0; i < kProjects; ++i)
        writeFile(folder.withTrailingBackslash() + ZString::format("p%04d.zovp", i), projectText(i));

    constexpr int kLookEveryMs = 100;
    constexpr size_t kFirstLooksSkipped = 3; // the first 300 ms
    for (const bool outputOnTerminal : { true, false })
    {
        SCOPED_TRACE(outputOnTerminal ? "output lines on the terminal" : "output into a file");
        // Signing again replaces the signature: every run has the whole folder to do.
        std::vector<std::string> looks;
        const CliRun run = runCliLookingAtTerminal({ "sign", "--encrypt", "-j", "1", "--key", keyFile.text(),
                                                     "--signer", "Pat Doe", folder.text() },
                                                   outputOnTerminal, kLookEveryMs, looks);
        ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
        ASSERT_GT(looks.size(), kFirstLooksSkipped + 5) << "the run was too short to look at";
        size_t seen = 0;
        std::string missed;
        for (size_t i = kFirstLooksSkipped; i < looks.size(); ++i)
        {
            const std::string& look = looks[i];
            const bool progress = look.find("/" + std::to_string(kProjects) + " files, ") != std::string::npos
                                  && look.size() > 8 && look.compare(look.size() - 8, 8, " files/s") == 0;
            seen += progress ? 1 : 0;
            if (!progress && missed.size() < 400)
                missed += "[" + look + "] ";
        }
        const size_t looked = looks.size() - kFirstLooksSkipped;
        // Most looks, not all: the last ones may fall after the end.
        EXPECT_GE(seen * 10, looked * 8) << seen << " of " << looked << " looks; missed: " << missed;
        EXPECT_NE(run.err.find("600 files: 600 signed, 0 failed, "), std::string::npos);
    }
}
#endif

} // namespace
} // namespace Zarn::test
