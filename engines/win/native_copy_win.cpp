// Win32 back-end of the file-installing calls.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "core/file_utils.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "engines/dotnet_assemblies.h"
#include "engines/native_copy.h"

namespace qiv {

namespace {

// The copy-progress routine of CopyFileExW and MoveFileWithProgressW: hands
// the bytes transferred to the routine in `data`.
DWORD CALLBACK ProgressThunk(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                             HANDLE, HANDLE, LPVOID data) {
    const auto* progress = static_cast<const NativeCopyProgressRoutine*>(data);
    // A null pointer or an empty routine means that nobody follows the progress, so the transfer
    // simply goes on.
    if (progress == nullptr || !*progress) return PROGRESS_CONTINUE;
    // Only kCopyProgressCancel stops the transfer; any other answer continues it. PROGRESS_CANCEL
    // also makes Windows delete the partly written target.
    return (*progress)(static_cast<uint64_t>(transferred.QuadPart)) == kCopyProgressCancel ? PROGRESS_CANCEL
                                                                                          : PROGRESS_CONTINUE;
}

// Turns a Win32 result into a bool and an error code: 0 on success, otherwise the thread's last
// error. It has to wrap the system call directly, since another call in between could overwrite
// that error.
bool Result(BOOL ok, uint32_t& error) {
    error = ok ? 0 : ::GetLastError();
    return ok != FALSE;
}

// Gives the folder's current location with a trailing backslash, or empty text when the shell
// cannot name it.
Text FolderOf(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return Text();
    return IncludeBackslash(FromW(buffer));
}

bool RunHiddenAndWait(const Text& program, const Text& parameters, const Text& folder) {
    // CreateProcessW may write into its command line, so it gets a buffer of its own. The quotes
    // keep a program path with spaces together as the first argument: "C:\My App\a.exe" /x.
    std::wstring line(W(u"\"" + program + u"\" " + parameters));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag wShowWindow is ignored and the window would appear.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    // An empty folder is passed as null, which lets the program start in this process's current
    // folder.
    if (!::CreateProcessW(W(program), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : W(folder), &startup, &started))
        return false;
    UniqueKernelHandle process(started.hProcess), thread(started.hThread);
    ::WaitForSingleObject(process.Get(), INFINITE);
    // The wait has no time limit and pumps no messages. True tells that the program was started,
    // not that it succeeded, as its exit code is not read.
    return true;
}

}  // namespace

NativeFileCallsTable PlatformNativeFileCalls() {
    NativeFileCallsTable table;
    // The caller may set the cancel value to nonzero while the copy runs, so it must stay alive
    // until the call returns.
    table.CopyWithProgress = [](const Text& source, const Text& target, const NativeCopyProgressRoutine& progress,
                                const int32_t* cancel, uint32_t flags, uint32_t& error) {
        // CopyFileExW only reads the flag.
        BOOL* cancelFlag = const_cast<BOOL*>(reinterpret_cast<const BOOL*>(cancel));
        // Handing over the address of the progress routine works because the copy is synchronous:
        // the thunk is called only before CopyFileExW returns.
        return Result(::CopyFileExW(W(source), W(target), ProgressThunk, const_cast<NativeCopyProgressRoutine*>(&progress),
                                    cancelFlag, flags),
                      error);
    };
    table.PlainCopy = [](const Text& source, const Text& target, uint32_t& error) {
        // FALSE lets the copy overwrite an existing target.
        return Result(::CopyFileW(W(source), W(target), FALSE), error);
    };
    table.MoveWithProgress = [](const Text& source, const Text& target, const NativeCopyProgressRoutine& progress,
                                uint32_t flags, uint32_t& error) {
        return Result(::MoveFileWithProgressW(W(source), W(target), ProgressThunk,
                                              const_cast<NativeCopyProgressRoutine*>(&progress), flags),
                      error);
    };
    table.CreateHardLink = [](const Text& target, const Text& source, uint32_t& error) {
        // The new link comes first and the existing file second, the reverse of the copy calls.
        return Result(::CreateHardLinkW(W(target), W(source), nullptr), error);
    };
    table.SetAttributes = [](const Text& path, uint32_t attributes, uint32_t& error) {
        return Result(::SetFileAttributesW(W(path), attributes), error);
    };
    table.ForceFolders = [](const Text& folder, uint32_t& error) {
        // An empty name is refused with a definite error code, without any attempt to create a
        // folder.
        if (folder.empty()) {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        return Result(ForceDirectoriesLong(folder) ? TRUE : FALSE, error);
    };
    table.LastError = [] { return static_cast<uint32_t>(::GetLastError()); };
    table.UserProfileFolder = [] { return FolderOf(CSIDL_PROFILE); };
    table.SystemFolder = [] {
        wchar_t buffer[MAX_PATH] = {};
        const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
        return length == 0 || length >= MAX_PATH ? Text() : IncludeBackslash(FromW(buffer));
    };
    table.RunAndWait = RunHiddenAndWait;
    table.InstallAssembly = [](const Text& assembly, const Text& reference, bool force) {
        TAssemblyCacheInfo cache;
        return cache.InstallAssembly(assembly, reference, force);
    };
    return table;
}

}  // namespace qiv
