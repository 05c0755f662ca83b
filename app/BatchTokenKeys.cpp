/*
 * Opens token keys for one batch and remembers what became of each key and token, so that a failed
 * key is not tried again and a refused token is not asked about again. open() publishes the batch
 * and a record of the call in thread-local variables, because the PIN callback has no batch
 * argument; the callback finds them there and reaches ask(). The labels that ask() notes in the
 * record tell open() which tokens to mark logged in or refused. open() must not hold tokensLock
 * while openTokenKey() runs, since ask() takes it.
 */
#include "app/BatchTokenKeys.h"

#include "base/TextEscape.h"
#include "token/TokenKey.h"

#include <vector>

using Zarn::ZString;

namespace
{

// What the questions asked during one open() came to.
struct Opening
{
    std::vector<std::string> given; // labels of the tokens whose PIN the user gave
    bool cancelled = false;         // a question was cancelled, now or earlier in the batch
};

thread_local BatchTokenKeys* currentBatch = nullptr;
thread_local Opening* currentOpening = nullptr; // set while open() runs on this thread

ZString quotedLabel(const ZString& tokenLabel)
{
    return "'" + Zarn::escapeControlBytes(tokenLabel) + "'";
}

} // namespace

BatchTokenKeys::BatchTokenKeys(PinAsker asker_) : asker(std::move(asker_))
{
}

bool BatchTokenKeys::open(const TKey& key, Failure& failure)
{
    if (!key.isHeldInToken())
        return true;
    const std::lock_guard<std::mutex> lock(openLock);
    const std::string uri = key.keyText.text();
    const auto failed = failedKeys.find(uri);
    if (failed != failedKeys.end())
    {
        failure = failed->second;
        // Changes the caller's copy alone: the stored failure keeps firstTime true, so each repeat
        // has to clear it again.
        failure.firstTime = false;
        return false;
    }

    const Scope scope(*this);
    Opening opening;
    currentOpening = &opening;
    ZString why;
    const bool opened = openTokenKey(key.keyText, &BatchTokenKeys::askOnThisThread, why);
    // The record is a local of this call. A later login on this thread can still reach ask()
    // through an outer Scope, and ask() must then find null, not a dead object.
    currentOpening = nullptr;
    {
        const std::lock_guard<std::mutex> tokensGuard(tokensLock);
        // Settles just the tokens asked about during this call; a token that needed no question
        // keeps its state.
        for (const std::string& label : opening.given)
        {
            Token& token = tokens[label];
            token.state = opened ? TokenState::loggedIn : TokenState::refused;
            if (!opened)
                token.refusal = "token " + quotedLabel(label.c_str())
                                + " failed with the PIN given earlier in this batch; it is not asked again";
        }
    }
    if (opened)
        return true;
    failure.reason = why;
    // Also true when the user cancelled for this token earlier in the batch, as ask() then sets
    // the flag again without a question.
    failure.noPinGiven = opening.cancelled;
    failure.firstTime = true;
    failedKeys[uri] = failure;
    return false;
}

BatchTokenKeys::Scope::Scope(BatchTokenKeys& batch) : outer(currentBatch)
{
    currentBatch = &batch;
}

BatchTokenKeys::Scope::~Scope()
{
    // Puts back the batch of the enclosing Scope, so Scopes must end on the thread that made them,
    // innermost first.
    currentBatch = outer;
}

BatchTokenKeys* BatchTokenKeys::onThisThread()
{
    return currentBatch;
}

bool BatchTokenKeys::askOnThisThread(const ZString& tokenLabel, SecureBuffer& pin, ZString& error)
{
    if (currentBatch == nullptr)
    {
        error = "no PIN for token " + quotedLabel(tokenLabel) + ": nothing asks for it here";
        return false;
    }
    return currentBatch->ask(tokenLabel, pin, error);
}

bool BatchTokenKeys::ask(const ZString& tokenLabel, SecureBuffer& pin, ZString& error)
{
    // Held while the user answers: a second worker needing this token waits instead of asking.
    const std::lock_guard<std::mutex> lock(tokensLock);
    const std::string label = tokenLabel.text();
    auto known = tokens.find(label);
    // The refusal set here is caught by the next test, so this same call already returns false.
    if (known != tokens.end() && known->second.state == TokenState::asked)
    {
        // A new login before the PIN given was seen to work: a token that keeps refusing must
        // not be asked until it locks.
        known->second.state = TokenState::refused;
        known->second.refusal = "token " + quotedLabel(tokenLabel)
                                + " asked for its PIN again in this batch; it is not asked again";
    }
    if (known != tokens.end() && known->second.state == TokenState::refused)
    {
        error = known->second.refusal;
        if (currentOpening != nullptr && known->second.cancelled)
            currentOpening->cancelled = true;
        return false;
    }

    SecureBuffer typed;
    // Without an asker the answer counts as cancelled, which refuses the token for the rest of the
    // batch.
    const PinAnswer answer = asker ? asker(tokenLabel, typed) : PinAnswer::cancelled;
    Token& token = tokens[label];
    if (answer == PinAnswer::cancelled)
    {
        typed.clear();
        token.state = TokenState::refused;
        token.cancelled = true;
        token.refusal = "no PIN given for token " + quotedLabel(tokenLabel);
        error = token.refusal;
        if (currentOpening != nullptr)
            currentOpening->cancelled = true;
        return false;
    }
    pin.append(typed.data(), typed.size());
    typed.clear();
    token.state = TokenState::asked;
    // Outside open() nothing settles the state: it stays asked, and the token's next question is
    // refused.
    if (currentOpening != nullptr)
        currentOpening->given.push_back(label);
    return true;
}
