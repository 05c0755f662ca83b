#pragma once

// The one logged-in session this process keeps on a token: every key of the token shares it, so
// the user logs in once per token and run. Calls through it are serialised.

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"
#include "token/Pkcs11.h"
#include "token/Pkcs11Module.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Asks for the PIN of the token labelled tokenLabel: true with the PIN in pin, else false with
// error saying why there is none. Called again only when the token has logged us out.
using PinSource = std::function<bool(const Zarn::ZString& tokenLabel, SecureBuffer& pin, Zarn::ZString& error)>;

class TokenSession
{
public:
    ~TokenSession(); // closes the session

    // The session on slot of module, opened and logged in with the PIN read from pinFile (when
    // not empty) or else given by askPin; the existing one when this token has one already. The
    // PIN is wiped once the token has taken it. Null, with error set ("C_Login: CKR_PIN_INCORRECT
    // (wrong PIN)", ...), when the session cannot be opened or the login fails; a wrong PIN is
    // not tried again.
    // With readWrite the session may also create objects (a session of its own, not shared).
    static std::shared_ptr<TokenSession> open(const std::shared_ptr<Pkcs11Module>& module, CK_SLOT_ID slot,
                                              const Zarn::ZString& tokenLabel, const std::string& pinFile,
                                              const PinSource& askPin, Zarn::ZString& error, bool readWrite = false);

    using Call = std::function<CK_RV(CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session)>;
    // Runs call under the session's lock and returns its result. When the call fails because the
    // token logged us out (CKR_USER_NOT_LOGGED_IN, or a session no longer in a user state), logs
    // in again and runs call once more; loginError then says why a new login failed.
    CK_RV run(const Call& call, Zarn::ZString& loginError);

private:
    TokenSession() = default;
    TokenSession(const TokenSession&) = delete;
    TokenSession& operator=(const TokenSession&) = delete;

    bool logIn(Zarn::ZString& error);

    std::shared_ptr<Pkcs11Module> module;
    CK_SLOT_ID slot = 0;
    Zarn::ZString label;
    std::string pinFile;
    PinSource askPin;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    std::mutex mutex;
};
