// Statements about the installation's own state and mode.
// Portable: includes no OS header; the system calls of "Is File Locked"
// and "Save Feature Selections" are a replaceable table
// (executor/win/install_state_statements_win.cpp; on the host
// executor/install_state_statements_host.cpp).
#pragma once

#include <functional>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

struct InstallStateFunctions {
    // CreateFileW with read and write access, no sharing, OPEN_EXISTING:
    // true when it opened (the handle is closed at once).
    std::function<bool(const Text& path)> OpenExclusive;
    // SaveSetupState(path, omitMediaFolder, freshFile); raises when the
    // file cannot be written.
    std::function<void(const Text& path, bool omitMediaFolder, bool freshFile)> SaveSetupState;
};
InstallStateFunctions& InstallStateSystem();
InstallStateFunctions PlatformInstallStateCalls();

// "Set 64 Bit Mode": parameters 1, 2 and 3 as written, each compared with
// "TRUE" exactly, select "Win32", "ia64" and "x64" in that order (the last
// match wins; no match keeps the mode). Later statements and the native
// engine apply the mode themselves: registry view and file-system
// redirection under WOW64.
StatementOutcome RunSet64BitMode(ExecutorRun& run);

// "Is File Locked": "TRUE" when the existing file (path form of parameter
// 1) does not open for exclusive reading and writing, also after the
// engine took over its permissions (NATIVE_OVERRIDE_PERMISSIONS), which
// are put back afterwards; "FALSE" for a missing file.
StatementOutcome RunIsFileLocked(ExecutorRun& run);
// "Is MSI Setup Installed", "Is Native Setup Installed": "TRUE" when the
// product's (the setup's) state is 5, installed.
StatementOutcome RunIsMsiSetupInstalled(ExecutorRun& run);
StatementOutcome RunIsNativeSetupInstalled(ExecutorRun& run);
// "Transform Instance": with NEWINSTANCE true and no patch (".msp") beside
// the package, new product and cache GUIDs, the package edit asked for a
// new instance (new component codes once) and the bootstrap run again.
StatementOutcome RunTransformInstance(ExecutorRun& run);
// "Save Feature Selections", "Load Feature Selections": the setup state
// file named by parameter 1, with the file-system redirection off; a
// missing file loads nothing.
StatementOutcome RunSaveFeatureSelections(ExecutorRun& run);
StatementOutcome RunLoadFeatureSelections(ExecutorRun& run);
// "Use Download Engine": the downloader library in the support folder
// (parameter 3) and its argument (parameter 2) for later media
// acquisitions; an empty parameter 1 clears both.
StatementOutcome RunUseDownloadEngine(ExecutorRun& run);

}  // namespace qiv
