#include "core/win/file_utils_win.h"

#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scope_exit.h"
#include "core/win/handle.h"
#include "core/win/process_token_win.h"
#include "core/win/platform_facts.h"
#include "core/win/run_program_win.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

constexpr uint32_t kShortPathBufferChars = 2088;

// Calls `visit(name, data)` for every entry that `pattern` finds, "." and
// ".." left out. False when the search finds nothing at all.
template <class Visit>
bool ForEachEntry(const Text& pattern, Visit&& visit) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileW(W(pattern), &data));
    if (!find) return false;
    do {
        const Text name = FromW(data.cFileName);
        if (name != u"." && name != u"..") visit(name, data);
    } while (::FindNextFileW(find.Get(), &data));
    return true;
}

bool IsFolder(const WIN32_FIND_DATAW& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsReparsePoint(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A folder that is a link (a junction or a directory symbolic link): a
// reparse point whose tag has the top bit and the name-surrogate bit. A
// reparse point whose tag was not reported counts as a link too: Wine
// reports no tag for a Unix symbolic link, and entering one would delete
// the content of its target.
bool IsFolderLink(DWORD attributes, DWORD tag) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    return tag == 0 || ((tag & 0x80000000u) != 0 && (tag & 0x20000000u) != 0);
}
bool IsFolderLink(const WIN32_FIND_DATAW& data) { return IsFolderLink(data.dwFileAttributes, data.dwReserved0); }

// The attributes of what `path` names, a link followed to its target;
// INVALID_FILE_ATTRIBUTES when there is nothing (or a dangling link).
DWORD TargetAttributes(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return attributes;
    UniqueKernelHandle target(::CreateFileW(W(path), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target || !::GetFileInformationByHandle(target.Get(), &info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

bool FolderExistsFollowingLinks(const Text& path) {
    const DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FolderCalls SystemFolderCalls() {
    FolderCalls calls;
    calls.createFolder = [](const Text& folder) {
        return FileSystemCalls().CreateDirectoryW(W(folder), nullptr) != FALSE;
    };
    calls.folderExists = FolderExistsFollowingLinks;
    return calls;
}

bool EntryExists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// True when the file has more names than this one (a hard link), or when
// that cannot be told: its owner and access list are shared with the other
// names, so they are not changed.
bool HasOtherNames(const Text& path) {
    UniqueKernelHandle file(::CreateFileW(W(path), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !::GetFileInformationByHandle(file.Get(), &info)) return true;
    return info.nNumberOfLinks > 1;
}

// Deletes one file of a tree. A reparse point is deleted as a link and
// nothing else is done with it: no attribute change, no owner change and
// no delete-on-close open, each of which could reach the target.
//
// Otherwise the attributes are cleared and the file deleted. Only when
// that is denied (and `mayTakeOwnership`) does the process user take the
// file over and try again; a file with other names (hard links) is never
// taken over. A file that still exists is opened for deletion on close,
// so that the system removes it when its last handle closes.
void DeleteTreeFile(const Text& path, bool isLink, bool mayTakeOwnership) {
    FileSystemFunctions& calls = FileSystemCalls();
    if (isLink) {
        calls.DeleteFileW(W(path));
        return;
    }
    ::SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
    if (!calls.DeleteFileW(W(path)) && ::GetLastError() == ERROR_ACCESS_DENIED && mayTakeOwnership &&
        !HasOtherNames(path)) {
        TakeOwnership(path);
        ::SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
        calls.DeleteFileW(W(path));
    }
    if (EntryExists(path)) {
        UniqueKernelHandle doomed(::CreateFileW(W(path), DELETE, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
}

// What one entry of a tree is, as the deletion treats it.
enum class EntryKind {
    File,
    FileLink,    // a file reparse point: deleted as a link
    Folder,      // entered
    FolderLink,  // removed as a link, never entered
    Unreadable,  // a folder that cannot be opened: left alone
};

struct TreeEntry {
    EntryKind kind = EntryKind::Unreadable;
    // A folder that is itself a reparse point but no link (a cloud
    // placeholder, for one): its owner and access list are never changed.
    bool reparsePoint = false;
    // For a folder: the handle it was inspected through, held while it is
    // emptied. It shares no deletion, so until it is closed the folder
    // cannot be renamed, deleted or replaced by a link.
    UniqueKernelHandle pin;
};

// Tells what the entry at `path` is from a handle opened on the entry
// itself (FILE_FLAG_OPEN_REPARSE_POINT: a link is not followed), not from
// what its listing said a moment before: a folder swapped for a link in
// between is a link. The listing counts too: Wine's handle follows a Unix
// symbolic link that its listing shows. `listed` is the entry's find data,
// nullptr when there is none (a drive root).
TreeEntry InspectTreeEntry(const Text& path, const WIN32_FIND_DATAW* listed) {
    TreeEntry entry;
    const DWORD listedAttributes = listed != nullptr ? listed->dwFileAttributes : FILE_ATTRIBUTE_DIRECTORY;
    const bool listedLink = listed != nullptr && IsReparsePoint(*listed);
    if (listed != nullptr && IsFolderLink(*listed)) {
        entry.kind = EntryKind::FolderLink;
        return entry;
    }
    const bool listedFolder = (listedAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FileSystemFunctions& calls = FileSystemCalls();
    UniqueKernelHandle handle(calls.CreateFileW(
        W(path), FILE_READ_ATTRIBUTES | (listedFolder ? FILE_LIST_DIRECTORY : 0),
        FILE_SHARE_READ | FILE_SHARE_WRITE | (listedFolder ? 0 : FILE_SHARE_DELETE), nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!handle || !calls.GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &info, sizeof(info))) {
        // A file is still deleted as listed; a folder that cannot be looked
        // at is not entered.
        entry.kind = listedFolder ? EntryKind::Unreadable : listedLink ? EntryKind::FileLink : EntryKind::File;
        return entry;
    }
    const bool reparsePoint = listedLink || (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        entry.kind = reparsePoint ? EntryKind::FileLink : EntryKind::File;
    } else if (IsFolderLink(info.FileAttributes, info.ReparseTag)) {
        entry.kind = EntryKind::FolderLink;
    } else {
        entry.kind = EntryKind::Folder;
        entry.reparsePoint = reparsePoint;
        entry.pin = std::move(handle);
    }
    return entry;
}

// Deletes `folder` (a long-path form with a trailing backslash) and all it
// holds; `pin` is the handle it was inspected through, closed before the
// folder itself is removed. Links in it are removed as links. When the
// folder cannot be searched, nothing is done. `mayTakeOwnership` is false
// for a folder that is itself a reparse point (one that is not a link, such
// as a placeholder of a cloud folder): its owner and access list stay as
// they are.
void DeleteTreeLong(const Text& folder, bool mayTakeOwnership, UniqueKernelHandle pin) {
    FileSystemFunctions& calls = FileSystemCalls();
    const bool searched = ForEachEntry(folder + u"*.*", [&](const Text& name, const WIN32_FIND_DATAW& data) {
        const Text path = folder + name;
        TreeEntry entry = InspectTreeEntry(path, &data);
        switch (entry.kind) {
        case EntryKind::File:
        case EntryKind::FileLink:
            DeleteTreeFile(path, entry.kind == EntryKind::FileLink, true);
            break;
        case EntryKind::FolderLink:
            calls.RemoveDirectoryW(W(path));  // the link itself; its target is not entered
            break;
        case EntryKind::Folder:
            DeleteTreeLong(path + u"\\", !entry.reparsePoint, std::move(entry.pin));
            break;
        case EntryKind::Unreadable:
            break;
        }
    });
    pin.Reset();
    if (!searched) return;
    const Text dir = RemoveBackslash(folder);
    ::SetFileAttributesW(W(dir), FILE_ATTRIBUTE_NORMAL);
    if (!calls.RemoveDirectoryW(W(dir)) && ::GetLastError() == ERROR_ACCESS_DENIED && mayTakeOwnership) {
        TakeOwnership(dir);
        ::SetFileAttributesW(W(dir), FILE_ATTRIBUTE_NORMAL);
        calls.RemoveDirectoryW(W(dir));
    }
}

// The find data of `folder` itself; false when it cannot be found (a drive
// root, for one).
bool FindSelf(const Text& folder, WIN32_FIND_DATAW& data) {
    UniqueFindHandle find(::FindFirstFileW(W(RemoveBackslash(folder)), &data));
    return find.Valid();
}

// The SID of an access entry whose layout is the common one (mask, then
// SID): allowed, denied, audit and alarm entries and their callback forms.
// nullptr for the object entries, whose SID sits elsewhere.
PSID AceSid(void* ace) {
    switch (static_cast<ACE_HEADER*>(ace)->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case SYSTEM_AUDIT_ACE_TYPE:
    case SYSTEM_ALARM_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        return &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    default:
        return nullptr;
    }
}

// `base` without the entries of `user`, followed by one entry allowing
// `user` everything (GENERIC_ALL) with `aceFlags`, in `out`. False, with
// the last error set, when an ACL call fails.
bool RebuildDaclForUser(PACL base, PSID user, BYTE aceFlags, std::vector<DWORD>& out) {
    ACL_SIZE_INFORMATION size{};
    if (!::GetAclInformation(base, &size, sizeof(size), AclSizeInformation)) return false;
    const DWORD bytes = size.AclBytesInUse + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user);
    out.assign((bytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    PACL acl = reinterpret_cast<PACL>(out.data());
    const DWORD revision = std::max<DWORD>(base->AclRevision, ACL_REVISION);
    if (!::InitializeAcl(acl, static_cast<DWORD>(out.size() * sizeof(DWORD)), revision)) return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(base, i, &ace)) return false;
        const PSID sid = AceSid(ace);
        if (sid != nullptr && ::EqualSid(sid, user)) continue;
        if (!::AddAce(acl, revision, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize)) return false;
    }
    return ::AddAccessAllowedAceEx(acl, revision, aceFlags, GENERIC_ALL, user) != FALSE;
}

bool FailWith(DWORD error) {
    ::SetLastError(error);
    return false;
}

// The file-open dialog in folder mode (Windows 6 and later).
bool BrowseWithFileDialog(const Text& title, const Text& initialFolder, Text& path) {
    UniqueCom<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.Put()))))
        return false;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog.Get()->GetOptions(&options))) return false;
    options |= FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_FORCESHOWHIDDEN;
    if (FAILED(dialog.Get()->SetOptions(options))) return false;
    dialog.Get()->SetTitle(W(title));
    if (!initialFolder.empty()) {
        UniqueCom<IShellItem> start;
        if (SUCCEEDED(::SHCreateItemFromParsingName(W(initialFolder), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(start.Put()))))
            dialog.Get()->SetDefaultFolder(start.Get());
    }
    if (dialog.Get()->Show(nullptr) != S_OK) return false;
    UniqueCom<IShellItem> chosen;
    if (FAILED(dialog.Get()->GetResult(chosen.Put()))) return false;
    wchar_t* name = nullptr;
    if (FAILED(chosen.Get()->GetDisplayName(SIGDN_FILESYSPATH, &name))) return false;
    UniqueCoTaskMemory nameOwner(name);
    path = FromW(name);
    return true;
}

// The shell's folder browser (before Windows 6): file-system folders only,
// new dialog style, rooted at `initialFolder` when one is given.
bool BrowseWithShellBrowser(const Text& title, const Text& initialFolder, Text& path, HWND owner) {
    UniqueCoTaskMemory root;
    if (!initialFolder.empty()) {
        UniqueCom<IShellFolder> desktop;
        if (SUCCEEDED(::SHGetDesktopFolder(desktop.Put()))) {
            Text name = initialFolder;
            PIDLIST_RELATIVE parsed = nullptr;
            ULONG eaten = 0;
            if (SUCCEEDED(desktop.Get()->ParseDisplayName(owner, nullptr, W(name.data()), &eaten, &parsed, nullptr)))
                root.Reset(parsed);
        }
    }
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = static_cast<PCIDLIST_ABSOLUTE>(root.Get());
    info.pszDisplayName = displayName;
    info.lpszTitle = W(title);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // 0x41
    UniqueCoTaskMemory chosen(::SHBrowseForFolderW(&info));
    if (!chosen) return false;
    wchar_t folder[MAX_PATH + 1] = {};
    if (!::SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(chosen.Get()), folder)) return false;
    path = FromW(folder);
    return true;
}

}  // namespace

FileSystemFunctions SystemFileSystemCalls() {
    FileSystemFunctions f;
    f.CreateDirectoryW = ::CreateDirectoryW;
    f.GetShortPathNameW = ::GetShortPathNameW;
    f.DeleteFileW = ::DeleteFileW;
    f.RemoveDirectoryW = ::RemoveDirectoryW;
    f.GetNamedSecurityInfoW = ::GetNamedSecurityInfoW;
    f.SetNamedSecurityInfoW = ::SetNamedSecurityInfoW;
    f.ShellExecuteExW = ::ShellExecuteExW;
    f.GetDC = ::GetDC;
    f.CreateFileW = ::CreateFileW;
    f.GetFileInformationByHandleEx = ::GetFileInformationByHandleEx;
    return f;
}

FileSystemFunctions& FileSystemCalls() {
    static FileSystemFunctions calls = SystemFileSystemCalls();
    return calls;
}

bool CreateDirectoryLong(const Text& folder) { return CreateDirectoryLongWith(folder, SystemFolderCalls()); }

bool ForceDirectoriesLong(const Text& folder) { return ForceDirectoriesWith(folder, SystemFolderCalls(), true); }

uint32_t ShortPathName(const Text& longPath, char16_t* buffer, uint32_t length) {
    return ShortPathNameWith(longPath, buffer, length, [](const Text& path, char16_t* out, uint32_t size) {
        return static_cast<uint32_t>(FileSystemCalls().GetShortPathNameW(W(path), W(out), size));
    });
}

Text ShortPathText(const Text& longPath) {
    std::vector<char16_t> buffer(kShortPathBufferChars, u'\0');
    uint32_t n = ShortPathName(longPath, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (n >= buffer.size()) {
        buffer.assign(n, u'\0');
        n = ShortPathName(longPath, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n >= buffer.size()) return longPath;
    }
    return Text(buffer.data(), n);
}

Text LongPathText(const Text& path) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = ::GetLongPathNameW(W(path), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return path;
        if (n < buffer.size()) return FromW(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return path;
}

bool CopyOrHardLinkFile(const Text& existing, const Text& newFile, bool failIfExists) {
    if (SameDrive(existing, newFile)) {
        if (failIfExists && IsExistingFile(newFile)) return FailWith(ERROR_ALREADY_EXISTS);
        if (::CreateHardLinkW(W(newFile), W(existing), nullptr)) return true;
    }
    return ::CopyFileW(W(existing), W(newFile), failIfExists) != FALSE;
}

bool IsExistingFile(const Text& path) {
    const DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint64_t GetFileSize64(const Text& path) {
    return GetFileSize64With(path, [](const Text& pattern, uint64_t& size) {
        WIN32_FIND_DATAW data;
        UniqueFindHandle find(::FindFirstFileW(W(pattern), &data));
        if (!find) return false;
        size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return true;
    });
}

std::string ReadWholeFile(const Text& path, FileSharing sharing, uint64_t limit) {
    const DWORD share = sharing == FileSharing::ReadOnly ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {path}));
    return ReadOpenFile(file.Get(), limit);
}

std::string ReadOpenFile(HANDLE file, uint64_t limit) {
    LARGE_INTEGER size{};
    const LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::GetFileSizeEx(file, &size) ||
        static_cast<uint64_t>(size.QuadPart) > limit)
        throw EFileStreamError(u"Stream read error");
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    // Up to the end of the file, which a writer that shares it may have
    // moved since its size was read.
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            throw EFileStreamError(u"Stream read error");
        if (got == 0) return bytes;
        bytes.append(chunk.data(), got);
        if (bytes.size() > limit) throw EFileStreamError(u"Stream read error");
    }
}

uint64_t DriveFreeSpace(const Text& path) {
    const Text drive = DrivePart(path);
    if (drive.empty()) return 0;
    ULARGE_INTEGER available{}, total{}, free{};
    // The root form: a UNC share needs its trailing backslash.
    ::GetDiskFreeSpaceExW(W(IncludeBackslash(drive)), &available, &total, &free);
    return available.QuadPart;
}

void DeleteTree(const Text& folder, bool contentsOnly) {
    // Nothing is searched for an empty folder: "\\?\*.*" is no folder of the caller's.
    if (folder.empty()) return;
    // A folder that is itself a link is never entered: only the link goes.
    const Text longFolder = RemoveBackslash(LongPathForm(folder));
    WIN32_FIND_DATAW self{};
    const bool found = FindSelf(longFolder, self);
    // A drive root is opened by its root form: "\\?\C:" would be the volume.
    TreeEntry root = found ? InspectTreeEntry(longFolder, &self) : InspectTreeEntry(longFolder + u"\\", nullptr);
    if (!contentsOnly) {
        if (root.kind == EntryKind::FolderLink) return;
        const Text dir = RemoveBackslash(folder);
        ForEachEntry(dir + u"\\*.*", [&](const Text& name, const WIN32_FIND_DATAW& data) {
            if (IsFolder(data)) return;
            const Text path = dir + u"\\" + name;
            const TreeEntry entry = InspectTreeEntry(path, &data);
            if (entry.kind == EntryKind::File || entry.kind == EntryKind::FileLink)
                DeleteTreeFile(path, entry.kind == EntryKind::FileLink, false);
        });
        return;
    }
    if (root.kind == EntryKind::FolderLink) {
        FileSystemCalls().RemoveDirectoryW(W(longFolder));
    } else {
        // Whatever else it is, it is searched: a file or a folder that
        // cannot be opened yields nothing to delete.
        DeleteTreeLong(longFolder + u"\\", !root.reparsePoint, std::move(root.pin));
    }
    FolderCalls plain;
    plain.createFolder = [](const Text& f) { return FileSystemCalls().CreateDirectoryW(W(f), nullptr) != FALSE; };
    plain.folderExists = FolderExistsFollowingLinks;
    ForceDirectoriesWith(folder, plain, false);
}

bool TakeOwnership(const Text& path) {
    FileSystemFunctions& calls = FileSystemCalls();
    const bool folder = IsExistingFolder(path);
    // The owner is the process token's user. The USERNAME variable is not
    // used: the caller controls the environment, and its name need not be
    // the account the process runs as.
    std::vector<BYTE> userStorage;
    PSID user = ProcessUserSid(userStorage);
    if (user == nullptr) return false;

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = calls.GetNamedSecurityInfoW(W(path), SE_FILE_OBJECT,
                                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                                   nullptr, &dacl, nullptr, &descriptor);
    UniqueLocalMemory descriptorOwner(descriptor);
    if (read != ERROR_SUCCESS) return FailWith(read);

    Text name = path;  // the security API takes a writable name
    if (owner == nullptr || !::EqualSid(owner, user)) {
        const DWORD written = calls.SetNamedSecurityInfoW(W(name.data()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                                          user, nullptr, nullptr, nullptr);
        if (written != ERROR_SUCCESS) return FailWith(written);
    }
    // A NULL DACL already grants everyone everything.
    if (dacl == nullptr) return true;

    // Full access for the user and no denial: every entry of the user is
    // dropped, the others are kept in their order, and one entry allowing
    // the user everything comes last. A folder passes it on to its
    // subfolders only.
    std::vector<DWORD> newDacl;
    if (!RebuildDaclForUser(dacl, user, folder ? CONTAINER_INHERIT_ACE : 0, newDacl)) return FailWith(::GetLastError());
    const DWORD written = calls.SetNamedSecurityInfoW(W(name.data()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                      nullptr, nullptr, reinterpret_cast<PACL>(newDacl.data()),
                                                      nullptr);
    if (written != ERROR_SUCCESS) return FailWith(written);
    return true;
}

void DeleteOnReboot(const Text& file) { ::MoveFileExW(W(file), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

TStringList ListFolders(const Text& folder, bool recursive) {
    TStringList out;
    const Text base = IncludeBackslash(folder);
    ForEachEntry(base + u"*.*", [&](const Text& name, const WIN32_FIND_DATAW& data) {
        // A folder search of the platform leaves hidden and system entries out.
        if (!IsFolder(data) || (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) return;
        const Text sub = base + name;
        if (recursive) {
            const TStringList deeper = ListFolders(sub, true);
            for (const Text& path : deeper.Lines()) out.Add(path);
        }
        out.Add(sub);
    });
    return out;
}

TStringList ListFiles(const Text& mask, bool recursive) {
    TStringList out;
    const Text folder = ExtractFilePath(mask);
    const Text pattern = ExtractFileName(mask);
    if (recursive) {
        const TStringList subfolders = ListFolders(folder, false);
        for (const Text& sub : subfolders.Lines()) {
            const TStringList files = ListFiles(sub + u"\\" + pattern, true);
            for (const Text& file : files.Lines()) out.Add(file);
        }
    }
    ForEachEntry(mask, [&](const Text& name, const WIN32_FIND_DATAW& data) {
        if (!IsFolder(data)) out.Add(folder + name);
    });
    return out;
}

TStringList ListFilesW(const Text& mask, bool recursive) {
    TStringList out;
    const Text folder = ExtractFilePath(mask);
    const Text pattern = ExtractFileName(mask);
    if (recursive) {
        const bool searched = ForEachEntry(folder + u"*.*", [&](const Text& name, const WIN32_FIND_DATAW& data) {
            if (!IsFolder(data)) return;
            const TStringList files = ListFiles(folder + name + u"\\" + pattern, true);
            for (const Text& file : files.Lines()) out.Add(file);
        });
        if (!searched) return out;
    }
    ForEachEntry(mask, [&](const Text& name, const WIN32_FIND_DATAW& data) {
        if (!IsFolder(data)) out.Add(folder + name);
    });
    return out;
}

bool BrowseForFolder(const Text& title, const Text& initialFolder, Text& path, HWND owner) {
    path.clear();
    // COM for this thread while the dialog runs, balanced when this call
    // started it (or found it started with the same model).
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto endApartment = MakeScopeExit([apartment] {
        if (SUCCEEDED(apartment)) ::CoUninitialize();
    });
    const bool chosen = Facts().version().major >= 6 ? BrowseWithFileDialog(title, initialFolder, path)
                                                     : BrowseWithShellBrowser(title, initialFolder, path, owner);
    if (!chosen) path.clear();
    return chosen;
}

int ShellExecuteAndWait(const Text& file, const Text& parameters, bool show, bool wait) {
    return RunAndWait(file, parameters, Text(), show, wait);
}

int ScreenDpi() {
    UniqueScreenDc screen(FileSystemCalls().GetDC(nullptr));
    if (!screen) return -1;
    return ::GetDeviceCaps(screen.Get(), LOGPIXELSX);
}

}  // namespace qiv
