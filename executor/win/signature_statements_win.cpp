// Win32 back-end of the signature statement's table: the Authenticode
// checks of media/win/authenticode_win.cpp and the calling thread's WOW64
// file-system redirection.
#include <windows.h>

#include "core/win/platform_mode.h"
#include "executor/signature_statements.h"
#include "media/authenticode.h"

namespace qiv {

SignatureStatementFunctions& SignatureStatementSystem() {
    static SignatureStatementFunctions table{
        IsFileSigned, IsFileSignedBy, GetFileSigner,
        [] { DisableFsRedirection(false); },
        [] { RevertFsRedirection(false); },
    };
    return table;
}

}  // namespace qiv
