// runpeak <rounds> <list file>: runs each program of the list <rounds>
// times, round by round in list order, and prints what each run took.
// Each line of the list (UTF-8) is a label, a blank and the command line
// to run; blank lines are skipped.
//
// Every round runs each program twice. The timed run waits without
// looking at the process and prints
//     time <label> <exit code> <milliseconds from CreateProcess to its end>
// The memory run reads the process's memory counters over and over until
// it ends and prints
//     memory <label> <exit code> <peak working set KB> <peak private KB>
// The peak working set is the system's own high-water mark; the private
// figure, which the system reports only as a current value, is the
// highest that the reads saw. Both are the last reads before the process
// ended (the counters are gone after that).
//
// A hidden window of this program holds the desktop for all runs, so that
// no run pays for starting one. Returns 0 when every program ran, 1 when
// one could not be started, 2 on a usage error.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace {

using qiv::Text;

struct Program {
    Text label;
    std::wstring commandLine;
};

std::vector<Program> ReadList(const Text& path) {
    std::vector<Program> programs;
    qiv::TextReader reader = qiv::TextReader::FromFile(path);
    while (!reader.AtEnd()) {
        const Text line = reader.ReadLine();
        const size_t blank = line.find(u' ');
        const size_t command = line.find_first_not_of(u' ', blank);
        if (blank == 0 || command == Text::npos) continue;
        programs.push_back({line.substr(0, blank), qiv::W(line.substr(command))});
    }
    return programs;
}

// Handles the messages that reached this thread's window.
void PumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

struct Started {
    qiv::UniqueKernelHandle process;
    LARGE_INTEGER at{};
};

bool Start(const Program& program, Started& started) {
    std::wstring commandLine = program.commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ::QueryPerformanceCounter(&started.at);
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "runpeak: cannot start %ls (error %lu)\n", program.commandLine.c_str(), ::GetLastError());
        return false;
    }
    started.process.Reset(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return true;
}

long ExitCodeOf(HANDLE process) {
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return static_cast<long>(static_cast<LONG>(code));
}

bool TimedRun(const Program& program) {
    Started started;
    if (!Start(program, started)) return false;
    HANDLE process = started.process.Get();
    while (::MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) PumpMessages();
    LARGE_INTEGER end, frequency;
    ::QueryPerformanceCounter(&end);
    ::QueryPerformanceFrequency(&frequency);
    const double ms = static_cast<double>(end.QuadPart - started.at.QuadPart) * 1000.0 /
                      static_cast<double>(frequency.QuadPart);
    std::printf("time %ls %ld %.2f\n", qiv::W(program.label), ExitCodeOf(process), ms);
    return true;
}

bool MemoryRun(const Program& program) {
    Started started;
    if (!Start(program, started)) return false;
    HANDLE process = started.process.Get();
    SIZE_T peakWorkingSet = 0;
    SIZE_T peakPrivate = 0;
    while (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof(counters);
        // A read after the end answers zeros, which change nothing here.
        if (::GetProcessMemoryInfo(process, &counters, sizeof(counters))) {
            peakWorkingSet = std::max(peakWorkingSet, counters.PeakWorkingSetSize);
            peakPrivate = std::max(peakPrivate, counters.PagefileUsage);
        }
        PumpMessages();
    }
    std::printf("memory %ls %ld %lu %lu\n", qiv::W(program.label), ExitCodeOf(process),
                static_cast<unsigned long>(peakWorkingSet / 1024), static_cast<unsigned long>(peakPrivate / 1024));
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const int rounds = argc == 3 ? _wtoi(argv[1]) : 0;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: runpeak <rounds> <list file>\n");
        return 2;
    }
    const std::vector<Program> programs = ReadList(qiv::FromW(argv[2]));
    if (programs.empty()) {
        std::fprintf(stderr, "runpeak: the list names no program\n");
        return 2;
    }
    const qiv::UniqueWindow desktopHolder(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                                            nullptr, ::GetModuleHandleW(nullptr), nullptr));
    PumpMessages();
    for (int round = 0; round < rounds; ++round) {
        for (const Program& program : programs)
            if (!TimedRun(program)) return 1;
        for (const Program& program : programs)
            if (!MemoryRun(program)) return 1;
    }
    return 0;
}
