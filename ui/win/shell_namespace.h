// The shell namespace as the shell tree, list and combo read it: folders
// reached through IShellFolder from the desktop down, their items with
// their display names (GetDisplayNameOf), file-system paths and indexes in
// the system's small image list. Item identifier lists and interface
// pointers are held by their owners (core/win/handle.h).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <optional>
#include <vector>

#include "core/text.h"
#include "core/win/handle.h"

namespace qiv::ui {

// COM for the calling thread while the owner lives, balanced when its
// start succeeded (also when the thread had it already).
class ComApartment {
public:
    ComApartment() : entered_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (entered_) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool entered_;
};

// One item of a folder, or a folder reached by itself.
struct ShellItem {
    UniqueItemIdList id;  // absolute, from the desktop
    Text name;            // the display name in its folder
    Text path;            // the file-system path; empty for a virtual item
    int icon = -1;        // index in the system's small image list
    bool folder = false;
};

UniqueItemIdList CopyIdList(const ITEMIDLIST* id);
// The two absolute lists name the same item (the desktop compares them).
bool SameItem(const ITEMIDLIST* a, const ITEMIDLIST* b);
// The absolute list of a file-system path; empty when the shell cannot
// parse it.
UniqueItemIdList IdListOfPath(const Text& path);
// The file-system path of an absolute list; empty for a virtual item.
Text PathOfIdList(const ITEMIDLIST* id);
// The desktop (the namespace's root), and the computer folder that holds
// the drives.
ShellItem DesktopItem();
UniqueItemIdList ComputerIdList();
// The item of an absolute list, named as its parent folder names it.
std::optional<ShellItem> ItemOfIdList(const ITEMIDLIST* id);
// The system's image list of small (or large) icons; the two share their
// indexes. Shared: never destroyed here.
HIMAGELIST SystemImages(bool smallIcons = true);

// The items of the folder named by an absolute list, in the shell's
// order: its folders only, or its folders and files. Empty when the
// folder cannot be opened.
std::vector<ShellItem> FolderItems(const ITEMIDLIST* folder, bool foldersOnly);

}  // namespace qiv::ui
