// Win32 back-end of the run-ending statements: the restart request, the
// resume value in the registry, the program worker and the files of a
// light-mode run.
#include <windows.h>

#include <string>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/text.h"
#include "core/win/engine_image.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/light_mode_setup_win.h"
#include "core/win/os_error.h"
#include "core/win/platform_mode.h"
#include "core/win/run_program_win.h"
#include "core/win/wide.h"
#include "executor/run_ending.h"

namespace qiv {

namespace {

// Carries out the ways a run ends: a restart of Windows, a registry value that starts a program at
// logon, a program run on a worker thread, and a light-mode setup with its library.
// PrepareLightModeSetup records in LightModeFiles what it copied or set aside, and
// RestoreLightModeSetup later works from that record. The worker and its creator share one
// RunAppJob, through which the exit code comes back. Registry errors are raised as OS errors,
// whereas a refused restart is a false result.
constexpr char16_t kLibraryName[] = u"qiv.lib";
constexpr char16_t kRunOnceKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// ExitWindowsEx needs this privilege, which a token normally holds disabled. Failures here are
// silent; they show when the restart itself is refused.
void EnableShutdownPrivilege() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    UniqueKernelHandle owned(token);
    TOKEN_PRIVILEGES privileges{};
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::AdjustTokenPrivileges(owned.Get(), FALSE, &privileges, 0, nullptr, nullptr);
}

class TRunApp : public TThread {
public:
    explicit TRunApp(std::shared_ptr<RunAppJob> job) : job_(std::move(job)) {}
    // Waits here, not in a base destructor, because Execute uses job_, which is destroyed as soon
    // as this body ends. Destroying the thread object therefore blocks until Execute is done.
    ~TRunApp() override { WaitFor(); }

protected:
    void Execute() override {
        int code = -1;
        {
            // The inner block ends the redirection change before the result is published.
            ScopedFsRedirectionOff redirection(true);
            code = RunAndWait(job_->Program, job_->Parameters, ExtractFilePath(job_->Program), !job_->Hidden,
                              job_->Wait);
        }
        // The code must be stored before the signal, or a waiter could wake and read the old
        // value.
        job_->Publish([&] { job_->ExitCode = code; });
        job_->SignalFinished();
    }

private:
    std::shared_ptr<RunAppJob> job_;
};

// A light-mode copy that still runs cannot be deleted, but it can be
// renamed: it goes to a free name beside it and is removed at the next
// restart, so that the user's file can take its name again.
void RemoveLightModeCopy(const Text& file) {
    // A file that is already gone also counts as done.
    if (::DeleteFileW(W(file)) || !Exists(file)) return;
    // With setup.exe.old1 taken, setup.exe goes to setup.exe.old2. The first free name gets the
    // one attempt, and with all 99 taken the file stays.
    for (int n = 1; n < 100; ++n) {
        const Text aside = file + u".old" + IntToText(n);
        if (Exists(aside)) continue;
        if (::MoveFileW(W(file), W(aside))) DeleteOnReboot(aside);
        return;
    }
}

}  // namespace

bool SystemRebootComputer(uint32_t flags) {
    EnableShutdownPrivilege();
    // True means that the shutdown was started, not that it has finished.
    return ::ExitWindowsEx(flags, 0) != 0;
}

Text RunningProgramPath() { return ProgramFilePath(); }

// Windows removes a RunOnce value when it runs it, while a Run value stays and starts the program
// at every logon.
void WriteResumeValue(bool allUsers, bool everyLogon, const Text& name, const Text& data) {
    HKEY key = nullptr;
    const LSTATUS opened = ::RegCreateKeyExW(allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                                             W(everyLogon ? kRunKey : kRunOnceKey), 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) RaiseOSError(static_cast<DWORD>(opened));
    UniqueRegKey owned(key);
    // The size is in bytes and includes the terminating null: 10 characters make 22 bytes.
    const LSTATUS written =
        ::RegSetValueExW(owned.Get(), W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(data)),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (written != ERROR_SUCCESS) RaiseOSError(static_cast<DWORD>(written));
}

std::unique_ptr<TThread> NewRunAppThread(std::shared_ptr<RunAppJob> job) {
    return std::make_unique<TRunApp>(std::move(job));
}

// False means that the setup was not built, and files is then unchanged. True says nothing about
// the library, whose copy may have failed; the record tells.
bool PrepareLightModeSetup(const Text& file, LightModeFiles& files) {
    ScopedFsRedirectionOff redirection(false);
    if (!BuildLightModeSetup(file)) return false;
    files = LightModeFiles{};
    files.File = file;
    const Text source = ExtractFilePath(RunningProgramPath()) + kLibraryName;
    const Text target = ExtractFilePath(file) + kLibraryName;
    // In the program's own folder the library is already the right one and
    // must stay.
    if (TextEqual(source, target, true)) return true;
    if (Exists(target)) {
        const Text kept = target + u".nox";
        // A library that cannot be set aside stays in place, neither overwritten nor recorded.
        if (!::MoveFileW(W(target), W(kept))) return true;
        files.KeptLibrary = kept;
    }
    // Recorded only on success, so the restore never deletes a library that was not copied here.
    if (::CopyFileW(W(source), W(target), FALSE)) files.CopiedLibrary = target;
    return true;
}

void RestoreLightModeSetup(const LightModeFiles& files) noexcept {
    if (files.File.empty()) return;
    try {
        ScopedFsRedirectionOff redirection(false);
        const Text library = ExtractFilePath(files.File) + kLibraryName;
        // The copy has to go first, since MoveFileW would not put the kept library back over it.
        // For the same reason the light-mode file makes way before the .nox file returns to its
        // name.
        if (!files.CopiedLibrary.empty()) ::DeleteFileW(W(files.CopiedLibrary));
        if (!files.KeptLibrary.empty()) ::MoveFileW(W(files.KeptLibrary), W(library));
        RemoveLightModeCopy(files.File);
        ::MoveFileW(W(files.File + u".nox"), W(files.File));
    } catch (...) {
        // Nothing is reported: the run goes on.
    }
}

}  // namespace qiv
