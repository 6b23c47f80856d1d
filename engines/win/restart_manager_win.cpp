// Win32 back-end of the Restart Manager: Rstrtmgr.dll of the system folder
// (as the system reports it) and its six entry points, bound while the
// library is counted as loaded.
#include <windows.h>

#include <mutex>
#include <vector>

#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/restart_manager.h"
#include "system/system_info.h"

namespace qiv {

namespace {

using StatusCallback = void(WINAPI*)(UINT percentComplete);
using StartSessionFn = DWORD WINAPI(DWORD*, DWORD, WCHAR*);
using RegisterResourcesFn = DWORD WINAPI(DWORD, UINT, LPCWSTR*, UINT, void*, UINT, LPCWSTR*);
using GetListFn = DWORD WINAPI(DWORD, UINT*, UINT*, void*, DWORD*);
using ShutdownFn = DWORD WINAPI(DWORD, ULONG, StatusCallback);
using RestartFn = DWORD WINAPI(DWORD, DWORD, StatusCallback);
using EndSessionFn = DWORD WINAPI(DWORD);

// The bound library: one process-wide record.
struct RestartLibrary {
    // The pointers below lead into this library and may be called only while it is held.
    UniqueModule Module;
    StartSessionFn* StartSession = nullptr;
    RegisterResourcesFn* RegisterResources = nullptr;
    GetListFn* GetList = nullptr;
    ShutdownFn* Shutdown = nullptr;
    RestartFn* Restart = nullptr;
    EndSessionFn* EndSession = nullptr;
    // The status callback has no context: the progress of the one call in
    // progress, for its length.
    std::mutex CallLock;
    // Points to the caller's object and is null between calls; WithProgress sets and clears it
    // under CallLock.
    const RestartProgress* Progress = nullptr;
};

// Created at first use and shared by the whole process, so a Load or Free affects every user of
// the table.
RestartLibrary& Library() {
    static RestartLibrary library;
    return library;
}

// Takes no lock: WithProgress holds CallLock for the whole call being reported, so waiting for it
// here would block. A null pointer or an empty function means that nobody wants the progress.
void WINAPI OnStatus(UINT percentComplete) {
    const RestartProgress* progress = Library().Progress;
    if (progress != nullptr && *progress) (*progress)(percentComplete);
}

// Runs `call` with `progress` as the status callback's target.
template <class Call>
DWORD WithProgress(const RestartProgress& progress, Call call) {
    RestartLibrary& library = Library();
    // A second thread waits here until the first call has ended, so its progress cannot reach the
    // wrong target. The mutex is not recursive: a progress function must not start Shutdown or
    // Restart itself.
    const std::lock_guard<std::mutex> hold(library.CallLock);
    library.Progress = &progress;
    const DWORD result = call();
    // Cleared while the lock is still held, so a late callback finds null rather than a pointer to
    // an object that may be gone.
    library.Progress = nullptr;
    return result;
}

bool Load() {
    RestartLibrary& library = Library();
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a large value means that
    // `folder` holds no usable path. Excluding 0 also makes path.back() below valid.
    if (length == 0 || length >= MAX_PATH) return false;
    Text path = FromW(folder);
    if (path.back() != u'\\') path += u'\\';
    library.Module = LoadLibraryQuietly(path + u"Rstrtmgr.dll");
    HMODULE module = library.Module.Get();
    if (module == nullptr) return false;
    // A missing export does not fail the load: its pointer stays null, and the table's function
    // for it answers ERROR_PROC_NOT_FOUND.
    library.StartSession = BindProc<StartSessionFn>(module, "RmStartSession");
    library.RegisterResources = BindProc<RegisterResourcesFn>(module, "RmRegisterResources");
    library.GetList = BindProc<GetListFn>(module, "RmGetList");
    library.Shutdown = BindProc<ShutdownFn>(module, "RmShutdown");
    library.Restart = BindProc<RestartFn>(module, "RmRestart");
    library.EndSession = BindProc<EndSessionFn>(module, "RmEndSession");
    return true;
}

// Clears the pointers before the library they lead into, so later calls answer
// ERROR_PROC_NOT_FOUND until the next Load. CallLock is not taken, so no call may be in progress.
void Free() {
    RestartLibrary& library = Library();
    library.StartSession = nullptr;
    library.RegisterResources = nullptr;
    library.GetList = nullptr;
    library.Shutdown = nullptr;
    library.Restart = nullptr;
    library.EndSession = nullptr;
    library.Module = UniqueModule();
}

}  // namespace

// The expected order is Load, StartSession, RegisterResources, Shutdown, Restart, EndSession, then
// Free. Results are Win32 error codes, with 0 for success.
RestartManagerCallsTable PlatformRestartManagerCalls() {
    RestartManagerCallsTable table;
    table.WindowsMajor = [] {
        bool isNt = false;
        int32_t major = 0, minor = 0, servicePack = 0;
        GetWindowsVersion(isNt, major, minor, servicePack);
        return major;
    };
    table.Load = Load;
    table.Free = Free;
    table.StartSession = [](uint32_t& session) -> uint32_t {
        RestartLibrary& library = Library();
        if (library.StartSession == nullptr) return ERROR_PROC_NOT_FOUND;
        // CCH_RM_SESSION_KEY + 1 characters, zeroed.
        WCHAR key[132] = {};
        DWORD handle = 0;
        const DWORD result = library.StartSession(&handle, 0, key);
        // Stored on failure as well, so callers must go by the result. The session key is dropped,
        // as only this process uses the session.
        session = handle;
        return result;
    };
    table.RegisterResources = [](uint32_t session, const std::vector<Text>& files) -> uint32_t {
        RestartLibrary& library = Library();
        if (library.RegisterResources == nullptr) return ERROR_PROC_NOT_FOUND;
        std::vector<LPCWSTR> names;
        // The loop takes references, so the pointers come from the caller's strings and not from
        // copies that would end with each turn.
        for (const Text& file : files) names.push_back(W(file));
        // Only files are registered; the two zero counts stand for processes and services. Two
        // files give a count of 2, and an empty list gives 0 with a null array.
        return library.RegisterResources(session, static_cast<UINT>(names.size()),
                                         names.empty() ? nullptr : names.data(), 0, nullptr, 0, nullptr);
    };
    table.Shutdown = [](uint32_t session, uint32_t flags, const RestartProgress& progress) -> uint32_t {
        RestartLibrary& library = Library();
        if (library.Shutdown == nullptr) return ERROR_PROC_NOT_FOUND;
        return WithProgress(progress, [&] { return library.Shutdown(session, flags, OnStatus); });
    };
    table.Restart = [](uint32_t session, const RestartProgress& progress) -> uint32_t {
        RestartLibrary& library = Library();
        if (library.Restart == nullptr) return ERROR_PROC_NOT_FOUND;
        // RmRestart reserves its flags argument, so 0 is passed; it restarts what Shutdown closed
        // in the same session.
        return WithProgress(progress, [&] { return library.Restart(session, 0, OnStatus); });
    };
    table.EndSession = [](uint32_t session) -> uint32_t {
        RestartLibrary& library = Library();
        if (library.EndSession == nullptr) return ERROR_PROC_NOT_FOUND;
        return library.EndSession(session);
    };
    table.IsWow64 = [] { return IsWow64(true); };
    table.WindowsFolder = [] {
        wchar_t folder[MAX_PATH + 1] = {};
        const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
        Text path = length == 0 || length >= MAX_PATH ? Text() : FromW(folder);
        // A path that already ends in a backslash, such as a drive root, is not given a second
        // one. On failure the result stays empty, with no lone backslash.
        if (!path.empty() && path.back() != u'\\') path += u'\\';
        return path;
    };
    return table;
}

}  // namespace qiv
