// The Restart Manager (Rstrtmgr.dll of the system folder), bound at run
// time: the applications that hold given files are shut down in a session
// that stays open, and a later call restarts them and ends the session.
// The work of one "Restart Applications" statement (RunRestartRequest) runs
// on its worker thread; the binding is counted (RmLoad, RmRelease).
// Win32: engines/win/restart_manager_win.cpp; host:
// engines/restart_manager_host.cpp (no Restart Manager: nothing loads).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"

namespace qiv {

// The Restart Manager's status callback: the percentage done.
using RestartProgress = std::function<void(uint32_t percentComplete)>;

// RmShutdown's flags: by force, or only the applications registered for a
// restart.
inline constexpr uint32_t kRmForceShutdown = 1;
inline constexpr uint32_t kRmShutdownOnlyRegistered = 16;

struct RestartManagerCallsTable {
    // The major version of Windows.
    std::function<int32_t()> WindowsMajor;
    // Loads the library of the system folder and binds its six entry points
    // (RmStartSession, RmRegisterResources, RmGetList, RmShutdown,
    // RmRestart, RmEndSession); false when the library is missing. Free
    // lets it go and forgets the entry points.
    std::function<bool()> Load;
    std::function<void()> Free;
    // The entry points; each answers the Restart Manager's error code (0:
    // success). A missing entry point answers ERROR_PROC_NOT_FOUND.
    std::function<uint32_t(uint32_t& session)> StartSession;
    std::function<uint32_t(uint32_t session, const std::vector<Text>& files)> RegisterResources;
    std::function<uint32_t(uint32_t session, uint32_t flags, const RestartProgress& progress)> Shutdown;
    std::function<uint32_t(uint32_t session, const RestartProgress& progress)> Restart;
    std::function<uint32_t(uint32_t session)> EndSession;
    // The engine runs under WOW64; the Windows folder with a trailing
    // backslash.
    std::function<bool()> IsWow64;
    std::function<Text()> WindowsFolder;
};

// The table in force, and the back-end's own calls.
RestartManagerCallsTable& RestartManagerCalls();
RestartManagerCallsTable PlatformRestartManagerCalls();

// Counts one more user; loads the library when it is not loaded and
// Windows is later than version 5. Answers whether it is loaded (false on
// older Windows, where the count is raised all the same).
bool RmLoad();
// Counts one user less (not below 0); the last one lets the library go.
void RmRelease();
// The users counted and whether the library is loaded.
int RmUseCount();
bool RmLoaded();

// What one worker run is asked to do.
struct RestartRequest {
    // True: shut down the users of Files and keep the session; false:
    // restart the session whose number SessionText holds and end it.
    bool Shutdown = false;
    // One file a line, already expanded.
    Text Files;
    bool Force = false;
    // The platform of the run ("Win32" or a 64-bit one).
    Text Platform;
    // Restart: the value of the variable that holds the session.
    Text SessionText;
};

// The worker's run (after RmLoad): in shutdown mode the session number as
// decimal text, or "ERROR" when the session did not start, the files were
// refused or the shutdown failed (what it had stopped is then restarted
// and the session ended); in restart mode the empty text, after the
// session of a SessionText that is a whole number was restarted and
// ended.
Text RunRestartRequest(const RestartRequest& request, const RestartProgress& progress);

// The lines of `files` as the Restart Manager is to be given them: under
// WOW64 in a 64-bit run the Windows folder's "system32\" becomes
// "sysnative\" (any case, every occurrence), so that the 64-bit system
// files are named past the redirection.
std::vector<Text> RestartResourceNames(const Text& files, bool wow64, const Text& platform,
                                       const Text& windowsFolder);

// A session number as the variable holds it: decimal, unsigned 32-bit.
bool ParseRestartSession(const Text& text, uint32_t& session);

}  // namespace qiv
