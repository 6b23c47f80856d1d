// Whether the module that the loader mapped for a path is the file that
// was checked: the loader resolves the path again, so a checked file and
// a module of the same name do not prove by themselves what was mapped.
// Files are told apart by their volume serial number and file index.
#pragma once

#include <windows.h>

#include <optional>

namespace qiv {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file; none when it cannot be read.
std::optional<FileIdentity> IdentityOf(HANDLE file);

// True when the file that `module`'s file name opens has the identity
// `checked`; false also when that file cannot be opened or queried.
bool IsModuleOfFile(HMODULE module, const FileIdentity& checked);

}  // namespace qiv
