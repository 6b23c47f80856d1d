#include <windows.h>

#include "core/process_end.h"

namespace qiv {

void TerminateNow(int exitCode) {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
    // TerminateProcess of the own process does not return; should it fail,
    // end all the same.
    ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace qiv
