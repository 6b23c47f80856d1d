// The Win32 entries of the executor's platform table for the start
// section and the instance bootstrap: the single-instance marker held open
// for the run, the resume values, the registered owner, the theme facts,
// the file listing, the engine cache and the Windows Installer queries
// (InstallerProductState and InstallerProductInfo of core/win/msi_api_win.h,
// which load msi.dll only for a product that the installer registered).
#pragma once

#include <windows.h>

#include "core/win/msi_api_win.h"
#include "executor/executor_platform.h"

namespace qiv {

// Fills the start-section and bootstrap entries of `table`.
void AddStartSectionEntries(ExecutorPlatformFunctions& table);

}  // namespace qiv
