// The Win32 entries of the executor's platform table for the start
// section and the instance bootstrap: the single-instance marker held open
// for the run, the resume values, the registered owner, the theme facts,
// the file listing, the engine cache and the Windows Installer queries
// (msi.dll, bound at run time through MsiApi()).
#pragma once

#include <windows.h>

#include "executor/executor_platform.h"

namespace qiv {

// The msi.dll entry points the bootstrap uses; empty entries answer
// "unknown product". Tests may replace them.
struct MsiFunctions {
    INT(WINAPI* MsiQueryProductStateW)(LPCWSTR product) = nullptr;
    UINT(WINAPI* MsiGetProductInfoW)(LPCWSTR product, LPCWSTR property, LPWSTR value, LPDWORD size) = nullptr;
};
MsiFunctions& MsiApi();

// Fills the start-section and bootstrap entries of `table`.
void AddStartSectionEntries(ExecutorPlatformFunctions& table);

}  // namespace qiv
