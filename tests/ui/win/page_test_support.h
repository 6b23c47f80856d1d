// Helpers of the wizard page tests: dialog files compiled from their text
// form into a folder of the test process, and the answer to the question
// box a page asks.
#pragma once

#include <windows.h>

#include <string_view>
#include <utility>
#include <vector>

#include "ui/win/form_win.h"

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/ui/win/runtime_test_support.h"
#include "ui/form_text.h"
#include "ui/pool_template.h"
#include "ui/rules.h"
#include "ui/win/pool_template.h"

namespace qiv::ui::test {

inline Text TempFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, buffer);
    Text folder = FromW(buffer) + u"qiv_pages_" + Text(1, u'0' + static_cast<char16_t>(::GetCurrentProcessId() % 10));
    ::CreateDirectoryW(W(folder), nullptr);
    return folder + u"\\";
}

// Writes the text form `text` compiled as the dialog file `name`.
inline Text WriteDialog(const char16_t* name, std::string_view text) {
    const Text path = TempFolder() + name;
    const std::vector<uint8_t> bytes = CompileFormText(text);
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return path;
}

// Answers the next question box of the thread with `button` and keeps what
// it showed.
struct BoxAnswer {
    static BoxAnswer*& Current() {
        static BoxAnswer* current = nullptr;
        return current;
    }
    explicit BoxAnswer(int button) : button_(button) {
        Current() = this;
        timer_ = ::SetTimer(nullptr, 0, 100, &BoxAnswer::Fired);
    }
    ~BoxAnswer() {
        ::KillTimer(nullptr, timer_);
        Current() = nullptr;
    }
    static void CALLBACK Fired(HWND, UINT, UINT_PTR, DWORD) {
        BoxAnswer* self = Current();
        if (!self || self->answered) return;
        const HWND box = ::FindWindowW(L"#32770", nullptr);
        if (!box) {
            if (++self->tries > 50) self->answered = true;
            return;
        }
        self->answered = true;
        self->caption = WindowText(box);
        self->owner = ::GetWindow(box, GW_OWNER);
        // The default button carries the default push-button style.
        for (int id : {IDYES, IDNO})
            if ((::GetWindowLongW(::GetDlgItem(box, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) self->defaultId = id;
        ::EnumChildWindows(box, &BoxAnswer::StaticText, reinterpret_cast<LPARAM>(&self->text));
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(self->button_, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(box, self->button_)));
    }
    static BOOL CALLBACK StaticText(HWND child, LPARAM p) {
        wchar_t cls[32] = {};
        ::GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, L"Static") == 0 && !WindowText(child).empty()) *reinterpret_cast<Text*>(p) = WindowText(child);
        return TRUE;
    }
    int button_;
    UINT_PTR timer_ = 0;
    int tries = 0;
    bool answered = false;
    Text caption, text;
    HWND owner = nullptr;
    int defaultId = 0;
};

// Real input through the system's input queue: the page comes to the
// front, the mouse and the keys go where a user's would, and the thread
// handles what they caused.
inline void HandleInput() {
    for (int i = 0; i < 8; ++i) {
        Pump();
        ::Sleep(15);
    }
    Pump();
}

inline void BringToFront(HWND window) {
    ::SetForegroundWindow(window);
    ::SetActiveWindow(window);
    HandleInput();
}

// A page shown in front of everything, its rules from `rules` (one line
// each), its handlers unmuted.
struct ShownPage {
    explicit ShownPage(const char16_t* file, std::string_view text, std::vector<Text> rules = {})
        : page(WriteDialog(file, text)) {
        HandlersMuted() = false;
        TStringList lines;
        for (Text& line : rules) lines.Add(std::move(line));
        page.Rules().SetRulesText(lines.CommaText());
        page.Show();
        ::UpdateWindow(page.Handle());
        BringToFront(page.Handle());
    }
    ~ShownPage() { page.Hide(); }
    HWND Window(const char16_t* name) { return WindowOf(page, name); }
    Component& Control(const char16_t* name) { return *page.FindComponent(name); }
    TPoolTemplate page;
};

inline INPUT MouseInput(DWORD flags, LONG x = 0, LONG y = 0, DWORD data = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = x;
    in.mi.dy = y;
    in.mi.mouseData = data;
    in.mi.dwFlags = flags;
    return in;
}

// The input that moves the mouse to the point of `window`'s client area.
inline INPUT MouseMoveInput(HWND window, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(window, &p);
    const int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
    return MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, (p.x * 65535 + w / 2) / (w - 1),
                      (p.y * 65535 + h / 2) / (h - 1));
}

// Moves the mouse to the point of `window`'s client area.
inline void MouseTo(HWND window, int x, int y) {
    INPUT move = MouseMoveInput(window, x, y);
    ::SendInput(1, &move, sizeof(INPUT));
    HandleInput();
}

// A click of the left (or right) button at the point of `window`'s client area.
inline void ClickAt(HWND window, int x, int y, bool right = false) {
    MouseTo(window, x, y);
    INPUT press[2] = {MouseInput(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN),
                      MouseInput(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)};
    ::SendInput(2, press, sizeof(INPUT));
    HandleInput();
}

inline void ClickCenter(HWND window) {
    RECT r;
    ::GetClientRect(window, &r);
    ClickAt(window, r.right / 2, r.bottom / 2);
}

// A click on a control: the centre of its window, or of its place on the
// parent's window for a windowless control.
inline void ClickControl(TForm& form, const char16_t* name) {
    Component& c = *form.FindComponent(name);
    if (auto* w = dynamic_cast<WinControlPeer*>(c.Peer()); w && w->HandleAllocated()) {
        ClickCenter(w->Handle());
        return;
    }
    auto* peer = dynamic_cast<ControlPeer*>(c.Peer());
    const RECT r = peer->BoundsRect();
    ClickAt(peer->ParentPeer()->Handle(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

inline INPUT KeyInput(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// A press and release of `vk`, with Ctrl held when asked.
inline void PressKey(WORD vk, bool control = false) {
    std::vector<INPUT> keys;
    if (control) keys.push_back(KeyInput(VK_CONTROL, false));
    keys.push_back(KeyInput(vk, false));
    keys.push_back(KeyInput(vk, true));
    if (control) keys.push_back(KeyInput(VK_CONTROL, true));
    ::SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    HandleInput();
}

// Types letters and digits (upper-case letters with Shift) and "\r" as Enter.
inline void TypeKeys(std::string_view text) {
    for (const char ch : text) {
        std::vector<INPUT> keys;
        if (ch == '\r') {
            keys = {KeyInput(VK_RETURN, false), KeyInput(VK_RETURN, true)};
        } else {
            const SHORT scan = ::VkKeyScanW(static_cast<wchar_t>(ch));
            const WORD vk = LOBYTE(scan);
            const bool shift = (HIBYTE(scan) & 1) != 0;
            if (shift) keys.push_back(KeyInput(VK_SHIFT, false));
            keys.push_back(KeyInput(vk, false));
            keys.push_back(KeyInput(vk, true));
            if (shift) keys.push_back(KeyInput(VK_SHIFT, true));
        }
        ::SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
        HandleInput();
    }
}

// Turns of the mouse wheel over the point of `window`'s client area
// (negative: towards the user).
inline void WheelAt(HWND window, int x, int y, int notches) {
    MouseTo(window, x, y);
    INPUT wheel = MouseInput(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(notches * WHEEL_DELTA));
    ::SendInput(1, &wheel, sizeof(INPUT));
    HandleInput();
}

}  // namespace qiv::ui::test
