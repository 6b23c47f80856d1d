// The native operations that integrate the product with the shell and the
// system settings: "Create Shortcut", "Create File Type", "Set Environment",
// "Edit INI File" and "Copy/Move Local Files". Each runs on the record
// loaded into NativeParamList (fields as engines/native_records.cpp lays
// them out), records the undo element of its change and answers true for
// a normal end, false to stop; the rows of the dispatcher
// (engines/native_operations.cpp) call them.
//
// The registry goes through system/registry.h, INI files through the
// profile calls of engines/native_undo.h, copies and moves through
// engines/native_copy.h; the one call of their own, the shell link, sits
// behind NativeShellCalls() (Win32: engines/win/native_shell_operations_win.cpp,
// host: engines/native_shell_operations_host.cpp).
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/text.h"

namespace qiv {

class TNativeThread;

bool RunCreateShortcutOperation(TNativeThread& thread);
bool RunCreateFileTypeOperation(TNativeThread& thread);
bool RunSetEnvironmentOperation(TNativeThread& thread);
bool RunEditIniFileOperation(TNativeThread& thread);
bool RunCopyMoveLocalFilesOperation(TNativeThread& thread);

// What a shell link is made of.
struct ShellLinkFields {
    Text Target;
    Text WorkingFolder;
    Text Arguments;
    Text Description;
    Text IconFile;
    int32_t IconIndex = 0;
    // SW_SHOWNORMAL (1), SW_SHOWMAXIMIZED (3) or SW_SHOWMINNOACTIVE (7).
    int32_t ShowCommand = 1;
};

struct NativeShellCallsTable {
    // Makes the shell link `link` (COM on the calling thread, the shell's
    // link object saved through its persist-file interface). False with the
    // failure's text in `errorText` (empty when it had none).
    std::function<bool(const ShellLinkFields& fields, const Text& link, Text& errorText)> CreateShellLink;
};

// The table in force, and the back-end's own calls.
NativeShellCallsTable& NativeShellCalls();
NativeShellCallsTable PlatformNativeShellCalls();

// The value list `current` of "Edit INI File" mode 4 without the item
// `item`: the items are the comma-separated parts, compared trimmed and
// ignoring case, and only a whole item goes, never a piece of a longer
// one. The first matching item goes with the separator after it (a comma
// and its blanks), the last one with the separator before it, the only one
// leaves the empty text. Empty optional: no item matches.
std::optional<Text> IniListWithout(const Text& current, const Text& item);

// Where the environment variables live: the machine's under
// HKEY_LOCAL_MACHINE, the user's under HKEY_CURRENT_USER.
inline constexpr TextView kSystemEnvironmentKey = u"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr TextView kUserEnvironmentKey = u"Environment";

}  // namespace qiv
