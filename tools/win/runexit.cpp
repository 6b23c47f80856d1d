// runexit <program> [arguments...]: runs a program, waits for it and prints
// its full 32-bit exit code as "exit code <n>" (signed), which a shell
// cannot see past the low 8 bits. Returns 0 when the program ran, 1 when
// it could not be started.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"

int wmain() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), 1);
    if (cmd.empty()) {
        std::fprintf(stderr, "usage: runexit <program> [arguments...]\n");
        return 2;
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "runexit: cannot start the program (error %lu)\n", ::GetLastError());
        return 1;
    }
    qiv::UniqueKernelHandle process(pi.hProcess);
    qiv::UniqueKernelHandle thread(pi.hThread);
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
