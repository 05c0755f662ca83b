// A PKCS #11 module with one slot and one token, written for the tests: it lets the loader and
// the token code run where no real module is at hand (Windows under Wine). It does what this
// program asks of a token and nothing more; every other function answers
// CKR_FUNCTION_NOT_SUPPORTED. The token lives in the file ZARN_TEST_TOKEN_FILE names
// (TokenStore.h); logins and sessions belong to the process, as with a real token.

#include "RsaOperations.h"
#include "TokenStore.h"

#include <openssl/crypto.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using namespace testtoken;

namespace
{

// The one slot; a call that names any other gets CKR_SLOT_ID_INVALID.
constexpr CK_SLOT_ID kSlot = 1;
// The largest value of the type, which is neither CKU_SO (0) nor CKU_USER (1).
constexpr CK_USER_TYPE kNobody = CK_USER_TYPE(-1);
// In bits. C_GetMechanismInfo reports these limits and C_GenerateKeyPair enforces them;
// C_CreateObject does not look at a key's size.
constexpr CK_ULONG kMinimumBits = 512, kMaximumBits = 4096;

// A search and a signature have their own state here, so one session can have both under way at
// once.
struct Session
{
    CK_FLAGS flags = 0;
    bool finding = false;
    // The handles that matched when the search began; nextFound is the index of the first one not
    // yet handed out.
    std::vector<CK_OBJECT_HANDLE> found;
    size_t nextFound = 0;
    bool signing = false;
    CK_MECHANISM_TYPE mechanism = 0;
    Object key; // copied at C_SignInit
};

struct ModuleState
{
    std::mutex mutex; // every call holds it: workers may call at once
    bool initialised = false;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    // Starts at 1 because 0 is CK_INVALID_HANDLE. It is not reset by C_Finalize, so a handle from
    // before does not name a new session by chance.
    CK_SESSION_HANDLE nextSession = 1;
    CK_USER_TYPE loggedIn = kNobody; // one login for every session of the process
};

// Built on the first call, which C++ makes safe when several threads arrive together.
ModuleState& state()
{
    static ModuleState module;
    return module;
}

// Attributes no one may read from a key marked sensitive or not extractable.
bool isSecret(CK_ATTRIBUTE_TYPE type)
{
    // The modulus and the public exponent are not listed, so they can be read even from a
    // sensitive private key.
    switch (type)
    {
    case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1:
    case CKA_PRIME_2:
    case CKA_EXPONENT_1:
    case CKA_EXPONENT_2:
    case CKA_COEFFICIENT:
    case CKA_VALUE:
        return true;
    default:
        return false;
    }
}

// Fixed by the flags given to C_OpenSession for as long as the session lives.
bool readWrite(const Session& session)
{
    return (session.flags & CKF_RW_SESSION) != 0;
}

// Private objects exist for the user's sessions only.
bool visible(const ModuleState& module, const Object& object)
{
    // The security officer counts as no user here: private objects are hidden from that login as
    // well as from public sessions.
    return module.loggedIn == CKU_USER || !flagOf(object, CKA_PRIVATE, false);
}

// The values are copied as raw bytes, so the caller's template may go away after the call. When a
// type appears twice the later entry wins, and a count of 0 gives an empty object.
Object fromTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    Object object;
    for (CK_ULONG i = 0; i < count; ++i)
        object[attributes[i].type] =
            std::string(static_cast<const char*>(attributes[i].pValue), size_t(attributes[i].ulValueLen));
    return object;
}

// A private key is private unless its template says otherwise.
void addDefaults(Object& object)
{
    // CKA_CLASS must be in the object before this runs, or a private key would be taken for plain
    // data and become visible without a login.
    if (object.count(CKA_PRIVATE) == 0)
        object[CKA_PRIVATE] = flagBytes(numberOf(object, CKA_CLASS, CKO_DATA) == CKO_PRIVATE_KEY);
    if (object.count(CKA_TOKEN) == 0)
        object[CKA_TOKEN] = flagBytes(true);
}

// Compares byte for byte, length included. An attribute the object lacks never fits, not even when
// a default would stand for it elsewhere; an empty template fits every object.
bool fitsTemplate(const Object& object, const CK_ATTRIBUTE* wanted, CK_ULONG count)
{
    for (CK_ULONG i = 0; i < count; ++i)
    {
        const auto found = object.find(wanted[i].type);
        if (found == object.end()
            || found->second != std::string(static_cast<const char*>(wanted[i].pValue), size_t(wanted[i].ulValueLen)))
            return false;
    }
    return true;
}

// A text into a blank-padded info field.
void fill(CK_UTF8CHAR* field, size_t size, const std::string& text)
{
    // Blanks go in first and the text over them, without a closing NUL: "0001" in the 16-byte
    // serial number is followed by 12 blanks. Text longer than the field is cut.
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

// Runs call under the module's lock once the module is initialised, with the session when one
// is named.
template <typename Call>
CK_RV locked(Call call)
{
    // The mutex is not recursive, so call must not reach locked() or inSession() again; it would
    // wait for itself.
    ModuleState& module = state();
    const std::lock_guard<std::mutex> lock(module.mutex);
    if (!module.initialised)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    return call(module);
}

// The session reference given to call stays valid because sessions are only added or removed under
// the same lock, which is held until call returns.
template <typename Call>
CK_RV inSession(CK_SESSION_HANDLE handle, Call call)
{
    return locked([&](ModuleState& module) {
        const auto found = module.sessions.find(handle);
        return found == module.sessions.end() ? CKR_SESSION_HANDLE_INVALID : call(module, found->second);
    });
}

// Loads the token, runs change on it and writes it back when change succeeds.
template <typename Change>
CK_RV changeStore(Change change)
{
    // The token is read from its file for each change, so no copy is kept in memory that could
    // fall behind the file. When change fails nothing is written, and whatever it had altered in
    // store is dropped.
    TokenStore store;
    if (!loadStore(store))
        return CKR_DEVICE_ERROR;
    const CK_RV rv = change(store);
    if (rv == CKR_OK && !saveStore(store))
        return CKR_DEVICE_ERROR;
    return rv;
}

// ---- Module and slot ------------------------------------------------------------------------

CK_RV initialize(void* arguments)
{
    // Locks by itself instead of through locked(), which turns away every call until initialised
    // is set.
    ModuleState& module = state();
    const std::lock_guard<std::mutex> lock(module.mutex);
    // PKCS #11 requires pReserved to be null. The other members are not read.
    if (arguments != nullptr && static_cast<CK_C_INITIALIZE_ARGS*>(arguments)->pReserved != nullptr)
        return CKR_ARGUMENTS_BAD;
    // A second call changes nothing, so sessions and login of the first user in the process go on.
    if (module.initialised)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
#ifdef _WIN32
    // Our libcrypto is linked into the DLL: its exit handler would go to the process's _onexit
    // list and be called after the loader has unloaded us. Its memory goes with the process.
    if (!OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr))
        return CKR_GENERAL_ERROR;
#endif
    // The module locks with its own mutex: callers' locking functions are not needed.
    module.initialised = true;
    return CKR_OK;
}

CK_RV finalize(void* reserved)
{
    // As the standard demands, the reserved argument must be null.
    if (reserved != nullptr)
        return CKR_ARGUMENTS_BAD;
    // Going through locked() makes a second C_Finalize answer CKR_CRYPTOKI_NOT_INITIALIZED. The
    // token file is not touched; only what belongs to the process ends.
    return locked([](ModuleState& module) {
        module.sessions.clear();
        module.loggedIn = kNobody;
        module.initialised = false;
        return CKR_OK;
    });
}

// Serves both calls of the usual pair: with slots null it only reports the number, with a buffer
// it also fills it. Callers that do not insist on a present token are told of the slot in any
// case.
CK_RV getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* slots, CK_ULONG* count)
{
    if (count == nullptr)
        return CKR_ARGUMENTS_BAD;
    return locked([&](ModuleState&) {
        // Without a token file the slot is empty.
        const CK_ULONG have = tokenPresent && !storeNamed() ? 0 : 1;
        // The number needed is reported along with the error, so the caller can come back with a
        // larger buffer.
        if (slots != nullptr && *count < have)
        {
            *count = have;
            return CKR_BUFFER_TOO_SMALL;
        }
        // An empty slot list writes nothing, so a buffer of length 0 is fine then.
        if (slots != nullptr && have == 1)
            slots[0] = kSlot;
        *count = have;
        return CKR_OK;
    });
}

CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info)
{
    if (info == nullptr)
        return CKR_ARGUMENTS_BAD;
    return locked([&](ModuleState& module) {
        if (slot != kSlot)
            return CKR_SLOT_ID_INVALID;
        TokenStore store;
        // Asked before loading, so that an empty slot is told apart from a token file that cannot
        // be read.
        if (!storeNamed())
            return CKR_TOKEN_NOT_PRESENT;
        if (!loadStore(store))
            return CKR_DEVICE_ERROR;
        *info = CK_TOKEN_INFO();
        // This label and the constant fields below are what a pkcs11 URI is matched against, so
        // changing one breaks URIs that name it.
        fill(info->label, sizeof info->label, store.label);
        fill(info->manufacturerID, sizeof info->manufacturerID, "Zarn test module");
        fill(info->model, sizeof info->model, "test token");
        fill(info->serialNumber, sizeof info->serialNumber, "0001");
        // The time field is all blanks; the flags do not claim a clock on the token.
        fill(info->utcTime, sizeof info->utcTime, "");
        // The user PIN flag appears only after C_InitPIN has stored a PIN; a token fresh from
        // C_InitToken lacks it.
        info->flags = CKF_LOGIN_REQUIRED | (store.initialised ? CKF_TOKEN_INITIALIZED : 0)
                      | (store.userPin.empty() ? 0 : CKF_USER_PIN_INITIALIZED);
        info->ulMaxSessionCount = info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
        info->ulSessionCount = info->ulRwSessionCount = CK_ULONG(module.sessions.size());
        info->ulMaxPinLen = 255;
        info->ulMinPinLen = 4;
        // Tells the caller that memory sizes are not known, which is different from 0.
        info->ulTotalPublicMemory = info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
        info->ulTotalPrivateMemory = info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
        info->hardwareVersion.major = info->firmwareVersion.major = 1;
        return CKR_OK;
    });
}

CK_RV getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    if (info == nullptr)
        return CKR_ARGUMENTS_BAD;
    return locked([&](ModuleState&) {
        if (slot != kSlot)
            return CKR_SLOT_ID_INVALID;
        // Pair generation is known here although signsWith() does not list it, as it is no signing
        // mechanism.
        if (!signsWith(type) && type != CKM_RSA_PKCS_KEY_PAIR_GEN)
            return CKR_MECHANISM_INVALID;
        info->ulMinKeySize = kMinimumBits;
        info->ulMaxKeySize = kMaximumBits;
        // Each mechanism has one use. A caller that looks for CKF_SIGN, as tokenSignsWith does,
        // thus gets no for the pair generation.
        info->flags = type == CKM_RSA_PKCS_KEY_PAIR_GEN ? CKF_GENERATE_KEY_PAIR : CKF_SIGN;
        return CKR_OK;
    });
}

// Makes the token anew: label, security officer's PIN, no user PIN, no objects.
CK_RV initToken(CK_SLOT_ID slot, CK_UTF8CHAR* soPin, CK_ULONG soPinLength, CK_UTF8CHAR* label)
{
    if (soPin == nullptr || label == nullptr)
        return CKR_ARGUMENTS_BAD;
    return locked([&](ModuleState& module) {
        if (slot != kSlot)
            return CKR_SLOT_ID_INVALID;
        // Also ensures that nobody is logged in, since the login ends with the last session.
        if (!module.sessions.empty())
            return CKR_SESSION_EXISTS;
        TokenStore store;
        if (!storeNamed())
            return CKR_TOKEN_NOT_PRESENT;
        if (!loadStore(store))
            return CKR_DEVICE_ERROR;
        const std::string pin(reinterpret_cast<const char*>(soPin), soPinLength);
        // A token that is already initialised is wiped only with its present security officer's
        // PIN; a new one takes whatever PIN is given.
        if (store.initialised && pin != store.soPin)
            return CKR_PIN_INCORRECT;
        // PKCS #11 fixes the label at 32 bytes, blank-padded and without a NUL, so no length comes
        // with it.
        std::string text(reinterpret_cast<const char*>(label), 32);
        // For a label of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        // The handle counter outlives the wipe, so a handle of an erased object cannot come to
        // mean a new one.
        const CK_OBJECT_HANDLE nextHandle = store.nextHandle;
        store = TokenStore();
        store.nextHandle = nextHandle;
        store.label = text;
        store.soPin = pin;
        return saveStore(store) ? CKR_OK : CKR_DEVICE_ERROR;
    });
}

// ---- Sessions and login ---------------------------------------------------------------------

CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, void*, CK_NOTIFY, CK_SESSION_HANDLE* handle)
{
    if (handle == nullptr)
        return CKR_ARGUMENTS_BAD;
    return locked([&](ModuleState& module) {
        if (slot != kSlot)
            return CKR_SLOT_ID_INVALID;
        // The standard demands this flag on every call; sessions without it are a thing of the
        // past.
        if ((flags & CKF_SERIAL_SESSION) == 0)
            return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
        if (!storeNamed())
            return CKR_TOKEN_NOT_PRESENT;
        // The security officer may be logged in only while every session is read-write. login()
        // checks the same rule from the other side.
        if (module.loggedIn == CKU_SO && (flags & CKF_RW_SESSION) == 0)
            return CKR_SESSION_READ_WRITE_SO_EXISTS;
        *handle = module.nextSession++;
        // The index creates the session. A login made through another session holds for it at
        // once, so C_Login on it answers CKR_USER_ALREADY_LOGGED_IN.
        module.sessions[*handle].flags = flags;
        return CKR_OK;
    });
}

CK_RV closeSession(CK_SESSION_HANDLE handle)
{
    return locked([&](ModuleState& module) {
        // erase returns the number of entries removed, so an unknown handle shows as 0.
        if (module.sessions.erase(handle) == 0)
            return CKR_SESSION_HANDLE_INVALID;
        // The login ends with the last session.
        if (module.sessions.empty())
            module.loggedIn = kNobody;
        return CKR_OK;
    });
}

CK_RV closeAllSessions(CK_SLOT_ID slot)
{
    return locked([&](ModuleState& module) {
        if (slot != kSlot)
            return CKR_SLOT_ID_INVALID;
        // Unlike closeSession, this succeeds with no session open, too.
        module.sessions.clear();
        module.loggedIn = kNobody;
        return CKR_OK;
    });
}

CK_RV getSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO* info)
{
    if (info == nullptr)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session& session) {
        info->slotID = kSlot;
        info->flags = session.flags;
        info->ulDeviceError = 0;
        // The state is worked out at each call from the shared login and the session's own flags,
        // so after a logout every session reports a public state. TokenSession relies on that to
        // tell whether it must log in again. The security officer needs no read-only case, as such
        // sessions cannot exist beside that login.
        if (module.loggedIn == CKU_SO)
            info->state = CKS_RW_SO_FUNCTIONS;
        else if (module.loggedIn == CKU_USER)
            info->state = readWrite(session) ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
        else
            info->state = readWrite(session) ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
        return CKR_OK;
    });
}

CK_RV login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR* pin, CK_ULONG pinLength)
{
    if (pin == nullptr)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session&) {
        if (user != CKU_USER && user != CKU_SO)
            return CKR_USER_TYPE_INVALID;
        // Answered before the PIN is looked at: a second login of the same user gets this result
        // even with a wrong PIN.
        if (module.loggedIn == user)
            return CKR_USER_ALREADY_LOGGED_IN;
        if (module.loggedIn != kNobody)
            return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
        // One read-only session anywhere in the process is enough to refuse the security officer.
        if (user == CKU_SO)
            for (const auto& [other, session] : module.sessions)
                if (!readWrite(session))
                    return CKR_SESSION_READ_ONLY_EXISTS;
        TokenStore store;
        if (!loadStore(store))
            return CKR_DEVICE_ERROR;
        if (!store.initialised)
            return CKR_TOKEN_NOT_RECOGNIZED;
        const std::string& expected = user == CKU_SO ? store.soPin : store.userPin;
        // An empty stored PIN means none was set, as for the user between C_InitToken and
        // C_InitPIN. Without this check an empty PIN would log in.
        if (expected.empty())
            return CKR_USER_PIN_NOT_INITIALIZED;
        // Compared with its length, so a PIN may hold any bytes. Wrong attempts are not counted,
        // and the PIN is never locked.
        if (std::string(reinterpret_cast<const char*>(pin), pinLength) != expected)
            return CKR_PIN_INCORRECT;
        // Set for the module, not the session: all sessions of the process are logged in from here
        // on.
        module.loggedIn = user;
        return CKR_OK;
    });
}

CK_RV logout(CK_SESSION_HANDLE handle)
{
    return inSession(handle, [](ModuleState& module, Session&) {
        if (module.loggedIn == kNobody)
            return CKR_USER_NOT_LOGGED_IN;
        // Ends the login of every session, whichever one asked for it.
        module.loggedIn = kNobody;
        // Searches and signatures under way end too: a C_Sign whose C_SignInit came before the
        // logout gets CKR_OPERATION_NOT_INITIALIZED.
        for (auto& [other, session] : module.sessions)
            session.signing = session.finding = false;
        return CKR_OK;
    });
}

CK_RV initPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR* pin, CK_ULONG pinLength)
{
    if (pin == nullptr)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session&) {
        // No check for a read-write session is needed, because no other kind exists while the
        // security officer is logged in.
        if (module.loggedIn != CKU_SO)
            return CKR_USER_NOT_LOGGED_IN;
        return changeStore([&](TokenStore& store) {
            store.userPin.assign(reinterpret_cast<const char*>(pin), pinLength);
            return CKR_OK;
        });
    });
}

// ---- Objects --------------------------------------------------------------------------------

// The checks every change of objects makes: a writable session, and the user's login for a
// private object.
CK_RV mayWrite(const ModuleState& module, const Session& session, const Object& object)
{
    // Checked before the login, so a read-only session gets CKR_SESSION_READ_ONLY whoever is
    // logged in. The object must have had its defaults added, since a missing CKA_PRIVATE counts
    // as public here.
    if (!readWrite(session))
        return CKR_SESSION_READ_ONLY;
    if (flagOf(object, CKA_PRIVATE, false) && module.loggedIn != CKU_USER)
        return CKR_USER_NOT_LOGGED_IN;
    return CKR_OK;
}

CK_RV createObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* attributes, CK_ULONG count, CK_OBJECT_HANDLE* made)
{
    if ((attributes == nullptr && count > 0) || made == nullptr)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session& session) {
        Object object = fromTemplate(attributes, count);
        // The class cannot be defaulted: it decides whether the object becomes private.
        if (object.count(CKA_CLASS) == 0)
            return CKR_TEMPLATE_INCOMPLETE;
        addDefaults(object);
        // Must follow addDefaults(): a private key whose template does not mention CKA_PRIVATE
        // would otherwise be let in without a login.
        const CK_RV allowed = mayWrite(module, session, object);
        if (allowed != CKR_OK)
            return allowed;
        // The counter is saved together with the object, so handles go on rising from one process
        // to the next.
        return changeStore([&](TokenStore& store) {
            *made = store.nextHandle++;
            store.objects[*made] = object;
            return CKR_OK;
        });
    });
}

CK_RV destroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object)
{
    return inSession(handle, [&](ModuleState& module, Session& session) {
        return changeStore([&](TokenStore& store) {
            const auto found = store.objects.find(object);
            // An object the caller may not see is answered like one that does not exist, so its
            // presence is not given away.
            if (found == store.objects.end() || !visible(module, found->second))
                return CKR_OBJECT_HANDLE_INVALID;
            const CK_RV allowed = mayWrite(module, session, found->second);
            if (allowed == CKR_OK)
                store.objects.erase(found);
            // Any result but CKR_OK also keeps changeStore() from writing the file.
            return allowed;
        });
    });
}

CK_RV getAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    if (attributes == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session&) {
        TokenStore store;
        if (!loadStore(store))
            return CKR_DEVICE_ERROR;
        const auto found = store.objects.find(object);
        if (found == store.objects.end() || !visible(module, found->second))
            return CKR_OBJECT_HANDLE_INVALID;
        const Object& values = found->second;
        // Either mark is enough to guard the secret numbers. An object with neither attribute
        // counts as readable.
        const bool guarded = flagOf(values, CKA_SENSITIVE, false) || !flagOf(values, CKA_EXTRACTABLE, true);
        CK_RV rv = CKR_OK;
        // Every attribute is answered; the call's result is the last failure.
        for (CK_ULONG i = 0; i < count; ++i)
        {
            CK_ATTRIBUTE& attribute = attributes[i];
            const auto value = values.find(attribute.type);
            // Tested before the lookup's result, so a guarded key answers CKR_ATTRIBUTE_SENSITIVE
            // for a secret number even when it does not hold it.
            if (guarded && isSecret(attribute.type))
                rv = CKR_ATTRIBUTE_SENSITIVE;
            else if (value == values.end())
                rv = CKR_ATTRIBUTE_TYPE_INVALID;
            else if (attribute.pValue == nullptr)
            {
                // A null pValue asks for the length only; the caller then comes back with a buffer
                // of that size.
                attribute.ulValueLen = CK_ULONG(value->second.size());
                continue;
            }
            else if (attribute.ulValueLen < value->second.size())
                rv = CKR_BUFFER_TOO_SMALL;
            else
            {
                // Both successful branches end in continue, which passes over the line that marks
                // an attribute as failed.
                std::memcpy(attribute.pValue, value->second.data(), value->second.size());
                attribute.ulValueLen = CK_ULONG(value->second.size());
                continue;
            }
            // Reached by the failing branches only: this length shows the caller which of several
            // attributes could not be given.
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        }
        return rv;
    });
}

CK_RV findObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* wanted, CK_ULONG count)
{
    if (wanted == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session& session) {
        // A search must be ended with C_FindObjectsFinal before the next begins, even when all its
        // results were fetched.
        if (session.finding)
            return CKR_OPERATION_ACTIVE;
        TokenStore store;
        if (!loadStore(store))
            return CKR_DEVICE_ERROR;
        session.found.clear();
        session.nextFound = 0;
        // The matches are fixed now. Objects made later are not found by this search, and one
        // destroyed meanwhile is still listed, its handle then being invalid.
        for (const auto& [object, values] : store.objects)
            if (visible(module, values) && fitsTemplate(values, wanted, count))
                session.found.push_back(object);
        session.finding = true;
        return CKR_OK;
    });
}

CK_RV findObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* objects, CK_ULONG most, CK_ULONG* count)
{
    if (objects == nullptr || count == nullptr)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState&, Session& session) {
        if (!session.finding)
            return CKR_OPERATION_NOT_INITIALIZED;
        *count = 0;
        // Continues where the last call stopped: five matches fetched two at a time come as 2, 2,
        // 1 and then 0, which tells the caller it is done.
        while (*count < most && session.nextFound < session.found.size())
            objects[(*count)++] = session.found[session.nextFound++];
        return CKR_OK;
    });
}

CK_RV findObjectsFinal(CK_SESSION_HANDLE handle)
{
    return inSession(handle, [](ModuleState&, Session& session) {
        if (!session.finding)
            return CKR_OPERATION_NOT_INITIALIZED;
        // The list of handles may stay, as the next C_FindObjectsInit clears it.
        session.finding = false;
        return CKR_OK;
    });
}

CK_RV generateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_ATTRIBUTE* publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE* publicHandle, CK_OBJECT_HANDLE* privateHandle)
{
    if (mechanism == nullptr || publicHandle == nullptr || privateHandle == nullptr
        || (publicTemplate == nullptr && publicCount > 0) || (privateTemplate == nullptr && privateCount > 0))
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session& session) {
        if (mechanism->mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN)
            return CKR_MECHANISM_INVALID;
        Object publicKey = fromTemplate(publicTemplate, publicCount);
        Object privateKey = fromTemplate(privateTemplate, privateCount);
        // Class and key type are written over whatever the templates say, and before
        // addDefaults(), which needs the class to make the private key private and the public one
        // not.
        publicKey[CKA_CLASS] = numberBytes(CKO_PUBLIC_KEY);
        privateKey[CKA_CLASS] = numberBytes(CKO_PRIVATE_KEY);
        publicKey[CKA_KEY_TYPE] = privateKey[CKA_KEY_TYPE] = numberBytes(CKK_RSA);
        addDefaults(publicKey);
        addDefaults(privateKey);
        // Checked before the generation, which can take long, so a refused call costs nothing.
        const CK_RV allowed = mayWrite(module, session, privateKey);
        if (allowed != CKR_OK)
            return allowed;
        // The size comes from the public template alone; without CKA_MODULUS_BITS there is nothing
        // to go by.
        const CK_ULONG bits = numberOf(publicKey, CKA_MODULUS_BITS, 0);
        if (bits == 0)
            return CKR_TEMPLATE_INCOMPLETE;
        if (bits < kMinimumBits || bits > kMaximumBits)
            return CKR_KEY_SIZE_RANGE;
        const auto exponent = publicKey.find(CKA_PUBLIC_EXPONENT);
        // The exponent is passed as a copy, because generateRsaPair writes to the very object it
        // was found in. The module's lock is held throughout, so other calls wait until the pair
        // is made.
        const CK_RV made = generateRsaPair(bits, exponent == publicKey.end() ? std::string() : exponent->second,
                                           publicKey, privateKey);
        if (made != CKR_OK)
            return made;
        // Both halves are stored in one change, after generation has succeeded, so an error there
        // leaves no single half in the token.
        return changeStore([&](TokenStore& store) {
            *publicHandle = store.nextHandle++;
            *privateHandle = store.nextHandle++;
            store.objects[*publicHandle] = publicKey;
            store.objects[*privateHandle] = privateKey;
            return CKR_OK;
        });
    });
}

// ---- Signing --------------------------------------------------------------------------------

CK_RV signInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    if (mechanism == nullptr)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState& module, Session& session) {
        // A signature begun and not finished blocks a new one in this session; other sessions are
        // not affected.
        if (session.signing)
            return CKR_OPERATION_ACTIVE;
        if (!signsWith(mechanism->mechanism))
            return CKR_MECHANISM_INVALID;
        TokenStore store;
        if (!loadStore(store))
            return CKR_DEVICE_ERROR;
        const auto found = store.objects.find(key);
        // A handle that names nothing is CKR_OBJECT_HANDLE_INVALID, as SoftHSM2 answers.
        if (found == store.objects.end())
            return CKR_OBJECT_HANDLE_INVALID;
        // A hidden key is reported as a missing login, unlike in getAttributeValue(), and
        // TokenSession::run answers this code by logging in again and repeating the call.
        if (!visible(module, found->second))
            return CKR_USER_NOT_LOGGED_IN;
        // The defaults are chosen to fail: an object without a class counts as data, and one
        // without a key type as something other than RSA.
        if (numberOf(found->second, CKA_CLASS, CKO_DATA) != CKO_PRIVATE_KEY
            || numberOf(found->second, CKA_KEY_TYPE, CKK_VENDOR_DEFINED) != CKK_RSA)
            return CKR_KEY_TYPE_INCONSISTENT;
        // A key that does not say it may sign is refused; C_CreateObject adds no default for this.
        if (!flagOf(found->second, CKA_SIGN, false))
            return CKR_KEY_FUNCTION_NOT_PERMITTED;
        // Set only after every check has passed, so a failed C_SignInit leaves the session free
        // for another try.
        session.signing = true;
        session.mechanism = mechanism->mechanism;
        // With its own copy the session can finish the signature without reading the token file
        // again, even if the object is destroyed in between.
        session.key = found->second;
        return CKR_OK;
    });
}

CK_RV sign(CK_SESSION_HANDLE handle, CK_BYTE* data, CK_ULONG dataLength, CK_BYTE* signature, CK_ULONG* length)
{
    if ((data == nullptr && dataLength > 0) || length == nullptr)
        return CKR_ARGUMENTS_BAD;
    return inSession(handle, [&](ModuleState&, Session& session) {
        if (!session.signing)
            return CKR_OPERATION_NOT_INITIALIZED;
        // Every mechanism here gives exactly one modulus-sized block, so the length is known
        // before signing: 128 bytes for a 1024-bit key.
        const CK_ULONG size = CK_ULONG(modulusSize(session.key));
        // Asking for the length, or a buffer too small, leaves the operation running.
        if (signature == nullptr || *length < size)
        {
            // For a 1024-bit key, a null buffer gives CKR_OK and one of 100 bytes
            // CKR_BUFFER_TOO_SMALL; both report 128, and the caller can call again without a new
            // C_SignInit.
            const CK_RV rv = signature == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
            *length = size;
            return rv;
        }
        std::string out;
        const CK_RV rv = signWith(session.mechanism, session.key,
                                  std::string(reinterpret_cast<const char*>(data), dataLength), out);
        // The operation ends whether or not signing worked, so after an error the caller must
        // start again with C_SignInit.
        session.signing = false;
        session.key.clear();
        if (rv == CKR_OK)
        {
            // out fits: it is one modulus-sized block, and the buffer was checked against that
            // size above.
            std::memcpy(signature, out.data(), out.size());
            *length = CK_ULONG(out.size());
        }
        return rv;
    });
}

// Every function the module does not offer.
template <typename... Arguments>
CK_RV notSupported(Arguments...)
{
    // The compiler works out the argument types from each list member this is assigned to, so one
    // template fits all their signatures.
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// Declared ahead because the two need each other: makeList() stores this function's address, and
// its body calls makeList().
CK_RV getFunctionList(CK_FUNCTION_LIST** list);

// Every member is given a function. One left out would stay null from the braces below, and a
// caller using it would crash instead of getting an error code.
CK_FUNCTION_LIST makeList()
{
    CK_FUNCTION_LIST list {};
    list.version.major = 2;
    list.version.minor = 40;
    list.C_Initialize = initialize;
    list.C_Finalize = finalize;
    list.C_GetInfo = notSupported;
    list.C_GetFunctionList = getFunctionList;
    list.C_GetSlotList = getSlotList;
    list.C_GetSlotInfo = notSupported;
    list.C_GetTokenInfo = getTokenInfo;
    list.C_GetMechanismList = notSupported;
    list.C_GetMechanismInfo = getMechanismInfo;
    list.C_InitToken = initToken;
    list.C_InitPIN = initPin;
    list.C_SetPIN = notSupported;
    list.C_OpenSession = openSession;
    list.C_CloseSession = closeSession;
    list.C_CloseAllSessions = closeAllSessions;
    list.C_GetSessionInfo = getSessionInfo;
    list.C_GetOperationState = notSupported;
    list.C_SetOperationState = notSupported;
    list.C_Login = login;
    list.C_Logout = logout;
    list.C_CreateObject = createObject;
    list.C_CopyObject = notSupported;
    list.C_DestroyObject = destroyObject;
    list.C_GetObjectSize = notSupported;
    list.C_GetAttributeValue = getAttributeValue;
    list.C_SetAttributeValue = notSupported;
    list.C_FindObjectsInit = findObjectsInit;
    list.C_FindObjects = findObjects;
    list.C_FindObjectsFinal = findObjectsFinal;
    list.C_EncryptInit = notSupported;
    list.C_Encrypt = notSupported;
    list.C_EncryptUpdate = notSupported;
    list.C_EncryptFinal = notSupported;
    list.C_DecryptInit = notSupported;
    list.C_Decrypt = notSupported;
    list.C_DecryptUpdate = notSupported;
    list.C_DecryptFinal = notSupported;
    list.C_DigestInit = notSupported;
    list.C_Digest = notSupported;
    list.C_DigestUpdate = notSupported;
    list.C_DigestKey = notSupported;
    list.C_DigestFinal = notSupported;
    list.C_SignInit = signInit;
    list.C_Sign = sign;
    list.C_SignUpdate = notSupported;
    list.C_SignFinal = notSupported;
    list.C_SignRecoverInit = notSupported;
    list.C_SignRecover = notSupported;
    list.C_VerifyInit = notSupported;
    list.C_Verify = notSupported;
    list.C_VerifyUpdate = notSupported;
    list.C_VerifyFinal = notSupported;
    list.C_VerifyRecoverInit = notSupported;
    list.C_VerifyRecover = notSupported;
    list.C_DigestEncryptUpdate = notSupported;
    list.C_DecryptDigestUpdate = notSupported;
    list.C_SignEncryptUpdate = notSupported;
    list.C_DecryptVerifyUpdate = notSupported;
    list.C_GenerateKey = notSupported;
    list.C_GenerateKeyPair = generateKeyPair;
    list.C_WrapKey = notSupported;
    list.C_UnwrapKey = notSupported;
    list.C_DeriveKey = notSupported;
    list.C_SeedRandom = notSupported;
    list.C_GenerateRandom = notSupported;
    list.C_GetFunctionStatus = notSupported;
    list.C_CancelFunction = notSupported;
    list.C_WaitForSlotEvent = notSupported;
    return list;
}

CK_RV getFunctionList(CK_FUNCTION_LIST** list)
{
    // Built once and kept while the module is loaded, since callers hold on to the pointer. It
    // does not go through locked(), because the list must be available before C_Initialize.
    static CK_FUNCTION_LIST functions = makeList();
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    *list = &functions;
    return CKR_OK;
}

} // namespace

// The module's one export: the loader finds everything else through it.
extern "C"
#ifdef _WIN32
    __declspec(dllexport)
#else
    __attribute__((visibility("default")))
#endif
    CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    // The exported name and the list's own C_GetFunctionList member end in the same function, so
    // both hand out the same list.
    return getFunctionList(list);
}
