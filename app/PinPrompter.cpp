/*
 * Hands questions from waiting workers to the message thread and brings the answers back. ask()
 * queues a shared Question, posts showNext and sleeps; showNext presents the front question, and
 * take() records the answer, wakes the workers and posts showNext for the next one. The mutex
 * guards the queue, its questions and the two flags, while the dialog holders belong to the
 * message thread alone.
 */
#include "app/PinPrompter.h"

#include "app/PinDialog.h"

#include <juce_events/juce_events.h>

#include <algorithm>

using Zarn::ZString;

namespace
{

bool onMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

} // namespace

std::shared_ptr<PinPrompter> PinPrompter::create(Presenter present)
{
    // The constructor is private, which rules out make_shared; the shared_ptr is needed for
    // weak_from_this to work.
    return std::shared_ptr<PinPrompter>(new PinPrompter(present ? std::move(present) : Presenter(showPinDialog)));
}

PinPrompter::PinPrompter(Presenter present_) : present(std::move(present_))
{
}

PinPrompter::~PinPrompter() = default;

PinAnswer PinPrompter::ask(const ZString& tokenLabel, SecureBuffer& pin)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || onMessageThread())
        return PinAnswer::cancelled;
    auto question = std::make_shared<Question>();
    question->tokenLabel = tokenLabel;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (closed)
            return PinAnswer::cancelled;
        waiting.push_back(question);
    }
    // close() may run between the two locks; it then marks the question answered, and the wait
    // below ends at once.
    std::unique_lock<std::mutex> guard(lock);
    if (!scheduleShowNext())
    {
        // No message thread to show it: nobody could answer.
        question->answered = true;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), question), waiting.end());
    }
    answeredSignal.wait(guard, [&] { return question->answered; });
    const PinAnswer answer = question->answer;
    if (answer == PinAnswer::given)
        pin.append(question->pin.data(), question->pin.size());
    // The presenter's callback may still hold the question, so its PIN is wiped here and not left
    // to the destructor.
    question->pin.clear();
    return answer;
}

void PinPrompter::close()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        closed = true;
        for (const std::shared_ptr<Question>& question : waiting)
        {
            question->answered = true;
            question->answer = PinAnswer::cancelled;
        }
        waiting.clear();
    }
    answeredSignal.notify_all();
    // The dialog is let go outside the lock, after its question was marked cancelled.
    shown.reset();
    retired.reset();
}

bool PinPrompter::scheduleShowNext()
{
    // A weak pointer lets a message still under way outlive the prompter without effect.
    const std::weak_ptr<PinPrompter> self = weak_from_this();
    return juce::MessageManager::callAsync([self] {
        if (const std::shared_ptr<PinPrompter> prompter = self.lock())
            prompter->showNext();
    });
}

void PinPrompter::showNext()
{
    retired.reset();
    std::shared_ptr<Question> next;
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Each ask() posts a call, so surplus calls arrive while a question is showing and end
        // here; take() posts the next one.
        if (closed || showing || waiting.empty())
            return;
        showing = true;
        next = waiting.front();
    }
    const std::weak_ptr<PinPrompter> self = weak_from_this();
    std::shared_ptr<void> holder = present(next->tokenLabel, [self, next](PinAnswer answer, SecureBuffer& pin) {
        if (const std::shared_ptr<PinPrompter> prompter = self.lock())
            prompter->take(next, answer, pin);
        pin.clear();
    });
    // This guard is declared after holder, so the lock is released before an unused holder is
    // destroyed.
    const std::lock_guard<std::mutex> guard(lock);
    // A presenter may answer before it returns; then its holder goes now.
    if (!next->answered && !closed)
        shown = std::move(holder);
}

void PinPrompter::take(const std::shared_ptr<Question>& question, PinAnswer answer, SecureBuffer& pin)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        // An answer that comes after close() does not replace the cancelled one.
        if (!question->answered)
        {
            question->answered = true;
            question->answer = answer;
            if (answer == PinAnswer::given)
                question->pin.append(pin.data(), pin.size());
        }
        waiting.erase(std::remove(waiting.begin(), waiting.end(), question), waiting.end());
        showing = false;
    }
    answeredSignal.notify_all();
    // The dialog is still on the stack, in its button's callback: it goes later.
    retired = std::move(shown);
    scheduleShowNext();
}
