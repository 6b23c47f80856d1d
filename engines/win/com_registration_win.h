// The OLE automation entry point that the type-library road binds at run
// time from the already loaded oleaut32.dll: UnRegisterTypeLib, which old
// systems lack (their type libraries cannot be unregistered). A test may
// empty it to reach the answer for such a system.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace qiv {

struct OleAutomationFunctions {
    HRESULT(WINAPI* UnRegisterTypeLib)(REFGUID library, WORD major, WORD minor, LCID locale, SYSKIND kind) = nullptr;
};

OleAutomationFunctions& OleAutomationApi();

}  // namespace qiv
