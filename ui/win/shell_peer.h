// What the shell tree, list and combo share: COM for their thread while
// they live, the system's small icons, their value (Path: the file-system
// path of the folder they stand on, in the ShellFolderPath form), and the
// links between them. A control's link properties (ShellTree, ShellList,
// ShellCombo) name the controls that follow it: when the user moves it to
// a folder, each linked control moves there too and reports the move as
// its own (its change or folder-changed event), and passes it on to the
// controls it links, each control once.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/win/handle.h"
#include "ui/shell_paths.h"
#include "ui/win/runtime.h"
#include "ui/win/shell_namespace.h"

namespace qiv::ui {

class ShellPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;

    // A linked control moved to `folder` (an absolute list): this one
    // follows and passes the move on to its own links not in `visited`.
    void Follow(const ITEMIDLIST* folder, std::vector<const Component*>& visited) {
        visited.push_back(&Control());
        MoveTo(folder, true);
        PassOn(folder, visited);
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kMoveToChoice) return WinControlPeer::WndProc(message, wParam, lParam);
        if (const UniqueItemIdList folder = FolderOfChoice(wParam)) {
            MoveTo(folder.Get(), true);
            MovedByUser(folder.Get());
        }
        return 0;
    }

protected:
    // Shows `folder`; `byUser`: the move fires the control's event.
    virtual void MoveTo(const ITEMIDLIST* folder, bool byUser) = 0;

    // The user chose the item `index` of the window: the control moves to
    // its folder once the notification that told it has returned to the
    // window (the move refills the window).
    void PostChoice(WPARAM index) { ::PostMessageW(Handle(), kMoveToChoice, index, 0); }
    // The folder of a chosen item; none when the item leads nowhere.
    virtual UniqueItemIdList FolderOfChoice(WPARAM /*index*/) const { return {}; }

    // After a move by the user: the linked controls follow.
    void MovedByUser(const ITEMIDLIST* folder) {
        std::vector<const Component*> visited{&Control()};
        PassOn(folder, visited);
    }

    // Path := the folder's path, as a change from the window.
    void TakePath(const ITEMIDLIST* folder) {
        syncing_ = true;
        Control().SetString(u"Path", ShellFolderPath(PathOfIdList(folder)));
        syncing_ = false;
    }

private:
    static constexpr UINT kMoveToChoice = WM_APP + 0x51;

    void PassOn(const ITEMIDLIST* folder, std::vector<const Component*>& visited) {
        for (const char16_t* link : {u"ShellTree", u"ShellList", u"ShellCombo"}) {
            if (!Control().FindProperty(link)) continue;
            Component* target = Control().Reference(link);
            if (!target || std::find(visited.begin(), visited.end(), target) != visited.end()) continue;
            if (auto* peer = dynamic_cast<ShellPeer*>(target->Peer()); peer && peer->HandleAllocated())
                peer->Follow(folder, visited);
        }
    }

    ComApartment apartment_;
};

}  // namespace qiv::ui
