// The archive library's work folder: "ZIVUZ\" under the user's data
// folder, where the library keeps 7-Zip's own DLL. An elevated run loads
// that DLL with rights the user does not have, so its work folder belongs
// to Administrators and SYSTEM alone.
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <utility>

#include "archive/win/work_folder_lock.h"
#include "core/path_text.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/support_folder_win.h"
#include "core/win/wide.h"
#include "media/archive_names.h"
#include "media/win/archive.h"
#include "media/win/archive_internal.h"

namespace qiv {

using namespace archive_detail;

namespace {

// A shell folder with a trailing backslash; empty when the shell has none.
// The call's window is reserved and shows nothing: none is named, so that a
// run without windows never starts the display for this look-up.
Text ArchiveSpecialFolder(int csidl) {
    ITEMIDLIST* raw = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &raw)) || raw == nullptr) return Text();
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
        if (level.empty() || level.back() == u':' || archive_detail::IsExistingFolder(level)) continue;
        ::CreateDirectoryW(W(level), nullptr);
    }
}

// The last level of `folder` (which ends with a backslash) created with
// the administrators' access list, or given it (owner and list) when it
// exists already; the levels above as CreateFolderTree makes them. False
// when the folder cannot be made so.
bool CreateAdminOnlyFolder(const Text& folder) {
    Text path = folder.substr(0, folder.size() - 1);
    const size_t parentEnd = path.rfind(u'\\');
    if (parentEnd != Text::npos) CreateFolderTree(path.substr(0, parentEnd + 1));
    const UniqueLocalMemory security = AdministratorsOnlyFolderSecurity();
    if (!security) return false;
    FileSystemFunctions& calls = FileSystemCalls();
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), security.Get(), FALSE};
    if (calls.CreateDirectoryW(W(path), &attributes)) return true;
    if (!archive_detail::IsExistingFolder(path)) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(security.Get(), &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(security.Get(), &present, &dacl, &defaulted))
        return false;
    // The security API takes a writable name.
    return calls.SetNamedSecurityInfoW(W(path.data()), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                           PROTECTED_DACL_SECURITY_INFORMATION,
                                       owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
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
        const Text workFolder = folder + u"ZIVUZ\\";
        if (!Facts().isElevated()) {
            CreateFolderTree(workFolder);
        } else if (!CreateAdminOnlyFolder(workFolder)) {
            // Not handed to the library: anybody who can write there could
            // place files beside the DLL that an elevated run loads.
            return;
        }
        // A 7z.dll found there is never trusted: the library writes its own.
        // One that another run is using stays (it cannot be deleted then);
        // the lock keeps this delete out of another run's write and check.
        {
            const Text copy = workFolder + u"7z.dll";
            const SevenZipCopyLock lock(copy);
            ::DeleteFileW(W(copy));
        }
        unit.workFolder = workFolder;
        if (unit.library.Set7zipDllDirectory != nullptr) unit.library.Set7zipDllDirectory(W(unit.workFolder));
    } catch (...) {
        // A failure here (a lock that another run holds, among others)
        // only leaves the library without the folder.
    }
}

void PrepareArchiveWorkFolderOnFirstUse() { ArchiveUnit().workFolderPending = true; }

ArchiveLibraryFunctions& archive_detail::LibraryForCall() {
    ArchiveUnitState& unit = ArchiveUnit();
    if (std::exchange(unit.workFolderPending, false)) InitArchiveWorkFolder();
    return unit.library;
}

}  // namespace qiv
