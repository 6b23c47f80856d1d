// The shell's notification call replaced by a recorder, for tests of the
// notification-area icon: Wine's shell shows nothing and refuses nothing,
// so what the icon hands to the shell is checked at the call.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "tests/support/scoped_value.h"
#include "ui/win/tray_icon_win.h"

namespace qiv::test {

struct ShellCall {
    DWORD message;
    NOTIFYICONDATAW data;
};

// The shell's call replaced by a recorder for the object's lifetime.
class RecordingShell {
public:
    RecordingShell() {
        ui::ShellNotifyApi().ShellNotifyIcon = [this](DWORD message, NOTIFYICONDATAW* data) {
            calls.push_back({message, *data});
            if (message == NIM_ADD && refuseAdd) return FALSE;
            if (message == NIM_DELETE && refuseDelete) return FALSE;
            return TRUE;
        };
    }
    int Count(DWORD message) const {
        int n = 0;
        for (const ShellCall& call : calls) n += call.message == message ? 1 : 0;
        return n;
    }
    const ShellCall& Last() const { return calls.back(); }

    std::vector<ShellCall> calls;
    bool refuseAdd = false;
    bool refuseDelete = false;

private:
    ScopedValue<ui::ShellNotifyFunctions> saved_{ui::ShellNotifyApi()};
};

// The shell telling the icon's window of a mouse or balloon event.
inline void ShellSays(const ui::TTrayIcon& tray, UINT code) {
    ::SendMessageW(tray.Handle(), ui::kTrayCallbackMessage, tray.Data().uID, code);
}

}  // namespace qiv::test
