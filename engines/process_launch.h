// Starting other programs: plainly (CreateProcessW), as another user
// (CreateProcessWithLogonW), de-elevated with the token of the desktop
// shell's process (CreateProcessWithTokenW) or elevated through the shell
// verb "runas". The choices (the road, the show command, the environment
// block, the privileges taken from a de-elevated token, the negative
// results) are made here; the system calls are entries of a replaceable
// table (Win32: engines/win/process_launch_win.cpp; the host starts no
// programs and answers every start with kLaunchNoProcess).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/text.h"

namespace qiv {

// The user markers of "Run Program As": any other text is an account name,
// an empty one a plain start.
inline constexpr TextView kElevatedUser = u"$QUAV_UACEX$";
inline constexpr TextView kDeElevatedUser = u"$QUAV_UAC$";

// The negative results of a start that did not happen.
inline constexpr int kLaunchNoLogonCall = -1;      // CreateProcessWithLogonW is missing
inline constexpr int kLaunchNoShellProcess = -7;   // the shell's process did not open
inline constexpr int kLaunchNoShellToken = -8;     // its token did not open
inline constexpr int kLaunchNoDuplicate = -9;      // the token did not duplicate
inline constexpr int kLaunchNoPrivilegeDrop = -10; // the privileges could not be removed
inline constexpr int kLaunchNoProcess = -11;       // the process did not start

// Integrity levels (the last sub-authority of a token's integrity label).
inline constexpr uint32_t kMediumIntegrity = 0x2000;
inline constexpr uint32_t kHighIntegrity = 0x3000;

// How a program is started.
enum class LaunchRoad {
    Plain,       // CreateProcessW
    Logon,       // CreateProcessWithLogonW
    DeElevated,  // CreateProcessWithTokenW with the shell's token
    Elevated,    // ShellExecuteExW "runas"
};

// The road of a "Run Program As" user value.
LaunchRoad RoadOfUser(TextView user);

// The show command (SW_...) of a window state 0 to 4; any other state
// shows the window on the elevated road (SW_SHOW), normally on the logon
// and de-elevated roads (SW_SHOWNORMAL) and hides it on the plain road.
int ShowCommandOf(int showType, LaunchRoad road);

// The environment block of CR LF separated NAME=VALUE lines: the lines
// joined by one NUL and ended by two. Empty for an empty text: the new
// process inherits the engine's environment.
std::u16string EnvironmentBlock(const Text& environment);

// The quoted program path, a blank and the parameters.
Text LaunchCommandLine(const Text& program, const Text& parameters);

// The privileges removed from the shell's token before a de-elevated
// start; a name the system does not know is skipped.
inline constexpr const char16_t* kRemovedPrivileges[] = {
    u"SeCreateGlobalPrivilege",         u"SeBackupPrivilege",
    u"SeCreatePagefilePrivilege",       u"SeCreateSymbolicLinkPrivilege",
    u"SeDebugPrivilege",                u"SeImpersonatePrivilege",
    u"SeIncreaseBasePriorityPrivilege", u"SeIncreaseQuotaPrivilege",
    u"SeLoadDriverPrivilege",           u"SeManageVolumePrivilege",
    u"SeProfileSingleProcessPrivilege", u"SeRemoteShutdownPrivilege",
    u"SeRestorePrivilege",              u"SeSecurityPrivilege",
    u"SeSystemEnvironmentPrivilege",    u"SeSystemProfilePrivilege",
    u"SeSystemtimePrivilege",           u"SeTakeOwnershipPrivilege",
};

// What every start passes to the system: the command line, the environment
// block (empty: inherit), the show command and whether to wait. The
// process's current folder applies.
struct LaunchRequest {
    Text CommandLine;
    std::u16string Environment;
    int ShowCommand = 0;
    bool Wait = false;
};

// The elevated start: the program, its parameters and working folder.
struct ElevatedRequest {
    Text Program;
    Text Parameters;
    Text Folder;
    int ShowCommand = 0;
    bool Wait = false;
};

// Each start answers the process's exit code (after its end when waiting,
// else at that moment: 259 while it runs) or a negative result above. A
// wait on the main thread handles its pending messages in every step; on
// any other thread it only waits.
struct ProcessLaunchFunctions {
    // Windows Vista or later.
    std::function<bool()> vistaOrLater;
    // The integrity level of the engine's own process, and of the process
    // of the desktop shell's window (class "Progman"); 0 when unknown or
    // when there is no such window.
    std::function<uint32_t()> engineIntegrity;
    std::function<uint32_t()> shellIntegrity;
    // Enables SeDebugPrivilege on the engine's token; false when it could not.
    std::function<bool()> enableDebugPrivilege;
    // CreateProcessW: kLaunchNoProcess when it fails.
    std::function<int(const LaunchRequest& request)> startPlain;
    // CreateProcessWithLogonW with LOGON_WITH_PROFILE: kLaunchNoLogonCall
    // when the call is missing, kLaunchNoProcess when it fails.
    std::function<int(const LaunchRequest& request, const Text& user, const Text& domain, const Text& password)>
        startWithLogon;
    // The shell's process and token opened, the token duplicated as a
    // primary token, kRemovedPrivileges removed from it, then
    // CreateProcessWithTokenW (0 when that call is missing): -7 to -11.
    std::function<int(const LaunchRequest& request)> startWithShellToken;
    // ShellExecuteExW "runas" with COM initialised for the calling thread:
    // 0 when not waiting, kLaunchNoProcess when it fails.
    std::function<int(const ElevatedRequest& request)> startElevated;
};
ProcessLaunchFunctions& ProcessLaunchSystem();
// The platform's table.
ProcessLaunchFunctions PlatformProcessLaunch();

// With a user name: RunAsUser; else a plain start. `showType` is the
// window state (ShowCommandOf).
int RunProcess(const Text& domain, const Text& user, const Text& password, const Text& commandLine,
               const Text& environment, bool wait, int showType);
// CreateProcessWithLogonW as `user` of `domain`.
int RunAsUser(const Text& domain, const Text& user, const Text& password, const Text& commandLine,
              const Text& environment, bool wait, int showType);
// From an engine at high integrity while the shell runs at medium
// integrity and SeDebugPrivilege could be enabled: a start with the
// shell's token; in every other case (before Vista too) RunProcess without
// a user.
int RunDeElevated(const Text& commandLine, const Text& environment, bool wait, int showType);

// The inputs of one "Run Program As" start.
struct RunAsRequest {
    Text Program;
    Text Folder;
    Text Parameters;
    int ShowType = 0;
    Text User;
    Text Domain;
    Text Password;
    Text Environment;
    bool Wait = false;
};
// The start of "Run Program As" by the road of its user value.
int RunAsByRoad(const RunAsRequest& request);

}  // namespace qiv
