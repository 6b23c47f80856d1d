#include "core/win/process_hardening_win.h"

#include <cfenv>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/file_utils.h"
#include "core/win/file_utils_win.h"
#include "core/win/platform_facts.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "core/win/engine_image.h"

namespace qiv {

namespace {

// Start-up state of one module: the start-up runs while the module is not
// started, the finalisation while it is.
class ModuleStart {
public:
    bool Begin() {
        if (started_) return false;
        started_ = true;
        return true;
    }
    bool End() {
        if (!started_) return false;
        started_ = false;
        return true;
    }

private:
    bool started_ = false;
};

ModuleStart dllPathStart;
ModuleStart errorBoxStart;
ModuleStart folderStart;

Text systemFolder;
EngineFolderSet engineFolders;

// A folder answer of a GetXxxDirectoryW-style call into a buffer of
// MAX_PATH characters, with a trailing backslash; empty when the call
// failed or the buffer was too small.
template <class Call>
Text FolderFromCall(Call&& call) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT n = call(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return Text();
    return IncludeBackslash(FromW(buffer, n));
}

Text ProgramFolder() { return ExtractFilePath(ProgramFilePath()); }

Text TempFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH + 1) return Text();
    return IncludeBackslash(FromW(buffer, n));
}

LONG WINAPI EndProcessQuietly(EXCEPTION_POINTERS*) {
    // The system ends the process with the exception code, past every box
    // and debugger start.
    return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void EndAfterUnhandledCppException() {
    ::TerminateProcess(::GetCurrentProcess(), kUnhandledCppExceptionExitCode);
    std::_Exit(static_cast<int>(kUnhandledCppExceptionExitCode));
}

}  // namespace

// ---- DLL search path -----------------------------------------------------

DllHardeningFunctions SystemDllHardeningCalls() {
    DllHardeningFunctions calls;
    calls.GetSystemDirectoryW = [](LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); };
    calls.LoadLibrary = [](const Text& path) { return LoadLibraryQuietly(path); };
    return calls;
}

DllHardeningFunctions& DllHardeningCalls() {
    static DllHardeningFunctions calls = SystemDllHardeningCalls();
    return calls;
}

void HardenDllSearchPath() {
    const Kernel32Functions& kernel32 = Kernel32Api();
    const WindowsVersion version = Facts().version();
    // Vista's SetDefaultDllDirectories (from an update) is not relied on.
    const bool vista = version.major == 6 && version.minor == 0;
    bool restricted = false;
    if (!vista && kernel32.SetDefaultDllDirectories != nullptr)
        restricted = kernel32.SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;

    if (!restricted) {
        if (kernel32.SetDllDirectoryW != nullptr) kernel32.SetDllDirectoryW(L"");
        DllHardeningFunctions& calls = DllHardeningCalls();
        systemFolder = FolderFromCall(calls.GetSystemDirectoryW);
        if (!systemFolder.empty()) {
            for (const char16_t* name : kPreloadedSystemLibraries) {
                // Kept loaded for the life of the process, so that a later
                // load by name finds this copy.
                UniqueModule module = calls.LoadLibrary(systemFolder + name);
                module.Release();
            }
        }
    }

    if (kernel32.SetSearchPathMode != nullptr)
        kernel32.SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
    if (kernel32.SetProcessDEPPolicy != nullptr) kernel32.SetProcessDEPPolicy(PROCESS_DEP_ENABLE);
}

void InitSafeDllPath() {
    if (dllPathStart.Begin()) HardenDllSearchPath();
}

void FinalizeSafeDllPath() {
    if (dllPathStart.End()) systemFolder.clear();
}

const Text& SystemFolder() { return systemFolder; }

// ---- Error boxes ---------------------------------------------------------

void SuppressErrorBoxes() {
    _set_error_mode(_OUT_TO_STDERR);
    ::SetUnhandledExceptionFilter(EndProcessQuietly);
    std::set_terminate(EndAfterUnhandledCppException);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOALIGNMENTFAULTEXCEPT);
}

void InitErrorBoxes() {
    if (errorBoxStart.Begin()) SuppressErrorBoxes();
}

// ---- Engine folders ------------------------------------------------------

EngineFolderSet FindEngineFolders() {
    EngineFolderSet folders;
    folders.ProgramFolder = ProgramFolder();
    folders.WindowsFolder = FolderFromCall([](LPWSTR b, UINT n) { return ::GetWindowsDirectoryW(b, n); });
    folders.SystemFolder = FolderFromCall([](LPWSTR b, UINT n) { return ::GetSystemDirectoryW(b, n); });
    folders.TempFolder = TempFolder();
    if (!folders.TempFolder.empty()) ForceDirectoriesLong(folders.TempFolder);
    return folders;
}

const EngineFolderSet& EngineFolders() { return engineFolders; }

void InitEngineFolders() {
    if (folderStart.Begin()) engineFolders = FindEngineFolders();
}

void FinalizeEngineFolders() {
    if (folderStart.End()) engineFolders = EngineFolderSet();
}

}  // namespace qiv
