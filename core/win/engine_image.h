// The running program's own image: where its appended data begins.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/text.h"

namespace qiv {

constexpr int kExitNoSetupData = 13;

// The stub size of a loaded module (its headers as mapped in memory).
uint32_t GetStubSize(HMODULE module);

// The full path of the running program file; empty when the system gives none.
Text ProgramFilePath();

// True when the program file holds bytes beyond its stub size.
bool HasAppendedData();

}  // namespace qiv
