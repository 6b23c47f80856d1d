// Answering the native engine's question form as a user would: the test's
// thread shows it while a driver thread finds it by class and caption,
// reads it, and answers it with real input (mouse clicks at the buttons,
// keys through the system's input queue, the close command of the window
// menu).
#pragma once

#include <windows.h>

#include <functional>
#include <thread>
#include <vector>

#include "dialogs/win/native_question_win.h"
#include "tests/dialogs/win/setup_run_support.h"

namespace qiv::question_driver {

using setup_run::FindControl;
using setup_run::FindProcessWindow;
using setup_run::WaitUntil;

// What the driver saw of the form.
struct Seen {
    HWND form = nullptr;
    HWND owner = nullptr;
    bool ownerDisabled = false;  // the owner given to Drive took no input meanwhile
    RECT bounds{};
    Text text;
    RECT textBounds{};
    std::vector<Text> buttons;
    std::vector<COLORREF> corner;  // the top left of the client area, where the icon stands
};

// The whole text of a window of this process.
inline Text FullText(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return FromW(text.c_str());
}

inline BOOL CALLBACK CollectButton(HWND child, LPARAM parameter) {
    wchar_t cls[32] = {};
    ::GetClassNameW(child, cls, 32);
    if (lstrcmpiW(cls, L"Button") == 0) reinterpret_cast<Seen*>(parameter)->buttons.push_back(ui::test::WindowText(child));
    return TRUE;
}

// Runs `show` on this thread while `answer` acts on the form of caption
// `caption` that a driver thread found; the driver closes a form that is
// still open five seconds after its answer, so that a failing case cannot
// hang the suite.
inline void Drive(const Text& caption, HWND owner, const std::function<void()>& show,
                  const std::function<void(HWND form)>& answer, Seen& seen) {
    std::thread driver([&] {
        const DWORD process = ::GetCurrentProcessId();
        if (!WaitUntil([&] { return (seen.form = FindProcessWindow(process, kNativeQuestionClass, caption)) != nullptr; },
                       10000))
            return;
        ::Sleep(300);  // the form paints and takes the focus
        seen.owner = ::GetWindow(seen.form, GW_OWNER);
        seen.ownerDisabled = owner && !::IsWindowEnabled(owner);
        ::GetWindowRect(seen.form, &seen.bounds);
        if (HWND message = FindControl(seen.form, L"Static")) {
            seen.text = FullText(message);
            ::GetWindowRect(message, &seen.textBounds);
        }
        ::EnumChildWindows(seen.form, CollectButton, reinterpret_cast<LPARAM>(&seen));
        const ui::test::WindowPixels pixels(seen.form);
        for (int y = 0; y < 64 && y < pixels.Height(); ++y)
            for (int x = 0; x < 64 && x < pixels.Width(); ++x) seen.corner.push_back(pixels.At(x, y));
        answer(seen.form);
        if (!WaitUntil([&] { return !::IsWindowVisible(seen.form); }, 5000)) ::PostMessageW(seen.form, WM_CLOSE, 0, 0);
    });
    show();
    driver.join();
}

inline void ClickButton(HWND form, const wchar_t* caption) {
    HWND button = FindControl(form, L"Button", caption);
    ASSERT_NE(button, nullptr) << ToUtf8(FromW(caption));
    ui::test::ClickCenter(button);
}

inline void PressKey(WORD key) {
    INPUT keys[2] = {ui::test::KeyInput(key, false), ui::test::KeyInput(key, true)};
    ::SendInput(2, keys, sizeof(INPUT));
    ui::test::HandleInput();
}

}  // namespace qiv::question_driver
