// Token keys opened for one batch of the window, in a real SoftHSM2 token: the PIN is asked once
// per token and batch whatever the number of workers and keys, and after a cancelled question
// or a wrong PIN the token is not asked again until the next batch.

// SoftHSM2 and OpenSC's tool come from Debian: these run on Linux.
#ifndef _WIN32

#include "AppTestSupport.h"

#include "../project/SigningTestSupport.h"
#include "../token/TestToken.h"

#include "app/BatchTokenKeys.h"
#include "crypto/HeldPrivateKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

constexpr const char* kWrongPin = "0000-wrong-pin";

class BatchTokenKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!tokenAvailable(defaultTokenKind()))
            GTEST_SKIP() << tokenMissing(defaultTokenKind());
        token = tokenHolding(
            { { rsaTestKey(0).privateKeyText, "signer", "01" }, { rsaTestKey(1).privateKeyText, "second", "02" } });
        ASSERT_NE(token, nullptr);
    }

    void TearDown() override
    {
        // The next test's token is another one: let go of this one's session.
        forgetHeldKeys();
    }

    // A batch whose user answers every question with answer (null: cancels), counting them.
    std::unique_ptr<BatchTokenKeys> batch(const char* answer)
    {
        return std::make_unique<BatchTokenKeys>([this, answer](const ZString& label, SecureBuffer& pin) {
            ++asks;
            EXPECT_EQ(label.text(), token->label());
            return typedPin(answer, pin);
        });
    }

    TKey key(const char* object, bool withPinFile = false) const
    {
        return TKey(object, "", token->uri(object, withPinFile).c_str(), "token.zovk");
    }

    std::unique_ptr<TestToken> token;
    std::atomic<int> asks { 0 };
};

} // namespace

TEST_F(BatchTokenKeysTest, WorkersOpeningTwoKeysOfOneTokenAskOnce)
{
    const std::unique_ptr<BatchTokenKeys> tokens = batch(kTokenPin);
    const TKey keys[] = { key("signer"), key("second") };
    std::atomic<int> opened { 0 };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] {
            BatchTokenKeys::Failure failure;
            if (tokens->open(keys[i % 2], failure))
                ++opened;
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(asks, 1);
    for (const TKey& each : keys)
        EXPECT_NE(findHeldKey(each.keyText), nullptr) << each.name.text();

    // A key from a file, and a token key whose URI names its PIN file, ask nothing.
    forgetHeldKeys();
    BatchTokenKeys::Failure failure;
    EXPECT_TRUE(batch(nullptr)->open(TKey("file", "", rsaTestKey(2).privateKeyText, "file.zovk"), failure));
    EXPECT_TRUE(batch(nullptr)->open(key("signer", true), failure)) << failure.reason.text();
    EXPECT_EQ(asks, 1);
}

TEST_F(BatchTokenKeysTest, AfterNoPinOrAWrongOneTheTokenIsNotAskedAgainInTheBatch)
{
    const struct
    {
        const char* what;
        const char* answer;
        std::string reason;     // for the key the question was for
        std::string laterReason; // for another key of the token, later in the batch
    } cases[] = {
        { "cancelled", nullptr, "no PIN given for token 'zarn-test'", "no PIN given for token 'zarn-test'" },
        { "wrong PIN", kWrongPin, "C_Login: CKR_PIN_INCORRECT (wrong PIN; not tried again)",
          "token 'zarn-test' failed with the PIN given earlier in this batch; it is not asked again" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        asks = 0;
        const std::unique_ptr<BatchTokenKeys> tokens = batch(c.answer);
        const TKey signer = key("signer"), second = key("second");
        const bool cancelled = c.answer == nullptr;
        BatchTokenKeys::Failure failure;
        ASSERT_FALSE(tokens->open(signer, failure));
        EXPECT_EQ(failure.reason.text(), token->uri("signer", false) + ": " + c.reason);
        EXPECT_EQ(failure.noPinGiven, cancelled);
        EXPECT_TRUE(failure.firstTime);

        // The same key again: the same failure, met before.
        BatchTokenKeys::Failure again;
        ASSERT_FALSE(tokens->open(signer, again));
        EXPECT_EQ(again.reason, failure.reason);
        EXPECT_EQ(again.noPinGiven, cancelled);
        EXPECT_FALSE(again.firstTime);

        // Another key of the token fails of its own, without a question.
        BatchTokenKeys::Failure other;
        ASSERT_FALSE(tokens->open(second, other));
        EXPECT_EQ(other.reason.text(), token->uri("second", false) + ": " + c.laterReason);
        EXPECT_EQ(other.noPinGiven, cancelled);
        EXPECT_TRUE(other.firstTime);
        EXPECT_EQ(asks, 1);
        EXPECT_EQ(findHeldKey(signer.keyText), nullptr);

        // The next batch asks again.
        BatchTokenKeys::Failure none;
        EXPECT_TRUE(batch(kTokenPin)->open(second, none)) << none.reason.text();
        EXPECT_EQ(asks, 2);
        forgetHeldKeys();
    }
}

#endif
