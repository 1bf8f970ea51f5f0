/*
 * Hands all callers one shared IniUserDefaults.
 */
#include "Services/UserDefaults.h"

#include "Services/IniUserDefaults.h"

UserDefaults& UserDefaults::standard()
{
    // Built on the first call, which fixes the path.
    static IniUserDefaults defaults(IniUserDefaults::standardFilePath());
    return defaults;
}
