// runexit <program> [arguments...]: runs a program, waits for it and prints
// its full 32-bit exit code as "exit code <n>" (signed), which a shell
// cannot see past the low 8 bits. Returns 0 when the program ran, 1 when
// it could not be started.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/started_program.h"

int wmain() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), 1);
    if (cmd.empty()) {
        std::fprintf(stderr, "usage: runexit <program> [arguments...]\n");
        return 2;
    }
    const std::optional<qiv::tools::StartedProgram> started = qiv::tools::StartProgram(cmd, "runexit", "program");
    if (!started) return 1;
    const qiv::UniqueKernelHandle& process = started->process;
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
