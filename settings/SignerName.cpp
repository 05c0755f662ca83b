/*
 * Picks a name by falling through three sources, asking the platform only when the configured text
 * is blank.
 */
#include "settings/SignerName.h"

#include "base/platform/Platform.h"

Zarn::ZString chooseSignerName(const Zarn::ZString& configured)
{
    const Zarn::ZString trimmed = configured.trim();
    if (!trimmed.isEmpty())
        return trimmed;
    const Zarn::ZString fullName = Zarn::platform::userFullName();
    if (!fullName.isEmpty())
        return fullName;
    return Zarn::platform::userLoginName();
}
