// The system-facing half of the long-path unit: a file test through the
// "\\?\" prefix, a listing that reports short file names for consumers
// that cannot take every Unicode name, the shell-folder and item
// identifier lookups with their short-name fallback, the program's
// parameters and the temporary folder. None of them raises: the answers
// are false, empty or unchanged. The portable half is core/long_paths.h.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstddef>

#include "core/long_paths.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The libraries and entry points that the shell lookups bind by name; a
// test may name missing ones to reach the answers for a system without them.
struct LongPathBindings {
    const wchar_t* shellFolderLibrary = L"shfolder.dll";
    const char* shellFolderFunction = "SHGetFolderPathW";
    const wchar_t* shellLibrary = L"shell32.dll";
    const char* pathFromIdListFunction = "SHGetPathFromIDListW";
};

LongPathBindings& LongPathLibraries();

// The attributes of "\\?\" + `path` (not doubled) can be read and do not
// mark a folder. False for a folder, a missing entry and a relative path.
bool LongPathFileExists(const Text& path);

// The files matching `mask` (a folder followed by a name pattern), each as
// the mask's folder with one trailing backslash followed by the file's
// short name, taken through the OEM code page (characters it cannot hold
// become its default character). With `recurse`, the files of every
// subfolder (hidden ones too) come first, in the order the system lists
// them. A folder that cannot be listed contributes nothing.
TStringList ListFilesEx(const Text& mask, bool recurse);

// SHGetFolderPathW of shfolder.dll (loaded for the call) for `csidl`, in
// its short form. False when the library or the function is missing, when
// the call answers E_FAIL or E_INVALIDARG, or when the short form is empty;
// `path` is then unchanged.
bool GetShellFolderPath(int csidl, Text& path);

// The program's command-line parameter `index` (0: the program's own path);
// empty beyond the last one.
Text GetParamStr(int index);

// The path of `list` into `buffer` of `capacity` characters (at least
// MAX_PATH). A path that holds a "?" or names no existing folder is fetched
// again and rebuilt from its short form (folder, delimiter, file name). The
// answer is that of the last system call; when shell32 lacks the function
// the answer is false and the buffer holds the empty text.
bool PathFromIDList(PCIDLIST_ABSOLUTE list, char16_t* buffer, size_t capacity);

// The user's temporary folder in its long form with exactly one trailing
// backslash; empty when the system gives none.
Text GetTempFolder();

}  // namespace qiv
