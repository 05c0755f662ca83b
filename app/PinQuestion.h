#pragma once

// The question for a token's PIN that a batch puts to the user, and the answer.

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <functional>

enum class PinAnswer
{
    given,
    cancelled
};

// Asks the user for the PIN of the token labelled tokenLabel and waits for the answer; given puts
// the PIN into pin. Called on the worker that needs the PIN.
using PinAsker = std::function<PinAnswer(const Zarn::ZString& tokenLabel, SecureBuffer& pin)>;

// Told once, on the message thread, what the user answered; given hands over the PIN typed,
// which the callee takes and wipes.
using PinAnswered = std::function<void(PinAnswer answer, SecureBuffer& pin)>;
