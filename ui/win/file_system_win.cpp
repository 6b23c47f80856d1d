/*
 * Answers the file controls' questions about folders and drives through one table of functions. A
 * query that fails gives an empty or fallback result instead of an error. The table is shared and
 * handed out by reference, so an entry replaced there takes effect for later calls by all its
 * users.
 */
#include "ui/win/file_system_win.h"

#include <windows.h>

#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv::ui {
namespace {

// Entries come in the order and number the system reports them, "." and ".." included. A folder
// that cannot be read looks the same as an empty name: no entries.
std::vector<FolderEntry> ListFolder(const Text& folder) {
    std::vector<FolderEntry> entries;
    if (folder.empty()) return entries;
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(::FindFirstFileW(W(PathInFolder(folder, u"*")), &data));
    if (!find.Valid()) return entries;
    do {
        entries.push_back({FromW(data.cFileName), data.dwFileAttributes});
    } while (::FindNextFileW(find.Get(), &data));
    return entries;
}

// The remote name of a network drive, through mpr.dll bound at run time.
Text RemoteName(const Text& drive) {
    using Get = DWORD(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD);
    UniqueModule mpr(::LoadLibraryExW(L"mpr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!mpr.Valid()) return {};
    const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(::GetProcAddress(mpr.Get(), "WNetGetConnectionW")));
    wchar_t buffer[MAX_PATH] = {};
    // Counted in characters, not bytes.
    DWORD size = MAX_PATH;
    return get && get(W(drive), buffer, &size) == NO_ERROR ? FromW(buffer) : Text();
}

std::vector<DriveEntry> Drives() {
    std::vector<DriveEntry> drives;
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A, so a mask of 12 (bits 2 and 3) lists C and D.
        if (!(mask & (1u << i))) continue;
        DriveEntry d;
        d.letter = static_cast<char16_t>(u'A' + i);
        const Text root = Text(1, d.letter) + u":\\";
        switch (::GetDriveTypeW(W(root))) {
            case DRIVE_REMOVABLE: d.kind = DriveKind::Removable; break;
            case DRIVE_FIXED: d.kind = DriveKind::Fixed; break;
            case DRIVE_REMOTE: d.kind = DriveKind::Network; break;
            case DRIVE_CDROM: d.kind = DriveKind::CdRom; break;
            case DRIVE_RAMDISK: d.kind = DriveKind::Ram; break;
            default: d.kind = DriveKind::Unknown; break;
        }
        // Removable drives get no volume text, so listing them does not touch the device.
        if (d.kind == DriveKind::Network) {
            // WNetGetConnectionW wants "Z:" without the backslash that GetDriveTypeW needs.
            d.volume = RemoteName(root.substr(0, 2));
        } else if (d.kind != DriveKind::Removable) {
            wchar_t label[MAX_PATH + 1] = {};
            // Without a disc in it a drive has no label: the text stays empty.
            const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
            if (::GetVolumeInformationW(W(root), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
                d.volume = FromW(label);
            ::SetErrorMode(oldMode);
        }
        drives.push_back(std::move(d));
    }
    return drives;
}

Text DriveFolder(char16_t letter) {
    const Text drive = Text(1, letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - 32) : letter) + u":";
    wchar_t buffer[MAX_PATH] = {};
    // A bare "D:" resolves to the current folder on that drive, not to its root.
    const DWORD n = ::GetFullPathNameW(W(drive), MAX_PATH, buffer, nullptr);
    // 0 means failure, and MAX_PATH or more means the buffer was too small; both fall back to the
    // root, as "D:\".
    return n > 0 && n < MAX_PATH ? NormalFolder(FromW(buffer)) : drive + u"\\";
}

}  // namespace

FileSystemCalls& FileControlsSystem() {
    static FileSystemCalls calls{ListFolder, Drives, DriveFolder,
                                 [](const Text& path) { return IsExistingFolder(path); },
                                 [](const Text& path) { return IsExistingFile(path); }};
    return calls;
}

}  // namespace qiv::ui
