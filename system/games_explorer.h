// Game Explorer entries of an installed game. The engine carries a Game
// Explorer install library as its resource "GAMEUX" (type RCDATA); it is
// written once per process into a folder as "gameux.dll", and each install
// or uninstall loads it by that full path, calls its export
// GameExplorerInstallA or GameExplorerUninstallA on a thread of its own
// (TGameUX) while the caller waits, and frees it again.
//
// The OS work goes through one replaceable table: the Win32 back-end is
// system/win/games_explorer_win.cpp; on the host
// (system/games_explorer_host.cpp) no library is carried and none loads.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"

namespace qiv {

// The install scopes the library takes.
inline constexpr int32_t kGameInstallCurrentUser = 2;
inline constexpr int32_t kGameInstallAllUsers = 3;
// The answer of an install or uninstall when the library was not written,
// does not load or lacks the export.
inline constexpr int32_t kGameExplorerUnavailable = 2147483647;

struct GamesExplorerSystemFunctions {
    // Creates the file `path` anew and fills it with the carried library;
    // true when all of it was written.
    std::function<bool(const Text& path)> WriteHelperLibrary;
    // Loads the library by its full path, calls GameExplorerInstallA with
    // the texts in the system's ANSI code page, frees the library and
    // answers the export's 32-bit result; kGameExplorerUnavailable when the
    // library does not load or lacks the export.
    std::function<int32_t(const Text& library, const Text& definitionFile, const Text& installFolder,
                          int32_t scope)>
        CallInstall;
    // The same with GameExplorerUninstallA.
    std::function<int32_t(const Text& library, const Text& definitionFile)> CallUninstall;
};

// The table in force (the platform's own unless a test replaced entries).
GamesExplorerSystemFunctions& GamesExplorerSystem();

// Writes the library into `folder` (a backslash added when missing) as
// "gameux.dll" unless it was written before in this process: then false,
// with nothing done. Otherwise the path is kept (also when the writing
// fails) and the answer is whether the file was written.
bool ExtractGameuxHelper(const Text& folder);

// The path of the written library, empty until ExtractGameuxHelper ran.
Text GameuxHelperPath();

// Forgets the written library, as at the start and at the end of the
// process.
void ResetGameuxHelper();

// Runs the library's install export with the three values on a TGameUX
// thread and waits for it; the export's result, or
// kGameExplorerUnavailable when no library was written or it cannot be
// called. One call at a time: a second caller waits for the first.
int32_t GameExplorerInstall(const Text& definitionFile, const Text& installFolder, int32_t scope);

// The same with the uninstall export and the definition file.
int32_t GameExplorerUninstall(const Text& definitionFile);

}  // namespace qiv
