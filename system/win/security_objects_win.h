// The system's security calls behind the security objects and the
// permission override: one replaceable entry each, so that a test can
// capture what would be written where Windows would not show it (file and
// folder access lists have no effect under Wine).
#pragma once

#include <windows.h>

#include <aclapi.h>

#include "core/text.h"
#include "system/security_objects.h"

namespace qiv {

struct SecurityCallFunctions {
    DWORD(WINAPI* GetNamedSecurityInfoW)(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID* owner,
                                         PSID* group, PACL* dacl, PACL* sacl,
                                         PSECURITY_DESCRIPTOR* descriptor) = ::GetNamedSecurityInfoW;
    DWORD(WINAPI* SetNamedSecurityInfoW)(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner,
                                         PSID group, PACL dacl, PACL sacl) = ::SetNamedSecurityInfoW;
};

SecurityCallFunctions& SecurityCalls();

// What a security descriptor's owner, DACL and DACL protection read as
// (the DACL parsed from its bytes); a DACL that cannot be parsed reads as
// an empty list.
SecurityReading ReadingOf(PSECURITY_DESCRIPTOR descriptor, PSID owner, PACL dacl);

}  // namespace qiv
