/*
 * Supplies the PIN prompt as a callback and opens token keys with it. openHeldKey hands the
 * callback to openTokenKey and wraps any failure in a message naming the key and its file.
 */
#include "cli/TokenKeys.h"

#include "base/platform/Platform.h"
#include "crypto/SecureBuffer.h"
#include "token/TokenKey.h"

using Zarn::ZString;

namespace
{

// Room for any PIN a token takes (they are at most a few dozen characters).
constexpr size_t kPinCapacity = 256;

bool askForPin(const ZString& tokenLabel, SecureBuffer& pin, ZString& error)
{
    char typed[kPinCapacity];
    size_t length = 0;
    // A variable that is set but empty counts as no PIN, so the terminal is asked next.
    bool got = Zarn::platform::environmentSecret(kPinVariable, typed, sizeof typed, length) && length > 0;
    if (!got)
    {
        const ZString prompt = "PIN for token '" + tokenLabel + "': ";
        got = Zarn::platform::readHiddenLine(prompt.text(), typed, sizeof typed, length);
        if (!got)
            error = ZString::format("no PIN for token '%s': set %s, add pin-source=file:PATH to the key's URI, or "
                                    "run on a terminal",
                                    tokenLabel.text(), kPinVariable);
    }
    if (got)
        pin.append(reinterpret_cast<const uint8_t*>(typed), length);
    // Runs on success and failure alike, so the PIN does not stay on the stack; keep any new
    // return below it.
    wipeMemory(typed, sizeof typed);
    return got;
}

} // namespace

PinSource commandLinePin()
{
    return askForPin;
}

bool openHeldKey(const TKey& key, std::string& error)
{
    // Keys from files need no opening, so callers can pass any key without checking first.
    if (!key.isHeldInToken())
        return true;
    ZString why;
    if (openTokenKey(key.keyText, commandLinePin(), why))
        return true;
    error = "key '" + std::string(key.name.text()) + "' in " + key.keyFilePath.text() + ": " + why.text();
    return false;
}
