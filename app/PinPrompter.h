#pragma once

// Questions for tokens' PINs, from the workers that need them to the user: each is shown on the
// message thread, one at a time, while its worker waits for the answer without holding the
// message manager's lock.

#include "app/PinQuestion.h"
#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class PinPrompter : public std::enable_shared_from_this<PinPrompter>
{
public:
    // Shows the question for the token's PIN and calls answered once the user has answered.
    // Message thread. What it returns holds the question on screen: letting it go takes the
    // question away without an answer.
    using Presenter = std::function<std::shared_ptr<void>(const Zarn::ZString& tokenLabel, PinAnswered answered)>;

    // With the modal PIN dialog (PinDialog.h) unless present is given (tests).
    static std::shared_ptr<PinPrompter> create(Presenter present = nullptr);
    ~PinPrompter();
    PinPrompter(const PinPrompter&) = delete;
    PinPrompter& operator=(const PinPrompter&) = delete;

    // Worker threads: puts the question to the user and waits for the answer; given puts the
    // PIN into pin. Cancelled at once after close(), and on the message thread, which cannot
    // wait for a question it is to show itself.
    PinAnswer ask(const Zarn::ZString& tokenLabel, SecureBuffer& pin);
    // Answers every waiting question and every later one with cancelled and takes the question
    // on screen away (the window is closing). Message thread.
    void close();

private:
    struct Question
    {
        Zarn::ZString tokenLabel;
        bool answered = false;
        PinAnswer answer = PinAnswer::cancelled;
        SecureBuffer pin;
    };

    explicit PinPrompter(Presenter present);
    // Message thread: shows the first waiting question unless one is on screen.
    void showNext();
    // Message thread: the user's answer to the question on screen.
    void take(const std::shared_ptr<Question>& question, PinAnswer answer, SecureBuffer& pin);
    // Has the message thread run showNext soon; false when it takes no more messages.
    bool scheduleShowNext();

    Presenter present;
    std::mutex lock;
    std::condition_variable answeredSignal;
    std::deque<std::shared_ptr<Question>> waiting; // unanswered, in the order asked
    bool closed = false;
    bool showing = false;
    // Message thread only: the question on screen, and the last one answered, which goes once
    // the call that answered it has returned.
    std::shared_ptr<void> shown;
    std::shared_ptr<void> retired;
};
