// The window style of a list view's ViewStyle (vsIcon, vsSmallIcon,
// vsList, vsReport; anything else as vsIcon), shared by the list view and
// the shell list.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "ui/component.h"

namespace qiv::ui {

inline DWORD ListViewViewStyle(const Component& control) {
    static constexpr DWORD kViews[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
    const int64_t view = control.Number(u"ViewStyle");
    return kViews[view >= 0 && view < 4 ? view : 0];
}

}  // namespace qiv::ui
