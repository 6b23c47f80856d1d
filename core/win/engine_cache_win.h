// The engine cache on Win32: where an installed product keeps its copy of
// the setup, how a folder is recognised as a complete copy, and the setup
// state file in it (format and reading rules in core/setup_state.h).
//
// The cache root is OVERRIDECACHE when the script set it, else the folder
// registered for the product under
// HKCU (then HKLM) "SOFTWARE\Tarvenhold\Quillantrove\Ident.Cache\" + product
// code, else the common or per-user application data folder. A setup's
// cache folder is that root + its cache name + "\".
//
// A per-machine run (ALLUSERS true) writes and deletes where these folders
// and the registered uninstallers point, with rights the user does not
// have; so it reads such paths from HKLM alone, since HKCU is the user's to
// write. A product code or title that becomes one key of such a path must
// be one path component (IsSinglePathComponent), or the lookup finds
// nothing and the setup log says why.
//
// The shell-folder lookup and the two file calls of the state-file save go
// through EngineCacheCalls(), which a test may replace: Wine always answers
// the folders, and a write never fails there on its own.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The registry key (below HKCU or HKLM) whose default value is the cache
// folder of the product whose code follows it.
inline constexpr TextView kEngineCacheKey = u"SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\";

struct EngineCacheFunctions {
    // The folder of a shell folder identifier (CSIDL), long form, without
    // a trailing backslash; empty when the system has none.
    std::function<Text(int csidl)> SpecialFolder;
    std::function<BOOL(HANDLE file, const void* data, DWORD size, DWORD* written)> WriteFile;
    std::function<BOOL(LPCWSTR existing, LPCWSTR target, DWORD flags)> MoveFileExW;
};

// The calls in force: the system's own unless a test replaced them.
EngineCacheFunctions& EngineCacheCalls();

// The system's own calls.
EngineCacheFunctions SystemEngineCacheCalls();

// The run is per-machine: ALLUSERS is true.
bool PerMachineRun();

// The hives that a folder or uninstaller path is read from, in the order
// they are asked: HKLM alone in a per-machine run, else HKCU, then HKLM.
std::vector<HKEY> PathLookupHives();

// The key of the cache folder registered for `product` (below either
// hive): kEngineCacheKey + product. Empty for an empty product code, and
// (with a line in the setup log) for one that is not a single path
// component.
Text EngineCacheKeyPath(const Text& product);

// The uninstall key of the product titled `title` (below either hive):
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\" + title. Empty
// for an empty title, and (with a line in the setup log) for one that is
// not a single path component.
Text UninstallKeyPath(const Text& title);

// The setup's cache name: Run().PatchCacheName for media kind 3, else
// Script().SetupCacheName.
Text SetupCacheNameInUse();

// The engine-cache root. OVERRIDECACHE, when not empty, as it stands (no
// backslash is added). Else the registered cache folder of ProductGuid
// (HKCU; HKLM when the HKCU key does not open or does not name an existing
// folder and the HKLM key opens; in a per-machine run HKLM alone; none when
// ProductGuid is empty or, logged, not one path component) whose last
// component is SetupCacheName
// (letter case counts): its parent folder. Else, common: the common
// application data folder; not common: the local application data
// folder, or the roaming one when that is empty; with both empty, the
// parent of the desktop folder + "Application Data\". Every answer but the
// override ends with a backslash. Registry failures count as no value.
Text EngineCacheFolder(bool common);

// The `common` value for EngineCacheFolder. `packagePath` is the setup's
// ".msi" path in the support folder. True when the per-user root + cache
// name + "\" + file title of the package + ".dat" does not exist; else
// true only when the package's folder is a complete engine cache.
bool EngineCacheUsable(const Text& packagePath);

// The full path of the first state file (in listing order) that makes
// `folder` a complete engine cache: the folder holds "qiv.lib" and the
// state file's siblings with the extensions ".exe", ".res" and ".par".
// Empty when there is none.
Text IsEngineCacheFolder(const Text& folder);

// The registered cache folder of `product` (read as for EngineCacheFolder,
// without the name test) with `product` appended
// without separator; empty when none is registered.
Text RegisteredEngineCache(const Text& product);

// The process user is a member of the administrators group and, on
// Windows 6 and later, the process is elevated (Facts()).
bool RunsAsAdministrator();

// Administrators: the Program Files folder; other users: the parent of
// their Documents folder (the profile folder). With a trailing backslash.
Text DefaultInstallRoot();

// ForceDirectoriesRecordedWith over CreateDirectoryW (FileSystemCalls())
// and the folder test of IsExistingFolder.
bool ForceDirectoriesRecorded(const Text& folder, TStringList& created);

// Reads the state file at `path` (ReadSetupState). When it does not exist:
// with `selectionsOnly` nothing happens; otherwise the state file of a
// complete engine cache in the same folder is read instead, when there is
// one. Raises EFileStreamError / EInOutError when the file cannot be read.
void LoadSetupState(const Text& path, bool selectionsOnly, bool skipSizes);

// Writes the state file at `path`: with `freshFile` the whole file from the
// current state (the media-folder line empty with `omitMediaFolder`, else
// the short form of Run().MediaFolder); otherwise the update of the
// existing file's variables, and nothing when there is no file at `path`.
// The new content goes to path + ".dat" first and then replaces `path` in
// one rename (replacing, written through), so the old file is either kept
// whole or replaced whole. A failed write or rename removes the new file,
// leaves the old one as it was and raises EFileStreamError (create or
// write) or EOSError (rename).
void SaveSetupState(const Text& path, bool omitMediaFolder, bool freshFile);

}  // namespace qiv
