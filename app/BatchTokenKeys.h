#pragma once

// Token keys as one batch of the window opens them. The user is asked for a token's PIN at most
// once per batch: tokens lock after a few wrong PINs, so a PIN that was not taken, or a question
// the user cancelled, is not asked again until a later batch. A key that could not be opened
// fails the batch's later files at once with the same reason.

#include "app/PinQuestion.h"
#include "base/ZString.h"
#include "crypto/SecureBuffer.h"
#include "keys/TKey.h"

#include <map>
#include <mutex>
#include <string>

class BatchTokenKeys
{
public:
    explicit BatchTokenKeys(PinAsker asker);

    // Why a key of this batch cannot sign.
    struct Failure
    {
        Zarn::ZString reason; // the key's URI and the token's reason ("pkcs11:...: C_Login: ...")
        bool noPinGiven = false; // the user cancelled the question for the PIN
        bool firstTime = false;  // this call met the failure; later calls of the batch repeat it
    };

    // Makes key ready to sign: true at once for a key from a file or a token key already open,
    // else opens it (openTokenKey) and asks for the token's PIN unless its URI names a PIN file.
    // False, with failure set, when it cannot be opened. One key is opened at a time, so workers
    // that need the same key wait for the first one's answer instead of asking again.
    bool open(const TKey& key, Failure& failure);

    // While a Scope lives, the calling thread works for batch: logins of its token keys (a
    // token that logged us out) ask through batch, and onThisThread() returns it.
    class Scope
    {
    public:
        explicit Scope(BatchTokenKeys& batch);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BatchTokenKeys* outer;
    };
    // The batch of the innermost Scope on this thread; null outside one.
    static BatchTokenKeys* onThisThread();

private:
    // Where a token stands in this batch, by its label.
    enum class TokenState
    {
        asked,    // the user gave a PIN that the token has not yet been seen to take
        loggedIn, // a key of the token opened with the PIN given
        refused   // no PIN given, or the one given was not taken: not asked again
    };
    struct Token
    {
        TokenState state = TokenState::asked;
        Zarn::ZString refusal; // why no PIN comes while refused
        bool cancelled = false; // refused because the user gave no PIN
    };

    bool ask(const Zarn::ZString& tokenLabel, SecureBuffer& pin, Zarn::ZString& error);
    // The PIN source every token session of the window keeps: it asks through the batch the
    // calling thread works for, as sessions outlive batches.
    static bool askOnThisThread(const Zarn::ZString& tokenLabel, SecureBuffer& pin, Zarn::ZString& error);

    PinAsker asker;
    std::mutex openLock; // one key opens at a time
    std::map<std::string, Failure> failedKeys; // by URI, under openLock
    std::mutex tokensLock;
    std::map<std::string, Token> tokens; // by label, under tokensLock
};
