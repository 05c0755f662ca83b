// The window's job signing with a key held in a real SoftHSM2 token, the user's answers to the
// PIN question given by the test: one question per run however many workers and files, the
// same bytes as the same key from a file, and without a good PIN every file left as it was,
// each with its line, the reason once.

// SoftHSM2 and OpenSC's tool come from Debian: these run on Linux.
#ifndef _WIN32

#include "AppTestSupport.h"

#include "../project/SigningTestSupport.h"
#include "../token/TestToken.h"

#include "crypto/HeldPrivateKey.h"
#include "project/ProjectSigner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

constexpr int kFileKeyId = 1; // "Demo": the token's key, from a file
constexpr int kTokenKeyId = 2;
constexpr int kProjects = 5;
constexpr const char* kWrongPin = "0000-wrong-pin";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

class TokenSigningJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!tokenAvailable(defaultTokenKind()))
            GTEST_SKIP() << tokenMissing(defaultTokenKind());
        token = tokenHolding({ { rsaTestKey(0).privateKeyText, "signer", "01" } });
        ASSERT_NE(token, nullptr);
        window = std::make_unique<SigningPanelFixture>(0);
        const ZString keyFile = window->files().file("token.zovk");
        ASSERT_TRUE(writeKeyFile(keyFile, { { "demokey", "Token", token->uri("signer", false).c_str() } }));
        window->panel().registerKeyFile(keyFile);
        window->firstScan();
        ASSERT_EQ(window->panel().getKeys().count(), 2);
        window->panel().setWorkersPerJob(3);
        window->panel().setPinAsker([this](const ZString& label, SecureBuffer& pin) {
            const std::lock_guard<std::mutex> guard(answerLock);
            ++asks;
            EXPECT_EQ(label.text(), token->label());
            return typedPin(answer, pin);
        });
    }

    void TearDown() override
    {
        window.reset();
        // The next test's token is another one: let go of this one's session.
        forgetHeldKeys();
    }

    void answerWith(const char* pin)
    {
        const std::lock_guard<std::mutex> guard(answerLock);
        answer = pin;
    }

    ZString projects(const char* name)
    {
        const ZString folder = window->files().file(name);
        EXPECT_TRUE(Zarn::platform::createFolder(folder));
        for (int i = 0; i < kProjects; ++i)
            EXPECT_TRUE(writeFile(project(folder, i), "[Project]\nName=p" + std::to_string(i) + "\n"));
        return folder;
    }

    static ZString project(const ZString& folder, int i, const char* extension = ".zovp")
    {
        return folder.withTrailingBackslash() + ("p" + std::to_string(i) + extension).c_str();
    }

    // One batch of the folder with the key; its log lines.
    std::vector<std::string> run(int keyId, const ZString& folder)
    {
        SAEContentPanel& panel = window->panel();
        panel.buttonClicked(panel.getClearButton());
        panel.selectKeyId(keyId);
        window->drop({ folder });
        EXPECT_TRUE(panel.runJobHere());
        return window->logLines();
    }

    std::unique_ptr<TestToken> token;
    std::unique_ptr<SigningPanelFixture> window;
    std::mutex answerLock;
    const char* answer = kTokenPin; // null: the user cancels
    std::atomic<int> asks { 0 };
};

} // namespace

TEST_F(TokenSigningJob, OneQuestionPerRunAndTheBytesOfTheSameKeyFromAFile)
{
    const ZString byToken = projects("token"), byFile = projects("file"), later = projects("later");
    const std::vector<std::string> log = run(kTokenKeyId, byToken);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(countLines(log, "Key to use:    Token"), 1);
    EXPECT_EQ(log.size(), size_t(2 + 2 * kProjects)) << ::testing::PrintToString(log);
    run(kFileKeyId, byFile);
    for (int i = 0; i < kProjects; ++i)
    {
        EXPECT_TRUE(startsWith(readFile(project(byToken, i)), kSignedFileHeader)) << i;
        EXPECT_EQ(readFile(project(byToken, i)), readFile(project(byFile, i))) << i;
    }

    // The token's session serves the rest of the run without a further question.
    run(kTokenKeyId, later);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(readFile(project(later, 0)), readFile(project(byFile, 0)));

    // The containers the token helped to make open with the key the tool knows.
    window->panel().buttonClicked(window->panel().getClearButton());
    window->panel().selectKeyId(INSPECT_ITEM_ID);
    for (int i = 0; i < kProjects; ++i)
        window->drop({ project(byToken, i, ".zove") });
    ASSERT_TRUE(window->panel().runJobHere());
    EXPECT_EQ(countLines(window->logLines(), "- encrypted file OK"), kProjects);
}

TEST_F(TokenSigningJob, WithoutAGoodPinEveryFileIsLeftAndTheTokenAskedOnce)
{
    const std::string uri = token->uri("signer", false);
    const struct
    {
        const char* what;
        const char* answer;
        std::string reason;
        std::string eachFile;
    } cases[] = {
        { "cancelled", nullptr, "no PIN given for token 'zarn-test'", "no PIN given" },
        { "wrong PIN", kWrongPin, "C_Login: CKR_PIN_INCORRECT (wrong PIN; not tried again)", "key 'Token' not open" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        asks = 0;
        answerWith(c.answer);
        const ZString folder = projects(c.what);
        const std::vector<std::string> log = run(kTokenKeyId, folder);
        EXPECT_EQ(asks, 1);
        EXPECT_EQ(log.size(), size_t(3 + kProjects)) << ::testing::PrintToString(log);
        EXPECT_EQ(countLines(log, "ERROR: cannot open key 'Token': " + uri + ": " + c.reason), 1);
        for (int i = 0; i < kProjects; ++i)
        {
            EXPECT_EQ(countLines(log, "ERROR: " + c.eachFile + ", left unchanged: " + project(folder, i).text()), 1);
            EXPECT_EQ(readFile(project(folder, i)), "[Project]\nName=p" + std::to_string(i) + "\n");
            EXPECT_FALSE(Zarn::platform::fileExists(project(folder, i, ".zove")));
        }
        for (const std::string& line : log)
            EXPECT_EQ(line.find(kWrongPin), std::string::npos) << line;

        // The next batch asks again, and signs with the right PIN.
        answerWith(kTokenPin);
        run(kTokenKeyId, folder);
        EXPECT_EQ(asks, 2);
        EXPECT_TRUE(startsWith(readFile(project(folder, 0)), kSignedFileHeader));
        window->panel().buttonClicked(window->panel().getClearButton());
        forgetHeldKeys();
    }
}

#endif
