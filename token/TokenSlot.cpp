/*
 * Picks a slot by reading the info of each present token and comparing it with the attributes the
 * URI gives. Exactly one match is accepted; a separate query tells whether a slot's token signs
 * with a mechanism.
 */
#include "token/TokenSlot.h"

#include "token/ReturnValues.h"

#include <vector>

using Zarn::ZString;

namespace
{

// A token's info field: blank-padded, not NUL-terminated.
std::string infoField(const unsigned char* field, size_t size)
{
    // Only the end is stripped: "My Token" and 24 blanks give "My Token", and an all-blank field
    // gives an empty string.
    while (size > 0 && field[size - 1] == ' ')
        --size;
    return std::string(reinterpret_cast<const char*>(field), size);
}

bool tokenMatches(const Pkcs11Uri& uri, const CK_TOKEN_INFO& info)
{
    // An attribute the URI leaves out matches any token; one it gives must equal the whole
    // stripped field.
    return (!uri.hasToken || uri.token == infoField(info.label, sizeof info.label))
           && (!uri.hasManufacturer || uri.manufacturer == infoField(info.manufacturerID, sizeof info.manufacturerID))
           && (!uri.hasSerial || uri.serial == infoField(info.serialNumber, sizeof info.serialNumber))
           && (!uri.hasModel || uri.model == infoField(info.model, sizeof info.model));
}

} // namespace

bool findTokenSlot(CK_FUNCTION_LIST& functions, const Pkcs11Uri& uri, CK_SLOT_ID& slot, ZString& label, ZString& error)
{
    CK_ULONG count = 0;
    // The first call only asks for the number of slots; with none, the second is skipped and the
    // search ends in "no token matches".
    CK_RV rv = functions.C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    if (rv == CKR_OK && count > 0)
        rv = functions.C_GetSlotList(CK_TRUE, slots.data(), &count);
    if (rv != CKR_OK)
    {
        error = callFailure("C_GetSlotList", rv);
        return false;
    }
    // The second call may report fewer slots than the first, when a token was pulled out in
    // between.
    slots.resize(count);
    int found = 0;
    for (CK_SLOT_ID candidate : slots)
    {
        CK_TOKEN_INFO info {};
        if (functions.C_GetTokenInfo(candidate, &info) != CKR_OK || !tokenMatches(uri, info))
            continue;
        // The count goes on after the first match to notice a second, so slot and label may be set
        // even when the result is false.
        if (found++ == 0)
        {
            slot = candidate;
            label = ZString(infoField(info.label, sizeof info.label).c_str());
        }
    }
    if (found == 1)
        return true;
    error = found == 0 ? ZString("no token matches") : ZString("several tokens match: name one with token= or serial=");
    return false;
}


bool tokenSignsWith(CK_FUNCTION_LIST& functions, CK_SLOT_ID slot, CK_MECHANISM_TYPE mechanism)
{
    CK_MECHANISM_INFO info {};
    return functions.C_GetMechanismInfo(slot, mechanism, &info) == CKR_OK && (info.flags & CKF_SIGN) != 0;
}
