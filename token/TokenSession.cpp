#include "token/TokenSession.h"

#include "base/platform/LastError.h"
#include "base/platform/Platform.h"
#include "token/OpenTable.h"
#include "token/ReturnValues.h"

#include <cstdio>

using Zarn::ZString;

namespace
{

// Longer PIN files are no PIN files; the limit keeps a wrong path (a log) out of memory.
constexpr size_t kMaxPinLength = 256;

// The PIN in the file: its first line, without the line's end.
bool readPinFile(const std::string& path, SecureBuffer& pin, ZString& error)
{
    Zarn::platform::clearLastError();
    FILE* file = Zarn::platform::openFile(ZString(path.c_str()), "rb");
    if (file == nullptr)
    {
        error = ZString::format("cannot read the PIN file %s (%s)", path.c_str(),
                                Zarn::platform::lastErrorText().text());
        return false;
    }
    uint8_t bytes[kMaxPinLength + 1];
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    size_t length = 0;
    while (length < got && bytes[length] != '\n' && bytes[length] != '\r')
        ++length;
    const bool fits = length <= kMaxPinLength;
    if (fits)
        pin.append(bytes, length);
    else
        error = ZString::format("the PIN file %s holds more than a PIN", path.c_str());
    wipeMemory(bytes, sizeof bytes);
    return fits;
}

bool stillLoggedIn(CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session)
{
    CK_SESSION_INFO info {};
    return functions.C_GetSessionInfo(session, &info) != CKR_OK || info.state == CKS_RO_USER_FUNCTIONS
           || info.state == CKS_RW_USER_FUNCTIONS;
}

// The read-only sessions, by module and slot. Never destroyed: a session may still be let go of at
// exit.
using SessionTable = OpenTable<std::pair<const Pkcs11Module*, CK_SLOT_ID>, TokenSession>;

SessionTable& openSessions()
{
    static auto* const table = new SessionTable;
    return *table;
}

} // namespace

TokenSession::~TokenSession()
{
    // No C_Logout: it would end the login of every other session of this process on the token;
    // closing the last one logs out.
    if (session != CK_INVALID_HANDLE)
        module->functions()->C_CloseSession(session);
}

std::shared_ptr<TokenSession> TokenSession::open(const std::shared_ptr<Pkcs11Module>& module, CK_SLOT_ID slot,
                                                 const ZString& tokenLabel, const std::string& pinFile,
                                                 const PinSource& askPin, ZString& error, bool readWrite)
{
    // Held through the login: a second worker waits for the first one's PIN instead of asking.
    SessionTable& sessions = openSessions();
    const std::lock_guard<std::mutex> lock(sessions.mutex());
    if (!readWrite)
        if (std::shared_ptr<TokenSession> found = sessions.find({ module.get(), slot }))
            return found;

    std::shared_ptr<TokenSession> created(new TokenSession);
    created->module = module;
    created->slot = slot;
    created->label = tokenLabel;
    created->pinFile = pinFile;
    created->askPin = askPin;
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    const CK_RV rv = module->functions()->C_OpenSession(slot, flags, nullptr, nullptr, &created->session);
    if (rv != CKR_OK)
    {
        created->session = CK_INVALID_HANDLE;
        error = callFailure("C_OpenSession", rv);
        return nullptr;
    }
    if (!created->logIn(error))
        return nullptr;
    if (!readWrite)
        sessions.add({ module.get(), slot }, created);
    return created;
}

bool TokenSession::logIn(ZString& error)
{
    SecureBuffer pin;
    const bool havePin = pinFile.empty() ? (askPin && askPin(label, pin, error)) : readPinFile(pinFile, pin, error);
    if (!havePin)
    {
        if (error.isEmpty())
            error = "no PIN";
        return false;
    }
    const CK_RV rv = module->functions()->C_Login(session, CKU_USER, pin.data(), CK_ULONG(pin.size()));
    pin.clear();
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN)
        return true;
    error = callFailure("C_Login", rv);
    if (rv == CKR_PIN_INCORRECT)
        error = error + " (wrong PIN; not tried again)";
    else if (rv == CKR_PIN_LOCKED)
        error = error + " (the PIN is locked)";
    return false;
}

CK_RV TokenSession::run(const Call& call, ZString& loginError)
{
    const std::lock_guard<std::mutex> lock(mutex);
    CK_FUNCTION_LIST& functions = *module->functions();
    CK_RV rv = call(functions, session);
    // Tokens tell a logout differently: CKR_USER_NOT_LOGGED_IN, or (SoftHSM) a private key handle
    // that is no longer valid; the session's state says which it was.
    if (rv == CKR_OK || (rv != CKR_USER_NOT_LOGGED_IN && stillLoggedIn(functions, session)))
        return rv;
    if (!logIn(loginError))
        return rv;
    return call(functions, session);
}
