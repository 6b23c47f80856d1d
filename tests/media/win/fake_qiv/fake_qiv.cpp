// A test double of the archive library, built as a DLL named "qiv.lib" so
// that a copy of the engine beside it imports it. It extracts nothing real:
//  - QIV_FAKE_QIV_EXTRACT: comma-separated error numbers answered by the
//    successive ExtractArchive calls of the process (0 = success); calls
//    beyond the list succeed. A successful call writes one small file per
//    listed item into the target folder.
//  - QIV_FAKE_QIV_LOG: file to which every call appends one UTF-8 line
//    "call|field|field..." (see the functions below), followed by one line
//    "item|<name>" per listed item.
// The other entry points fail with error 50. The signatures are the
// library's own (archive/qiv_lib.h), declared here as exports.
#define QIV_LIB_BUILDING
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/qiv_lib.h"

namespace {

int32_t g_lastError = 0;
int g_extractCalls = 0;

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 4096);
    return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

std::string Utf8(const std::wstring& s) {
    if (s.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void Log(const std::wstring& line) {
    const std::wstring path = Env(L"QIV_FAKE_QIV_LOG");
    if (path.empty()) return;
    HANDLE f = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string bytes = Utf8(line) + "\r\n";
    DWORD written = 0;
    ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(f);
}

std::wstring Str(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(L"(null)"); }
std::wstring Num(long long v) { return std::to_wstring(v); }

// The error number scripted for the n-th ExtractArchive call (0-based).
int32_t ScriptedExtractError(int n) {
    const std::wstring script = Env(L"QIV_FAKE_QIV_EXTRACT");
    size_t start = 0;
    for (int i = 0; start <= script.size(); ++i) {
        size_t end = script.find(L',', start);
        if (end == std::wstring::npos) end = script.size();
        if (i == n) return end > start ? std::wcstol(script.substr(start, end - start).c_str(), nullptr, 10) : 0;
        start = end + 1;
    }
    return 0;
}

}  // namespace

extern "C" {

__declspec(dllexport) int32_t WINAPI Set7zipDllDirectory(const wchar_t* folder) {
    Log(L"workfolder|" + Str(folder));
    return 1;
}

__declspec(dllexport) void* WINAPI OpenListArchive(const wchar_t*, uint32_t, qiv::ArchivePasswordProc, uint32_t,
                                                  uint32_t, uint32_t, const wchar_t*, qiv::ArchiveListEntry**,
                                                  int32_t*) {
    Log(L"list");
    g_lastError = 50;
    return nullptr;
}

__declspec(dllexport) int32_t WINAPI CloseListArchive(void*) { return 1; }

// Logs "extract|archive|target|mode|password|callback password|overwrite
// answer|query answer|progress answer|count".
__declspec(dllexport) int32_t WINAPI ExtractArchive(const wchar_t* archive, uint32_t, const wchar_t* target,
                                                    qiv::TSZW_TARGETFILES* files, uint32_t mode,
                                                    const wchar_t* password,
                                                    qiv::ArchivePasswordProc passwordCallback,
                                                    qiv::ArchiveProgressProc progress, qiv::ArchiveQueryProc query,
                                                    qiv::ArchiveOverwriteProc overwrite) {
    std::wstring fromCallback = L"(none)";
    if (passwordCallback) {
        std::vector<wchar_t> buffer(qiv::kArchivePasswordCapacity, L'\0');
        if (passwordCallback(buffer.data()) != 0) fromCallback = buffer.data();
    }
    const int32_t overwriteAnswer = overwrite ? overwrite(nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0) : -1;
    const int32_t queryAnswer = query ? query(0, nullptr) : -1;
    const int32_t progressAnswer = progress ? progress(L"item", 1, 2) : -1;
    const int count = files ? files->Count : -1;
    Log(L"extract|" + Str(archive) + L"|" + Str(target) + L"|" + Num(mode) + L"|" + Str(password) + L"|" +
        fromCallback + L"|" + Num(overwriteAnswer) + L"|" + Num(queryAnswer) + L"|" + Num(progressAnswer) + L"|" +
        Num(count));
    for (int i = 0; files && i < files->Count; ++i) Log(L"item|" + Str(files->Files[i]));

    g_lastError = ScriptedExtractError(g_extractCalls++);
    if (g_lastError != 0) return 0;
    for (int i = 0; files && target && i < files->Count; ++i) {
        const std::wstring path = std::wstring(target) + files->Files[i];
        HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        DWORD written = 0;
        ::WriteFile(f, "fake", 4, &written, nullptr);
        ::CloseHandle(f);
    }
    return 1;
}

__declspec(dllexport) int32_t WINAPI CreateArchive(const wchar_t*, int32_t, qiv::TSZW_TARGETFILES*,
                                                   qiv::TSZW_TARGETFILES*, int32_t, const wchar_t*, const wchar_t*,
                                                   qiv::ArchiveProgressProc, qiv::ArchiveQueryProc, uint32_t) {
    Log(L"create");
    g_lastError = 50;
    return 0;
}

__declspec(dllexport) int32_t WINAPI DeleteFromArchive(const wchar_t*, uint32_t, qiv::TSZW_TARGETFILES*, uint32_t,
                                                       uint32_t, uint32_t, const wchar_t*, uint32_t,
                                                       qiv::ArchiveProgressProc, qiv::ArchiveQueryProc) {
    Log(L"delete");
    g_lastError = 50;
    return 0;
}

__declspec(dllexport) int32_t WINAPI TestArchive(const wchar_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                                                 const wchar_t*, qiv::ArchivePasswordProc, qiv::ArchiveProgressProc) {
    Log(L"test");
    g_lastError = 50;
    return 0;
}

__declspec(dllexport) int32_t WINAPI GetLastArchiveError() { return g_lastError; }

}  // extern "C"
