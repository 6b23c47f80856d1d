// holdrun <file> <program> [arguments...]: opens the file for reading with
// no sharing, as a program that has it in use would, runs the program and
// waits for it, then lets the file go. Prints
//     exit code <n>
// with the program's full 32-bit exit code and returns 0; 1 when the file
// could not be opened or the program could not be started, 2 on a usage
// error.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/started_program.h"

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: holdrun <file> <program> [arguments...]\n");
        return 2;
    }
    const qiv::UniqueKernelHandle held(
        ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held.Valid()) {
        std::fprintf(stderr, "holdrun: cannot open the file (error %lu)\n", ::GetLastError());
        return 1;
    }
    std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), 2);
    const std::optional<qiv::tools::StartedProgram> started = qiv::tools::StartProgram(cmd, "holdrun", "program");
    if (!started) return 1;
    const qiv::UniqueKernelHandle& process = started->process;
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("exit code %lu\n", static_cast<unsigned long>(code));
    return 0;
}
