// The engine's own start-up work that makes the process safe before anything
// else runs: the DLL search path locked down to the system folder, the error
// boxes of the system and of the run-time library switched off, and the
// engine's folders found (the temporary folder made sure to exist).
//
// Each step is a module start-up that runs once: a second call before the
// module's finalisation does nothing, and so does a finalisation without a
// start-up. None of them can end the process or show a window.
#pragma once

#include <windows.h>

#include <functional>

#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"

namespace qiv {

// ---- DLL search path -----------------------------------------------------

// The libraries that the fallback loads by full path from the system folder,
// in this order, so that no later load by name can pick up a planted copy
// from the program's folder.
inline constexpr const char16_t* kPreloadedSystemLibraries[] = {
    u"uxtheme.dll", u"userenv.dll", u"setupapi.dll", u"apphelp.dll", u"propsys.dll",
    u"dwmapi.dll",  u"cryptbase.dll", u"oleacc.dll", u"version.dll", u"profapi.dll",
    u"comres.dll",  u"clbcatq.dll",  u"ntmarta.dll",
};

// The calls of the DLL hardening beside the kernel32 table (Kernel32Api())
// that a test replaces to watch them.
struct DllHardeningFunctions {
    std::function<UINT(LPWSTR buffer, UINT size)> GetSystemDirectoryW;
    std::function<UniqueModule(const Text& path)> LoadLibrary;
};

// The calls in force: the system's own unless a test replaced them.
DllHardeningFunctions& DllHardeningCalls();

// The system's own calls (LoadLibrary is LoadLibraryQuietly).
DllHardeningFunctions SystemDllHardeningCalls();

// The hardening steps themselves, on every call:
//  - unless the Windows version is exactly 6.0, SetDefaultDllDirectories
//    with LOAD_LIBRARY_SEARCH_SYSTEM32 when kernel32 has it;
//  - when that is missing or fails (and on 6.0 always): SetDllDirectoryW("")
//    when kernel32 has it, which takes the current folder out of the search
//    path; SystemFolder() becomes the system directory with a trailing
//    backslash, and when it is not empty every library of
//    kPreloadedSystemLibraries is loaded from it, failures ignored, the
//    libraries kept loaded for the life of the process;
//  - SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE |
//    BASE_SEARCH_PATH_PERMANENT) and SetProcessDEPPolicy(PROCESS_DEP_ENABLE)
//    when kernel32 has them, results ignored.
void HardenDllSearchPath();

// The module's start-up (HardenDllSearchPath once) and finalisation (which
// releases SystemFolder; the libraries stay loaded).
void InitSafeDllPath();
void FinalizeSafeDllPath();

// The system folder with a trailing backslash as the fallback found it;
// empty while SetDefaultDllDirectories did the work.
const Text& SystemFolder();

// ---- Error boxes ---------------------------------------------------------

// Exit code of a process that a C++ exception left without a handler, as the
// run-time library's own abnormal end gives.
inline constexpr UINT kUnhandledCppExceptionExitCode = 3;

// The steps, on every call: the run-time library writes its run-time error
// texts to the standard error stream instead of a box; an exception that
// reaches the top of the process ends it at once and quietly (a system
// exception with its exception code as exit code, a C++ exception without
// a handler with kUnhandledCppExceptionExitCode); SetErrorMode(
// SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOALIGNMENTFAULTEXCEPT).
void SuppressErrorBoxes();

// The module's start-up: SuppressErrorBoxes once. There is nothing to
// finalise: the settings stay for the life of the process.
void InitErrorBoxes();

// ---- Engine folders ------------------------------------------------------

// Each with a trailing backslash; empty when the system gave no answer.
struct EngineFolderSet {
    Text ProgramFolder;  // the folder of the program file
    Text WindowsFolder;  // GetWindowsDirectoryW
    Text SystemFolder;   // GetSystemDirectoryW
    Text TempFolder;     // GetTempPathW
};

// The folders of this process, as the last start-up found them.
const EngineFolderSet& EngineFolders();

// The folders of the running system, with the temporary folder and its
// parent chain created when it is missing.
EngineFolderSet FindEngineFolders();

// The module's start-up (EngineFolders() := FindEngineFolders(), once) and
// finalisation (the texts released).
void InitEngineFolders();
void FinalizeEngineFolders();

}  // namespace qiv
