// Extraction speed of the engine's ArchiveExtract (over qiv.lib) against
// 7-Zip's own console program, both on the same archive under the same
// Wine, in one run. Not a GoogleTest or
// Google Benchmark program: it is a Windows console program that
// bench/archive/extract-bench.sh runs.
//   extract_speed <archive> <work folder> <7z.exe> [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "media/win/archive.h"
#include "media/win/archive_library.h"

namespace {

// Seconds on the performance counter. Only the difference of two calls has a meaning. The
// frequency is fixed while the system runs, so it is read once.
double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Bytes of all files below the folder.
unsigned long long TreeBytes(const std::wstring& folder) {
    unsigned long long total = 0;
    WIN32_FIND_DATAW fd;
    // A folder that is missing or cannot be listed counts as 0 bytes, the same as an empty one.
    qiv::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &fd));
    if (!find) return 0;
    do {
        const std::wstring name = fd.cFileName;
        // Following "." or ".." would make the recursion go round in the same folder or climb out
        // of the tree.
        if (name == L"." || name == L"..") continue;
        // A file's size comes in two 32-bit halves: 5,368,709,120 bytes arrive as high 1 and low
        // 1,073,741,824.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) total += TreeBytes(folder + L"\\" + name);
        else total += (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    } while (::FindNextFileW(find.Get(), &fd));
    return total;
}

// Empties the folder depth first, because RemoveDirectoryW takes only an empty one. Results are
// not looked at: a missing folder is no error, and whatever cannot be deleted stays behind
// together with its parent folders.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    {
        // The inner block closes the search handle before the folder is removed; an open search
        // would keep the folder in use.
        qiv::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &fd));
        if (find) {
            do {
                const std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = folder + L"\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
                else ::DeleteFileW(path.c_str());
            } while (::FindNextFileW(find.Get(), &fd));
        }
    }
    ::RemoveDirectoryW(folder.c_str());
}

// Runs the program with its output thrown away, waits for it without a time limit and answers true
// only for exit code 0.
bool RunConsole(const std::wstring& exe, const std::wstring& arguments) {
    // The quoted path comes first because the child takes the first word as its own name.
    // CreateProcessW may write into this buffer, so it must be a string that can be changed.
    std::wstring command = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // The child can write to this handle only if it is marked inheritable and CreateProcessW is
    // told to pass handles on (the TRUE below).
    qiv::UniqueKernelHandle nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ::SetHandleInformation(nul.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    si.hStdOutput = si.hStdError = nul.Get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return false;
    qiv::UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
    ::WaitForSingleObject(process.Get(), INFINITE);
    // Starts as a failure, so that an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    ::GetExitCodeProcess(process.Get(), &code);
    return code == 0;
}

// One time per round, and the output size of the latest round.
struct Result {
    std::vector<double> seconds;
    unsigned long long bytes = 0;
};

// Takes a copy because it sorts the times. There must be at least one, which wmain ensures. The
// median is the element at size / 2: index 1 of 3 rounds, index 2 of 4 (the slower of the middle
// two). The rate uses the best time and megabytes of 1,000,000 bytes.
void Report(const char* what, Result r) {
    std::sort(r.seconds.begin(), r.seconds.end());
    const double best = r.seconds.front(), median = r.seconds[r.seconds.size() / 2];
    std::printf("%-16s best %8.0f ms  median %8.0f ms  %7.1f MB/s  (%llu bytes out)\n", what, best * 1000,
                median * 1000, r.bytes / best / 1e6, r.bytes);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 4) {
        std::fprintf(stderr, "usage: extract_speed <archive> <work folder> <7z.exe> [rounds]\n");
        return 2;
    }
    const std::wstring archive = argv[1], work = argv[2], sevenZip = argv[3];
    // _wtoi gives 0 for text that is no number; the lower bound turns that, and negative counts,
    // into one round.
    const int rounds = argc > 4 ? std::max(1, _wtoi(argv[4])) : 3;
    ::CreateDirectoryW(work.c_str(), nullptr);
    const std::wstring libraryFolder = work + L"\\lib7z";
    ::CreateDirectoryW(libraryFolder.c_str(), nullptr);
    // The function table must be filled before the next call goes through it.
    qiv::ArchiveLibraryApi() = qiv::ImportedArchiveLibrary();
    if (!qiv::ArchiveLibraryApi().Set7zipDllDirectory(libraryFolder.c_str())) {
        std::fprintf(stderr, "Set7zipDllDirectory failed: %d\n", qiv::ArchiveLibraryApi().GetLastArchiveError());
        return 1;
    }
    Result lib, console;
    for (int i = 0; i < rounds; ++i) {
        const std::wstring a = work + L"\\out-lib", b = work + L"\\out-7z";
        // Both outputs go before the clock starts, so deleting is not timed and neither side meets
        // files of an earlier round.
        RemoveTree(a);
        RemoveTree(b);
        double t = Now();
        qiv::Text error;
        if (!qiv::ArchiveExtract(qiv::FromW(archive.c_str()), u"", qiv::FromW(a.c_str()), true, true, error,
                                 nullptr)) {
            std::fprintf(stderr, "ArchiveExtract failed: %s\n", qiv::ToUtf8(error).c_str());
            return 1;
        }
        // The time is taken before TreeBytes walks the output, which would otherwise count as
        // extraction.
        lib.seconds.push_back(Now() - t);
        lib.bytes = TreeBytes(a);
        t = Now();
        // 7-Zip wants the folder directly after -o, so the quotes enclose the whole switch:
        // "-oC:\w\out-7z". -y answers its questions, which nobody would see here.
        if (!RunConsole(sevenZip, L"x -y -bso0 -bsp0 \"-o" + b + L"\" \"" + archive + L"\"")) {
            std::fprintf(stderr, "7z.exe failed\n");
            return 1;
        }
        console.seconds.push_back(Now() - t);
        console.bytes = TreeBytes(b);
    }
    Report("ArchiveExtract", lib);
    Report("7z.exe", console);
    RemoveTree(work + L"\\out-lib");
    RemoveTree(work + L"\\out-7z");
    // Differing sizes fail the run, since the two times would then not be for the same work.
    return lib.bytes == console.bytes ? 0 : 1;
}
