// Questions for PINs from worker threads to the message thread (the test's): one on screen at a
// time, each answer to the worker that asked, and closing releases every waiting worker (TSan leg).

#include "../ui/UiTestSupport.h"

#include "app/PinPrompter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using Zarn::ZString;
using Zarn::test::pumpMessagesUntil;

namespace
{

constexpr int kWaitMs = 20000;

// Stands in for the dialog: notes each question and keeps it "on screen" until the test answers.
class FakeScreen
{
public:
    PinPrompter::Presenter presenter()
    {
        return [this](const ZString& tokenLabel, PinAnswered answered) {
            labels.push_back(tokenLabel.text());
            current = std::move(answered);
            ++onScreen;
            return std::shared_ptr<void>(new int(0), [this](void* holder) {
                delete static_cast<int*>(holder);
                --onScreen;
            });
        };
    }

    void answer(PinAnswer answer, const std::string& typed = "")
    {
        SecureBuffer pin;
        pin.append(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
        const PinAnswered call = std::move(current);
        current = nullptr;
        call(answer, pin);
        EXPECT_TRUE(pin.isEmpty()) << "the prompter wipes what it was handed";
    }

    std::vector<std::string> labels;
    PinAnswered current;
    int onScreen = 0;
};

// A worker asking for a token's PIN; the result once joined.
class Asker
{
public:
    Asker(PinPrompter& prompter, const char* tokenLabel)
        : thread([this, &prompter, tokenLabel] {
              SecureBuffer pin;
              answer = prompter.ask(tokenLabel, pin);
              got.assign(reinterpret_cast<const char*>(pin.data()), pin.size());
          })
    {
    }
    ~Asker()
    {
        if (thread.joinable())
            thread.join();
    }
    // Joins the worker; its answer and the PIN it got.
    std::pair<PinAnswer, std::string> result()
    {
        thread.join();
        return { answer, got };
    }

private:
    PinAnswer answer = PinAnswer::given;
    std::string got;
    std::thread thread;
};

} // namespace

TEST(ThreadedPinPrompter, OneQuestionAtATimeEachAnswerToItsWorker)
{
    FakeScreen screen;
    const std::shared_ptr<PinPrompter> prompter = PinPrompter::create(screen.presenter());
    Asker first(*prompter, "alpha");
    ASSERT_TRUE(pumpMessagesUntil([&] { return screen.labels.size() == 1; }, kWaitMs));
    Asker second(*prompter, "beta");
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(screen.labels.size(), 1u) << "a second question while the first is on screen";

    screen.answer(PinAnswer::given, "1234-ä");
    EXPECT_EQ(first.result(), std::make_pair(PinAnswer::given, std::string("1234-ä")));
    ASSERT_TRUE(pumpMessagesUntil([&] { return screen.labels.size() == 2; }, kWaitMs));
    EXPECT_EQ(screen.labels, (std::vector<std::string> { "alpha", "beta" }));
    EXPECT_EQ(screen.onScreen, 1) << "the answered question went away";

    screen.answer(PinAnswer::cancelled, "typed before cancelling");
    EXPECT_EQ(second.result(), std::make_pair(PinAnswer::cancelled, std::string()));
    EXPECT_TRUE(pumpMessagesUntil([&] { return screen.onScreen == 0; }, kWaitMs));
    prompter->close();
}

TEST(ThreadedPinPrompter, ClosingReleasesEveryWaitingWorkerAndAsksNoMore)
{
    FakeScreen screen;
    const std::shared_ptr<PinPrompter> prompter = PinPrompter::create(screen.presenter());
    // The message thread cannot wait for a question it would show itself.
    SecureBuffer pin;
    EXPECT_EQ(prompter->ask("here", pin), PinAnswer::cancelled);
    pumpMessagesUntil([] { return false; }, 50);
    EXPECT_TRUE(screen.labels.empty());

    Asker shown(*prompter, "alpha"), waiting(*prompter, "beta");
    ASSERT_TRUE(pumpMessagesUntil([&] { return screen.labels.size() == 1; }, kWaitMs));
    prompter->close();
    EXPECT_EQ(screen.onScreen, 0);
    EXPECT_EQ(shown.result().first, PinAnswer::cancelled);
    EXPECT_EQ(waiting.result().first, PinAnswer::cancelled);

    Asker late(*prompter, "gamma");
    EXPECT_EQ(late.result().first, PinAnswer::cancelled);
    pumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(screen.labels.size(), 1u);
}
