// The engine's file, folder and shell utilities on Win32: folder chains and
// copies with long-path fallbacks, tree deletion that gets past read-only
// files and foreign owners, listings, sizes and free space, the folder
// picker, deletion at restart and documents run through the shell. All are
// stateless, take and return UTF-16 texts and show no messages. The path
// texts and the retry decisions are portable, in core/file_utils.h.
//
// The system calls that decide a branch Wine cannot produce on demand (a
// first attempt that fails, an access-denied delete, a shell start without
// a process, a machine without a screen) go through FileSystemCalls(), which
// a test may replace.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>

#include "core/file_utils.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

struct FileSystemFunctions {
    std::function<BOOL(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes)> CreateDirectoryW;
    std::function<DWORD(LPCWSTR longPath, LPWSTR buffer, DWORD length)> GetShortPathNameW;
    std::function<BOOL(LPCWSTR path)> DeleteFileW;
    std::function<BOOL(LPCWSTR path)> RemoveDirectoryW;
    std::function<DWORD(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID* owner, PSID* group,
                        PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor)>
        GetNamedSecurityInfoW;
    std::function<DWORD(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner, PSID group,
                        PACL dacl, PACL sacl)>
        SetNamedSecurityInfoW;
    std::function<BOOL(SHELLEXECUTEINFOW* info)> ShellExecuteExW;
    std::function<HDC(HWND window)> GetDC;
    // The tree deletion's look at each entry through a handle of its own.
    std::function<HANDLE(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                         DWORD disposition, DWORD flags, HANDLE templateFile)>
        CreateFileW;
    std::function<BOOL(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)>
        GetFileInformationByHandleEx;
};

// The calls in force: the system's own unless a test replaced them.
FileSystemFunctions& FileSystemCalls();

// The system's own calls.
FileSystemFunctions SystemFileSystemCalls();

// ---- Folders and files ---------------------------------------------------

// CreateDirectoryW(folder), then CreateDirectoryW of its long-path form;
// true when either creates it, or when the long-path form exists as a
// folder afterwards.
bool CreateDirectoryLong(const Text& folder);

// The whole chain of `folder`, each level created with CreateDirectoryLong,
// outermost first. True when the chain exists. An empty `folder` raises
// EInOutErrorCode "Unable to create directory" (code 3).
bool ForceDirectoriesLong(const Text& folder);

// GetShortPathNameW, retried once with the long-path form; when both fail,
// the long path itself (see ShortPathNameWith for the answer).
uint32_t ShortPathName(const Text& longPath, char16_t* buffer, uint32_t length);

// ShortPathName as a text, with a buffer of 2088 characters that grows
// when the system asks for more.
Text ShortPathText(const Text& longPath);

// GetLongPathNameW: the path's long form in the letter case of its entries;
// the path itself when the system gives none.
Text LongPathText(const Text& path);

// A hard link when both paths are on one drive (for UNC paths: one share),
// else (or when no link can be made) a copy. With `failIfExists` and an
// existing new file on the same drive, false with last error
// ERROR_ALREADY_EXISTS. On failure the system's last error says why.
bool CopyOrHardLinkFile(const Text& existing, const Text& newFile, bool failIfExists);

// An existing file, links followed, that is not a folder.
bool IsExistingFile(const Text& path);

// GetFileAttributesW succeeds and marks a folder; no prefix retry.
bool IsExistingFolder(const Text& path);

// The size of the first match of `path` searched through the "\\?\" prefix,
// then for a UNC path through "\\?\UNC\"; 0 when nothing is found (and for a
// folder).
uint64_t GetFileSize64(const Text& path);

// Free bytes available to the caller on the drive of `path` (a drive letter
// or the server and share of a UNC path; the path itself need not exist);
// 0 on failure and for a path without a drive part.
uint64_t DriveFreeSpace(const Text& path);

// Every byte of the open `file` (a handle with read access), read through
// that handle from the file's start: ReadWholeFile for a file that must not
// be opened again. Raises EFileStreamError "Stream read error" when reading
// fails or the file is larger than `limit` bytes.
std::string ReadOpenFile(HANDLE file, uint64_t limit = kWholeFileLimit);

// ---- Tree deletion -------------------------------------------------------

// contentsOnly true: deletes the folder with everything in it through
// long paths, then creates the folder again (plain, without prefix), so
// that an empty folder is left. contentsOnly false: deletes only the
// folder's own files; subfolders and the folder stay.
//
// Files that cannot be deleted (held open without delete sharing) stay,
// and so do the folders that hold them; the rest of the tree goes.
// Failures of single items are ignored. A link (a folder reparse point or
// a file reparse point) is removed as a link: its target is never entered,
// and its attributes, owner and access list are never changed. Whether an
// entry is a link is told by a handle opened on the entry itself as well as
// by its listing, and a folder's handle is held while it is emptied, so a
// folder swapped for a link after the listing is not entered either. An
// empty `folder` does nothing.
void DeleteTree(const Text& folder, bool contentsOnly);

// Makes the process token's user the owner of `path` when it is not, and
// gives that user full access with no denial (inherited by subfolders for a
// folder). False, with the last error set, when the security cannot be read
// or written.
bool TakeOwnership(const Text& path);

// MoveFileExW(file, nothing, MOVEFILE_DELAY_UNTIL_REBOOT); failures ignored.
void DeleteOnReboot(const Text& file);

// ---- Listings ------------------------------------------------------------

// The folders in `folder` (without trailing backslash each), hidden and
// system folders left out; with `recursive`, each subfolder's own folders
// come before it.
TStringList ListFolders(const Text& folder, bool recursive);

// The files matching `mask` (a folder followed by a name pattern), each
// as the mask's folder part + name. With `recursive`, the files of the
// subfolders (as ListFolders lists them) come first.
TStringList ListFiles(const Text& mask, bool recursive);

// As ListFiles, but the first level is searched with FindFirstFileW, so
// that "\\?\" masks work and hidden subfolders of the mask's folder are
// searched too (deeper levels through ListFiles). Empty when the mask's
// folder cannot be searched.
TStringList ListFilesW(const Text& mask, bool recursive);

// ---- Shell ---------------------------------------------------------------

// The engine's folder picker. Windows 6 and later: the file-open dialog in
// folder mode (the owner is not used); earlier: the shell's folder browser
// rooted at `initialFolder`. `path` starts empty; true when a folder was
// chosen.
bool BrowseForFolder(const Text& title, const Text& initialFolder, Text& path, HWND owner);

// RunAndWait (core/win/run_program_win.h) without a folder: starts `file`
// with `parameters` through the shell ("open", then without a verb), shown
// or hidden; with `wait`, handles the calling thread's messages while it
// waits in steps of 1000 ms. The process's exit code (259 while it runs),
// -1 when nothing could be started, 0 when the shell started the file
// without handing out a process.
int ShellExecuteAndWait(const Text& file, const Text& parameters, bool show, bool wait);

// Horizontal pixels per logical inch of the screen; -1 without a screen
// device context.
int ScreenDpi();

}  // namespace qiv
