/*
 * Reads the shell namespace through IShellFolder and turns its entries into ShellItem values that
 * own their identifier lists. Absolute lists start at the desktop, so a lookup begins with the
 * desktop folder and binds from there to the wanted one. Both a single lookup and a folder listing
 * end in MakeItem, which needs the parent's folder object, the parent's absolute list and the
 * child's relative one. Failures give empty results, not exceptions.
 */
#include "ui/win/shell_namespace.h"

#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"

namespace qiv::ui {

namespace {

UniqueCom<IShellFolder> DesktopFolder() {
    IShellFolder* desktop = nullptr;
    if (FAILED(::SHGetDesktopFolder(&desktop))) return {};
    return UniqueCom<IShellFolder>(desktop);
}

// The folder object of an absolute list (the desktop itself for the empty
// list).
UniqueCom<IShellFolder> BindFolder(const ITEMIDLIST* id) {
    UniqueCom<IShellFolder> desktop = DesktopFolder();
    // A first size of zero is the list's terminator, so the list is empty and means the desktop,
    // which is returned as it is and not bound to.
    if (!desktop || id == nullptr || id->mkid.cb == 0) return desktop;
    IShellFolder* folder = nullptr;
    if (FAILED(desktop.Get()->BindToObject(id, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))))
        return {};
    return UniqueCom<IShellFolder>(folder);
}

// The text of a shell answer; the answer's own memory is freed.
Text FromStrRet(STRRET& answer, const ITEMIDLIST* child) {
    switch (answer.uType) {
        case STRRET_WSTR: {
            // The shell allocated this string for the caller. The owner frees it on leaving the
            // block, after the returned Text has been built.
            const UniqueCoTaskMemory owned(answer.pOleStr);
            return answer.pOleStr ? FromW(answer.pOleStr) : Text();
        }
        case STRRET_OFFSET:
            // The offset counts bytes from the start of the child's identifier, so `child` must be
            // the same list that was given to GetDisplayNameOf.
            return AnsiToText(reinterpret_cast<const char*>(child) + answer.uOffset);
        case STRRET_CSTR:
            return AnsiToText(answer.cStr);
        default:
            return Text();
    }
}

Text DisplayName(IShellFolder* folder, const ITEMIDLIST* child, SHGDNF flags) {
    STRRET answer{};
    if (FAILED(folder->GetDisplayNameOf(child, flags, &answer))) return Text();
    return FromStrRet(answer, child);
}

int SmallIcon(const ITEMIDLIST* id) {
    SHFILEINFOW info{};
    // With SHGFI_PIDL the first argument is read as an identifier list, which is why the cast to a
    // string pointer is needed.
    if (!::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(id), 0, &info, sizeof(info),
                          SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
        return -1;
    return info.iIcon;
}

ShellItem MakeItem(IShellFolder* parent, const ITEMIDLIST* parentId, const ITEMIDLIST* child) {
    ShellItem item;
    // ILCombine allocates a new absolute list, so the item stays valid after the caller frees
    // `child`.
    item.id.Reset(::ILCombine(parentId, child));
    item.name = DisplayName(parent, child, SHGDN_INFOLDER);
    // The value works both ways: it goes in as the mask of attributes asked for and comes back
    // with those the item has.
    SFGAOF attributes = SFGAO_FOLDER;
    LPCITEMIDLIST children[1] = {child};
    item.folder = SUCCEEDED(parent->GetAttributesOf(1, children, &attributes)) && (attributes & SFGAO_FOLDER);
    item.path = PathOfIdList(item.id.Get());
    item.icon = SmallIcon(item.id.Get());
    return item;
}

}  // namespace

UniqueItemIdList CopyIdList(const ITEMIDLIST* id) { return UniqueItemIdList(id ? ::ILClone(id) : nullptr); }

bool SameItem(const ITEMIDLIST* a, const ITEMIDLIST* b) {
    if (a == nullptr || b == nullptr) return a == b;
    UniqueCom<IShellFolder> desktop = DesktopFolder();
    // CompareIDs puts its order in the low 16 bits of the result, and zero there means equal. Two
    // null lists are the same item; one null and one list are not.
    return desktop && HRESULT_CODE(desktop.Get()->CompareIDs(0, a, b)) == 0;
}

UniqueItemIdList IdListOfPath(const Text& path) {
    UniqueCom<IShellFolder> desktop = DesktopFolder();
    if (!desktop || path.empty()) return {};
    // ParseDisplayName takes a writable string, hence the local copy.
    std::wstring name(W(path));
    ITEMIDLIST* id = nullptr;
    if (FAILED(desktop.Get()->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, &id, nullptr))) return {};
    return UniqueItemIdList(id);
}

Text PathOfIdList(const ITEMIDLIST* id) {
    wchar_t buffer[MAX_PATH] = {};
    if (id == nullptr || !::SHGetPathFromIDListW(id, buffer)) return Text();
    return FromW(buffer);
}

ShellItem DesktopItem() {
    ShellItem item;
    ITEMIDLIST* id = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &id))) return item;
    // The item owns the list from here on; `id` is still used below but must not be freed.
    item.id.Reset(id);
    if (UniqueCom<IShellFolder> desktop = DesktopFolder()) item.name = DisplayName(desktop.Get(), id, SHGDN_NORMAL);
    item.path = PathOfIdList(id);
    item.icon = SmallIcon(id);
    item.folder = true;
    return item;
}

UniqueItemIdList ComputerIdList() {
    ITEMIDLIST* id = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &id))) return {};
    return UniqueItemIdList(id);
}

std::optional<ShellItem> ItemOfIdList(const ITEMIDLIST* id) {
    if (id == nullptr) return std::nullopt;
    // The empty list has no last identifier to cut off, so the desktop is handled before the split
    // into parent and child.
    if (id->mkid.cb == 0) return DesktopItem();
    UniqueItemIdList parentId = CopyIdList(id);
    if (!parentId || !::ILRemoveLastID(parentId.Get())) return std::nullopt;
    UniqueCom<IShellFolder> parent = BindFolder(parentId.Get());
    if (!parent) return std::nullopt;
    // For computer\drive the trimmed copy names the computer and the child is the drive. The child
    // points into `id`, not into the copy that was cut. A list of one identifier leaves an empty
    // parent, which BindFolder answers with the desktop.
    return MakeItem(parent.Get(), parentId.Get(), ::ILFindLastID(id));
}

HIMAGELIST SystemImages(bool smallIcons) {
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX the return value is the handle of the system image list; the icon
    // data put in `info` is not used.
    return reinterpret_cast<HIMAGELIST>(::SHGetFileInfoW(
        L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | (smallIcons ? SHGFI_SMALLICON : SHGFI_LARGEICON)));
}

std::vector<ShellItem> FolderItems(const ITEMIDLIST* folder, bool foldersOnly) {
    std::vector<ShellItem> items;
    UniqueCom<IShellFolder> shell = BindFolder(folder);
    if (!shell) return items;
    IEnumIDList* raw = nullptr;
    const SHCONTF flags = foldersOnly ? SHCONTF_FOLDERS : SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
    // A folder without matching items may answer S_FALSE with no enumerator, which counts as
    // success for FAILED; hence the exact test for S_OK.
    if (shell.Get()->EnumObjects(nullptr, flags, &raw) != S_OK || raw == nullptr) return items;
    const UniqueCom<IEnumIDList> enumerator(raw);
    ITEMIDLIST* child = nullptr;
    ULONG fetched = 0;
    while (enumerator.Get()->Next(1, &child, &fetched) == S_OK && fetched == 1) {
        // Each child list from the enumerator is the caller's to free. The owner does so at the
        // end of every pass, also when `continue` skips the item.
        const UniqueItemIdList owned(child);
        ShellItem item = MakeItem(shell.Get(), folder, child);
        if (foldersOnly && !item.folder) continue;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace qiv::ui
