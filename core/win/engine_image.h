// The running program's own image: where its appended data begins.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qiv {

constexpr int kExitNoSetupData = 13;

// The stub size of a loaded module (its headers as mapped in memory).
uint32_t GetStubSize(HMODULE module);

// True when the program file holds bytes beyond its stub size.
bool HasAppendedData();

}  // namespace qiv
