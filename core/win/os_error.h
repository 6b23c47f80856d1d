// Turning a failed Win32 call into an exception that carries its error code.
#pragma once

#include <windows.h>

#include "core/text.h"

namespace qiv {

// The system's text for an error code, without a trailing line break;
// empty when the system has none.
Text SystemErrorText(DWORD code);

// Raises EOSError "System Error.  Code: <code>.\r\n<text>" for `code`.
[[noreturn]] void RaiseOSError(DWORD code);

// The same for GetLastError().
[[noreturn]] void RaiseLastOSError();

}  // namespace qiv
