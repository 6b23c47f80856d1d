// write_floor <media folder> <target folder>: copies every file of the media
// folder, with its subfolders, into the target folder and does nothing else:
// no journal, no overwrite checks, no registry. It is the floor that an
// install of uncompressed media cannot go below. Each file is read and
// written through one buffer with plain ReadFile/WriteFile calls, the way an
// installer that copies from a "data" folder would. Prints the number of
// files and bytes; returns 0 when all were written, 1 on the first failure
// (named on stderr), 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/win/handle.h"

namespace {

constexpr DWORD kBufferSize = 1 << 20;

struct Totals {
    unsigned long files = 0;
    unsigned long long bytes = 0;
};

bool Fail(const wchar_t* what, const std::wstring& path) {
    std::fprintf(stderr, "write_floor: cannot %ls %ls (error %lu)\n", what, path.c_str(), ::GetLastError());
    return false;
}

bool CopyOne(const std::wstring& from, const std::wstring& to, std::vector<char>& buffer, Totals& totals) {
    const qiv::UniqueKernelHandle in(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return Fail(L"read", from);
    const qiv::UniqueKernelHandle out(
        ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return Fail(L"create", to);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.Get(), buffer.data(), kBufferSize, &got, nullptr)) return Fail(L"read", from);
        if (got == 0) break;
        DWORD written = 0;
        if (!::WriteFile(out.Get(), buffer.data(), got, &written, nullptr) || written != got)
            return Fail(L"write", to);
        totals.bytes += got;
    }
    ++totals.files;
    return true;
}

bool CopyFolder(const std::wstring& from, const std::wstring& to, std::vector<char>& buffer, Totals& totals) {
    if (!::CreateDirectoryW(to.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return Fail(L"create the folder", to);
    WIN32_FIND_DATAW found;
    const qiv::UniqueFindHandle find(::FindFirstFileW((from + L"\\*").c_str(), &found));
    if (!find) return Fail(L"list", from);
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const bool ok = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                            ? CopyFolder(from + L"\\" + name, to + L"\\" + name, buffer, totals)
                            : CopyOne(from + L"\\" + name, to + L"\\" + name, buffer, totals);
        if (!ok) return false;
    } while (::FindNextFileW(find.Get(), &found));
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_floor <media folder> <target folder>\n");
        return 2;
    }
    std::vector<char> buffer(kBufferSize);
    Totals totals;
    if (!CopyFolder(argv[1], argv[2], buffer, totals)) return 1;
    std::printf("write_floor: %lu files, %llu bytes\n", totals.files, totals.bytes);
    return 0;
}
