// tooltrace [arguments...]: stands in for a system tool in the tests. It
// appends one line to the file named by QIV_TOOLTRACE_LOG: its own path,
// "|", its current folder, "|" and its arguments as given; then it ends
// with the exit code that QIV_TOOLTRACE_EXIT holds (0 without it).
#include <windows.h>

#include <cwchar>
#include <string>

#include "core/win/handle.h"
#include "tools/win/command_tail.h"

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
    return length == 0 || length >= 1024 ? std::wstring() : std::wstring(buffer, length);
}

}  // namespace

int wmain() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring line =
        std::wstring(self) + L"|" + folder + L"|" + qiv::tools::SkipArguments(::GetCommandLineW(), 1) + L"\r\n";
    const std::wstring log = Environment(L"QIV_TOOLTRACE_LOG");
    if (!log.empty()) {
        const qiv::UniqueKernelHandle file(::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                                nullptr, nullptr);
        std::string utf8(static_cast<size_t>(bytes), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr,
                              nullptr);
        DWORD written = 0;
        if (file.Valid()) ::WriteFile(file.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
    const std::wstring code = Environment(L"QIV_TOOLTRACE_EXIT");
    return code.empty() ? 0 : static_cast<int>(std::wcstol(code.c_str(), nullptr, 10));
}
