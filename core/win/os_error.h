// Turning a failed Win32 call into an exception that carries its error code
// and the place that raised it.
#pragma once

#include <windows.h>

#include "core/source_location.h"
#include "core/text.h"

namespace qiv {

// The system's text for an error code, without a trailing line break;
// empty when the system has none.
Text SystemErrorText(DWORD code);

// Raises EOSError "System Error.  Code: <code>.\r\n<text>" for `code`.
[[noreturn]] void RaiseOSError(DWORD code, SourceLocation where = SourceLocation::current());

// The same for GetLastError().
[[noreturn]] void RaiseLastOSError(SourceLocation where = SourceLocation::current());

// After a Win32 call that reports its failure through GetLastError(): when
// `failed`, raises EOSError with that code (read before anything else
// runs). Its message is the one RaiseOSError gives, or the site's own
// `message`, in which "%d" stands for the code in decimal; a message
// without "%d" is taken as it is.
void ThrowLastErrorIf(bool failed, SourceLocation where = SourceLocation::current());
void ThrowLastErrorIf(bool failed, TextView message, SourceLocation where = SourceLocation::current());

// After a call that answers an HRESULT: when it failed, raises EOSError
// with the HRESULT as its code and `message`, in which "%s" stands for the
// code as "0x" and eight upper-case hexadecimal digits.
void ThrowIfFailed(HRESULT hr, TextView message, SourceLocation where = SourceLocation::current());

}  // namespace qiv
