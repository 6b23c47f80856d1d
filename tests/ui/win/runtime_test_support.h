// Helpers of the window runtime tests: forms from the text form of dialog
// files, a bounded message pump, event counters and the screen's pixels.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "core/win/wide.h"
#include "ui/form_loader.h"
#include "ui/form_text.h"
#include "ui/win/form_win.h"

namespace qiv::ui::test {

inline std::unique_ptr<Form> ModelFromText(std::string_view text) {
    const FormNode root = ParseFormText(text);
    auto model = std::make_unique<Form>(root.className);
    LoadForm(*model, root);
    return model;
}

inline std::unique_ptr<TForm> FormFromText(std::string_view text) {
    return std::make_unique<TForm>(ModelFromText(text));
}

// Handles what is queued for the test thread's windows.
inline void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

inline HWND WindowOf(TForm& form, const char16_t* name) {
    auto* peer = dynamic_cast<WinControlPeer*>(form.FindComponent(name)->Peer());
    return peer ? peer->Handle() : nullptr;
}

// Binds `event` of `component` to a counter.
inline void Count(Component& component, const char16_t* event, int& counter) {
    component.Event(event).handler = [&counter](Component&, const EventArgs&) { ++counter; };
}

inline Text WindowText(HWND window) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return FromW(buffer);
}

// A pixel of the window's client area as the screen shows it.
inline COLORREF ClientPixel(HWND window, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(window, &p);
    UniqueScreenDc screen(::GetDC(nullptr));
    return ::GetPixel(screen.Get(), p.x, p.y);
}

// A peer of the tests over an owner-drawn button: its parent reflects its
// commands and its drawing to it.
class OwnerDrawnButtonPeer : public WinControlPeer {
public:
    using WinControlPeer::WinControlPeer;
    void CreateParams(Params& params) override {
        WinControlPeer::CreateParams(params);
        params.className = u"BUTTON";
        params.style |= BS_OWNERDRAW | WS_VISIBLE;
    }
};

// Ends a modal loop that a failing test would leave running: after
// `milliseconds` the form gets `result`.
class ModalGuard {
public:
    ModalGuard(TForm& form, int result, UINT milliseconds = 5000) {
        form_ = &form;
        result_ = result;
        timer_ = ::SetTimer(nullptr, 0, milliseconds, &ModalGuard::Fired);
    }
    ~ModalGuard() {
        ::KillTimer(nullptr, timer_);
        form_ = nullptr;
    }
    ModalGuard(const ModalGuard&) = delete;
    ModalGuard& operator=(const ModalGuard&) = delete;

private:
    static void CALLBACK Fired(HWND, UINT, UINT_PTR, DWORD) {
        if (form_) form_->SetModalResult(result_);
    }
    static inline TForm* form_ = nullptr;
    static inline int result_ = 0;
    UINT_PTR timer_ = 0;
};

}  // namespace qiv::ui::test
