// Starting the program that a Windows-side tool runs: the tail of the
// tool's own command line, as written.
#pragma once

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/win/handle.h"

namespace qiv::tools {

struct StartedProgram {
    UniqueKernelHandle process;
    UniqueKernelHandle thread;
    DWORD id = 0;
};

// Starts `commandLine` with the creation `flags`; when it cannot be
// started, says so on the error output as "<tool>: cannot start the
// <what> (error N)" and answers nothing.
inline std::optional<StartedProgram> StartProgram(std::wstring commandLine, const char* tool, const char* what,
                                                  DWORD flags = 0) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "%s: cannot start the %s (error %lu)\n", tool, what, ::GetLastError());
        return std::nullopt;
    }
    return StartedProgram{UniqueKernelHandle(pi.hProcess), UniqueKernelHandle(pi.hThread), pi.dwProcessId};
}

}  // namespace qiv::tools
