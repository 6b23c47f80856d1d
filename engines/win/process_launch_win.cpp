// Win32 back-end of the process starts. CreateProcessWithLogonW,
// CreateProcessWithTokenW and DuplicateTokenEx are looked up in
// advapi32.dll at each call; the desktop shell is the process of the
// window of class "Progman".
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/run_program_win.h"
#include "core/win/wide.h"
#include "engines/process_launch.h"

namespace qiv {

namespace {

// Starts programs in four ways: under the current token, with another account's logon, with a
// reduced copy of the desktop shell's token, or elevated through the shell's "runas" verb. The
// first three build their arguments from the same helpers and end in Finish, which waits on
// request and yields the exit code; the elevated start does this itself, as ShellExecuteExW hands
// back only a process handle. Launch error codes and exit codes travel in the same int result. The
// integrity readers answer 0 for a level they cannot read. PlatformProcessLaunch hands all of this
// out as a table.
constexpr DWORD kCreationFlags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE;  // 0x410
constexpr DWORD kShellTokenAccess = 0x2001E;  // read control, duplicate, impersonate, query, adjust privileges

using CreateProcessWithLogonWCall = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, LPWSTR, DWORD,
                                                  LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
using CreateProcessWithTokenWCall = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                                  LPSTARTUPINFOW, LPPROCESS_INFORMATION);
using DuplicateTokenExCall = BOOL(WINAPI*)(HANDLE, DWORD, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL,
                                           TOKEN_TYPE, PHANDLE);

// `Call` must match the export's real signature and calling convention, since the cast checks
// nothing. The result is null when advapi32.dll is not loaded in the process or lacks the export,
// so callers test it first. GetModuleHandleW adds no reference, so there is nothing to release.
template <typename Call>
Call Advapi32Call(const char* name) {
    const HMODULE advapi32 = ::GetModuleHandleW(L"advapi32.dll");
    if (advapi32 == nullptr) return nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(advapi32, name)));
}

STARTUPINFOW StartupInfoOf(const LaunchRequest& request) {
    STARTUPINFOW info{};
    info.cb = sizeof(info);  // 68 bytes
    // Without this flag the system ignores wShowWindow.
    info.dwFlags = STARTF_USESHOWWINDOW;
    info.wShowWindow = static_cast<WORD>(request.ShowCommand);
    return info;
}

// The environment block, or null to inherit.
void* EnvironmentOf(std::u16string& block) { return block.empty() ? nullptr : block.data(); }

// The started process waited for when asked, its exit code read and both
// handles closed.
int Finish(PROCESS_INFORMATION& started, bool wait) {
    UniqueKernelHandle process(started.hProcess);
    UniqueKernelHandle thread(started.hThread);
    if (wait) WaitProcessEnd(process.Get());
    // Stays 0 if the exit code cannot be read. When nothing was waited for, a process still
    // running reports STILL_ACTIVE (259), so the result is a true exit code only once the process
    // has ended.
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.Get(), &exitCode);
    return static_cast<int>(exitCode);
}

uint32_t IntegrityOfToken(HANDLE token) {
    // The first query has no buffer and is expected to fail; it only reports the size needed. The
    // label is followed by its SID in the same block, so a fixed TOKEN_MANDATORY_LABEL would be
    // too small.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) return 0;
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) return 0;
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    const PUCHAR count = ::GetSidSubAuthorityCount(label->Label.Sid);
    if (count == nullptr || *count == 0) return 0;
    // The last sub-authority of the SID is the level. For S-1-16-12288 the count is 1, index 0 is
    // read and 12288 (high integrity) is returned; a count of 0 would make the index wrap, hence
    // the test above.
    return *::GetSidSubAuthority(label->Label.Sid, *count - 1);
}

// The integrity level of a process's token; 0 when it cannot be read.
uint32_t GetProcessIntegrity(HANDLE process) {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(process, TOKEN_QUERY, token.Put())) return 0;
    return IntegrityOfToken(token.Get());
}

// Gives 0 when no such window exists, for instance when no desktop shell is running. OpenProcess
// fails for id 0, which StartWithShellToken relies on to report kLaunchNoShellProcess.
DWORD ShellProcessId() {
    const HWND shell = ::FindWindowW(L"Progman", nullptr);
    if (shell == nullptr) return 0;
    DWORD id = 0;
    ::GetWindowThreadProcessId(shell, &id);
    return id;
}

bool EnableDebugPrivilege() {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put()))
        return false;
    TOKEN_PRIVILEGES privileges{};
    if (!::LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid)) return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
    // AdjustTokenPrivileges also returns TRUE when the token does not hold the privilege, and then
    // sets ERROR_NOT_ALL_ASSIGNED. The last error must be read at once, before another call can
    // replace it.
    return ::GetLastError() == ERROR_SUCCESS;
}

// Removes kRemovedPrivileges from `token`; names the system does not know
// are skipped.
bool RemovePrivileges(HANDLE token) {
    // TOKEN_PRIVILEGES already contains one entry, so this leaves room for one more than the list
    // needs.
    std::vector<BYTE> buffer(sizeof(TOKEN_PRIVILEGES) + sizeof(LUID_AND_ATTRIBUTES) * std::size(kRemovedPrivileges));
    auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    DWORD count = 0;
    for (const char16_t* name : kRemovedPrivileges) {
        LUID luid{};
        if (!::LookupPrivilegeValueW(nullptr, W(name), &luid)) continue;
        // `count` moves only for names that were found, so the entries stay contiguous: with three
        // names and the second unknown, slots 0 and 1 are filled and PrivilegeCount is 2.
        privileges->Privileges[count].Luid = luid;
        privileges->Privileges[count].Attributes = SE_PRIVILEGE_REMOVED;
        ++count;
    }
    privileges->PrivilegeCount = count;
    if (count == 0) return true;
    // Privileges the token never held are no failure here: the call still returns TRUE for them,
    // and unlike EnableDebugPrivilege the last error is not consulted.
    return ::AdjustTokenPrivileges(token, FALSE, privileges, 0, nullptr, nullptr) != FALSE;
}

int StartPlain(const LaunchRequest& request) {
    STARTUPINFOW info = StartupInfoOf(request);
    std::u16string environment = request.Environment;
    // CreateProcessW may write into the command line while parsing it, so it gets a local copy and
    // the request stays unchanged. With no application name given, the program is taken from the
    // first part of this line.
    Text commandLine = request.CommandLine;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, W(commandLine.data()), nullptr, nullptr, FALSE, kCreationFlags,
                          EnvironmentOf(environment), nullptr, &info, &started))
        return kLaunchNoProcess;
    return Finish(started, request.Wait);
}

int StartWithLogon(const LaunchRequest& request, const Text& user, const Text& domain, const Text& password) {
    const auto call = Advapi32Call<CreateProcessWithLogonWCall>("CreateProcessWithLogonW");
    if (call == nullptr) return kLaunchNoLogonCall;
    STARTUPINFOW info = StartupInfoOf(request);
    std::u16string environment = request.Environment;
    Text commandLine = request.CommandLine;
    // A separate copy, so that it can be overwritten right after the call. The wipe comes before
    // the result is tested and so covers failed starts too.
    Text secret = password;
    PROCESS_INFORMATION started{};
    const BOOL ok = call(W(user), W(domain), W(secret), LOGON_WITH_PROFILE, nullptr, W(commandLine.data()),
                         kCreationFlags, EnvironmentOf(environment), nullptr, &info, &started);
    ::SecureZeroMemory(secret.data(), secret.size() * sizeof(char16_t));
    if (!ok) return kLaunchNoProcess;
    return Finish(started, request.Wait);
}

// Each step depends on the one before: shell process, its token, a duplicate, the privilege
// removal, the start. Each of the first four has its own error code. The handles close themselves
// on every return.
int StartWithShellToken(const LaunchRequest& request) {
    UniqueKernelHandle shell(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, ShellProcessId()));
    if (!shell) return kLaunchNoShellProcess;
    UniqueKernelHandle shellToken;
    if (!::OpenProcessToken(shell.Get(), kShellTokenAccess, shellToken.Put())) return kLaunchNoShellToken;
    const auto duplicate = Advapi32Call<DuplicateTokenExCall>("DuplicateTokenEx");
    UniqueKernelHandle token;
    // CreateProcessWithTokenW needs a primary token. Privileges are then removed from this
    // duplicate, which leaves the running shell's own token as it was.
    if (duplicate == nullptr || !duplicate(shellToken.Get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                                           TokenPrimary, token.Put()))
        return kLaunchNoDuplicate;
    if (!RemovePrivileges(token.Get())) return kLaunchNoPrivilegeDrop;
    const auto call = Advapi32Call<CreateProcessWithTokenWCall>("CreateProcessWithTokenW");
    if (call == nullptr) return 0;
    STARTUPINFOW info = StartupInfoOf(request);
    std::u16string environment = request.Environment;
    Text commandLine = request.CommandLine;
    PROCESS_INFORMATION started{};
    if (!call(token.Get(), 0, nullptr, W(commandLine.data()), kCreationFlags, EnvironmentOf(environment), nullptr,
              &info, &started))
        return kLaunchNoProcess;
    return Finish(started, request.Wait);
}

int StartElevated(const ElevatedRequest& request) {
    // Shell extensions used by ShellExecuteExW may need COM. A failed result, such as
    // RPC_E_CHANGED_MODE on a thread with another model, does not stop the start, but must not be
    // balanced by CoUninitialize below.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOCLOSEPROCESS asks for the process handle needed for the wait, and NOASYNC keeps the call
    // from returning before the launch work is done, since this thread may leave COM right
    // afterwards.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;  // 0x540
    info.lpVerb = L"runas";
    info.lpFile = W(request.Program);
    info.lpParameters = W(request.Parameters);
    info.lpDirectory = request.Folder.empty() ? nullptr : W(request.Folder);
    info.nShow = request.ShowCommand;
    int result = kLaunchNoProcess;
    // A refused elevation prompt also makes this call fail, which leaves kLaunchNoProcess as the
    // result.
    if (::ShellExecuteExW(&info)) {
        UniqueKernelHandle process(info.hProcess);
        // Started without a wait gives 0, not an exit code. The handle can be null even on
        // success, when no new process was created, so it is tested before waiting.
        result = 0;
        if (request.Wait && process) {
            WaitProcessEnd(process.Get());
            DWORD exitCode = 0;
            ::GetExitCodeProcess(process.Get(), &exitCode);
            result = static_cast<int>(exitCode);
        }
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return result;
}

}  // namespace

ProcessLaunchFunctions PlatformProcessLaunch() {
    ProcessLaunchFunctions table;
    table.vistaOrLater = [] { return Facts().version().AtLeast(6, 0); };
    table.engineIntegrity = [] { return GetProcessIntegrity(::GetCurrentProcess()); };
    table.shellIntegrity = []() -> uint32_t {
        const DWORD id = ShellProcessId();
        if (id == 0) return 0;
        // Query access is enough to open the token for reading, unlike the full access
        // StartWithShellToken asks for.
        UniqueKernelHandle shell(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
        return shell ? GetProcessIntegrity(shell.Get()) : 0;
    };
    table.enableDebugPrivilege = EnableDebugPrivilege;
    table.startPlain = StartPlain;
    table.startWithLogon = StartWithLogon;
    table.startWithShellToken = StartWithShellToken;
    table.startElevated = StartElevated;
    return table;
}

}  // namespace qiv
