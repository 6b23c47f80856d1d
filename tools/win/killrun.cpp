// killrun <delay ms> <program> [arguments...]: starts the program, waits at
// most <delay ms> milliseconds for it to end by itself and otherwise ends
// it hard (exit code 1), together with every process it started that is
// still running (they share a job object), as a power cut would: no
// unwinding, no handler of the program runs, and no child of it (a
// registration program it waits for) goes on changing the system. Prints
//     killed after <ms> ms
// or, when the program was quicker,
//     ended after <ms> ms with exit code <n>
// and returns 0; 1 when the program could not be started or ended, 2 on a
// usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"
#include "tools/win/started_program.h"

namespace {

double MillisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    wchar_t* end = nullptr;
    const unsigned long delay = argc >= 3 ? std::wcstoul(argv[1], &end, 10) : 0;
    if (argc < 3 || end == argv[1] || *end != L'\0') {
        std::fprintf(stderr, "usage: killrun <delay ms> <program> [arguments...]\n");
        return 2;
    }
    std::wstring cmd = qiv::tools::SkipArguments(::GetCommandLineW(), 2);
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    const qiv::UniqueKernelHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        std::fprintf(stderr, "killrun: cannot create a job object (error %lu)\n", ::GetLastError());
        return 1;
    }
    // Started suspended, so that it is in the job before it can start a
    // process of its own.
    const std::optional<qiv::tools::StartedProgram> started =
        qiv::tools::StartProgram(cmd, "killrun", "program", CREATE_SUSPENDED);
    if (!started) return 1;
    const qiv::UniqueKernelHandle& process = started->process;
    const qiv::UniqueKernelHandle& thread = started->thread;
    if (!::AssignProcessToJobObject(job.Get(), process.Get())) {
        std::fprintf(stderr, "killrun: cannot put the program into a job (error %lu)\n", ::GetLastError());
        ::TerminateProcess(process.Get(), 1);
        return 1;
    }
    ::ResumeThread(thread.Get());
    if (::WaitForSingleObject(process.Get(), delay) == WAIT_TIMEOUT) {
        const double at = MillisecondsSince(start);
        // The program may end by itself between the wait and here; then
        // its own exit code stands.
        const bool running = ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
        if (running && ::TerminateJobObject(job.Get(), 1)) {
            ::WaitForSingleObject(process.Get(), INFINITE);
            std::printf("killed after %.0f ms\n", at);
            return 0;
        }
    }
    if (::WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "killrun: the program did not end (error %lu)\n", ::GetLastError());
        return 1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    std::printf("ended after %.0f ms with exit code %ld\n", MillisecondsSince(start),
                static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
