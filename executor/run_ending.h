// The statements that end the run and the light-mode run:
// - "Terminate Install" and "Terminate with Exit Code" go to the end
//   section of the run;
// - "Reboot Computer", "Reboot and Resume" and "Reboot and Login" ask
//   Windows to restart and go to the end section, the last two after
//   registering the setup to start again at the next logon (RunOnce) or at
//   every logon (Run) until the next run of the setup deletes the value;
// - "Run Light Mode Setup" builds a light-mode copy of a setup program in
//   place of the user's file, runs it on a worker thread and puts the
//   user's file back.
// Portable: includes no OS header. The Win32 back-end is
// executor/win/run_ending_win.cpp; the host back-end
// (executor/run_ending_host.cpp) knows no registry, restarts nothing and
// builds no light-mode copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/text.h"
#include "core/worker_thread.h"
#include "executor/executor_run.h"
#include "executor/worker_wait.h"

namespace qiv {

StatementOutcome RunTerminateInstall(ExecutorRun& run);

// ExitCode := parameter 1 (text form) as an integer; 0 when it is none.
StatementOutcome RunTerminateWithExitCode(ExecutorRun& run);

// ---- Restart ------------------------------------------------------------------

// The ExitWindowsEx flags of the reboot statements (EWX_REBOOT).
inline constexpr uint32_t kRebootFlags = 2;

// The one way to the restart: every reboot statement asks through the call
// in force. Its default is SystemRebootComputer; tests put a recorder in
// place, so that no test restarts the machine.
using RebootComputerCall = std::function<bool(uint32_t flags)>;
RebootComputerCall& RebootComputerSeam();

// Asks the call in force; true when the request was accepted.
bool RebootComputer(uint32_t flags);

// The platform's restart: on Windows the shutdown privilege enabled for the
// process (failures ignored), then ExitWindowsEx(flags, 0). Host: false.
bool SystemRebootComputer(uint32_t flags);

class ScopedRebootComputer {
public:
    explicit ScopedRebootComputer(RebootComputerCall call) : saved_(RebootComputerSeam()) {
        RebootComputerSeam() = std::move(call);
    }
    ~ScopedRebootComputer() { RebootComputerSeam() = std::move(saved_); }
    ScopedRebootComputer(const ScopedRebootComputer&) = delete;
    ScopedRebootComputer& operator=(const ScopedRebootComputer&) = delete;

private:
    RebootComputerCall saved_;
};

// The restart request (its answer is not looked at), then the end section.
StatementOutcome RunRebootComputer(ExecutorRun& run);

// "Reboot and Resume" (value under ...\RunOnce\) and "Reboot and Login"
// (under ...\Run\), told apart by the current command: the resume value is
// written, then as "Reboot Computer". A value that cannot be written fails
// the statement with the error of WriteResumeValue (the run ends with its
// runtime error), and no restart is asked for.
StatementOutcome RunRebootAndResume(ExecutorRun& run);

// The resume value's name: characters 2 to 9 of ProductGuid (the first
// eight digits after the opening brace).
Text ResumeValueName();

// The resume value's data: the self-extractor's path when the setup was
// started from one ("/m="), else `programPath`, in double quotes so that a
// path with blanks cannot start another program; then a blank and the
// command-line tail when there is one.
Text ResumeCommand(const Text& programPath);

// The path of the running program file (back-end).
Text RunningProgramPath();

// Writes the string value `name` := `data` under
// SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce (or \Run when
// `everyLogon`) of HKEY_LOCAL_MACHINE when `allUsers`, else of
// HKEY_CURRENT_USER; the key is created when missing. Raises EOSError when
// the key cannot be opened or the value not written (back-end).
void WriteResumeValue(bool allUsers, bool everyLogon, const Text& name, const Text& data);

// ---- Light mode ---------------------------------------------------------------

// The job of the program worker: the statement fills the inputs before the
// thread starts; the worker publishes ExitCode (RunAndWait's answer: 259
// while a program that is not waited for runs, -1 when it cannot start).
struct RunAppJob : WorkerJob {
    Text Program;
    Text Parameters;
    bool Hidden = false;
    bool Wait = false;
    int32_t ExitCode = 0;
};

// The program worker: RunAndWait(program, parameters, the program's folder,
// shown unless hidden, wait) with file-system redirection off on its own
// thread (back-end; the host has no programs to start and raises
// ENotSupportedException).
std::unique_ptr<TThread> NewRunAppThread(std::shared_ptr<RunAppJob> job);

// What a light-mode run changed beside the user's file, to be put back.
struct LightModeFiles {
    Text File;            // the user's file, now the light-mode copy; kept as File + ".nox"
    Text CopiedLibrary;   // the "qiv.lib" this run copied into the file's folder
    Text KeptLibrary;     // a "qiv.lib" that was there already, set aside
};

// Builds the light-mode copy of `file` (BuildLightModeSetup) and puts the
// running program's "qiv.lib" beside it: a "qiv.lib" already in that folder
// is first set aside (it is not overwritten when that fails), and nothing is
// copied when the folder is the running program's own. False when the copy
// cannot be built: nothing was changed then. Redirection is off meanwhile.
bool PrepareLightModeSetup(const Text& file, LightModeFiles& files);

// Puts back what PrepareLightModeSetup changed: the copied library deleted
// and the one set aside moved back, the light-mode copy deleted (one that
// still runs is moved aside and removed at the next restart) and
// File + ".nox" moved back to File. Failures are ignored.
void RestoreLightModeSetup(const LightModeFiles& files) noexcept;

// 1 setup program (path form); 2 result; 3 parameters (path form); 4 wait.
// The result is the program's exit code as decimal text, "-1" when the
// light-mode copy cannot be built and "-314" after a cancel. The user's file
// is put back before the statement ends, after a cancel too (also one that
// ends the run) and when the wait raises.
StatementOutcome RunRunLightModeSetup(ExecutorRun& run);

}  // namespace qiv
