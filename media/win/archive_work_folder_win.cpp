// The archive library's work folder: "ZIVUZ\" under the user's data
// folder, where the library keeps 7-Zip's own DLL.
#include <windows.h>
#include <shlobj.h>

#include "archive/win/work_folder_lock.h"
#include "core/path_text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "media/archive_names.h"
#include "media/win/archive.h"
#include "media/win/archive_internal.h"

namespace qiv {

using namespace archive_detail;

namespace {

// A shell folder with a trailing backslash; empty when the shell has none.
Text ArchiveSpecialFolder(int csidl) {
    ITEMIDLIST* raw = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(::GetDesktopWindow(), csidl, &raw)) || raw == nullptr) return Text();
    const UniqueCoTaskMemory list(raw);
    wchar_t path[MAX_PATH + 1] = {};
    if (!::SHGetPathFromIDListW(raw, path)) return Text();
    return AddBackslash(FromW(path));
}

// Only Windows NT is a target, so the user's data folder is always one of
// the per-user folders (never the common program files folder).
Text ArchiveUserDataFolder() {
    const Text local = ArchiveSpecialFolder(CSIDL_LOCAL_APPDATA);
    if (!local.empty()) return local;
    const Text roaming = ArchiveSpecialFolder(CSIDL_APPDATA);
    if (!roaming.empty()) return roaming;
    return ChooseUserDataFolder(Text(), Text(), ArchiveSpecialFolder(CSIDL_DESKTOPDIRECTORY));
}

// Creates every missing level of `folder` (which ends with a backslash).
void CreateFolderTree(const Text& folder) {
    for (size_t at = folder.find(u'\\'); at != Text::npos; at = folder.find(u'\\', at + 1)) {
        const Text level = folder.substr(0, at);
        if (level.empty() || level.back() == u':' || IsExistingFolder(level)) continue;
        ::CreateDirectoryW(W(level), nullptr);
    }
}

}  // namespace

void InitArchiveWorkFolder() {
    try {
        ArchiveUnitState& unit = ArchiveUnit();
        Text folder;
        try {
            folder = ArchiveUserDataFolder();
        } catch (...) {
            folder.clear();
        }
        if (folder.empty()) return;
        unit.workFolder = folder + u"ZIVUZ\\";
        CreateFolderTree(unit.workFolder);
        // A 7z.dll found there is never trusted: the library writes its own.
        // One that another run is using stays (it cannot be deleted then);
        // the lock keeps this delete out of another run's write and check.
        {
            const Text copy = unit.workFolder + u"7z.dll";
            const SevenZipCopyLock lock(copy);
            ::DeleteFileW(W(copy));
        }
        if (unit.library.Set7zipDllDirectory != nullptr) unit.library.Set7zipDllDirectory(W(unit.workFolder));
    } catch (...) {
        // The work folder is prepared at start-up; a failure here only
        // leaves the library without it.
    }
}

}  // namespace qiv
