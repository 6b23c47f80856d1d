// The caret and selection of an edit window, kept across the recreation
// of its window (saved before the old window goes, put back once the new
// one is made).
#pragma once

#include <windows.h>

namespace qiv::ui {

class EditSelection {
public:
    void Save(HWND window) {
        ::SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start_), reinterpret_cast<LPARAM>(&end_));
        saved_ = true;
    }
    void Restore(HWND window) {
        if (!saved_) return;
        ::SendMessageW(window, EM_SETSEL, start_, end_);
        saved_ = false;
    }

private:
    bool saved_ = false;
    DWORD start_ = 0, end_ = 0;
};

}  // namespace qiv::ui
