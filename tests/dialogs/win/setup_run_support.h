// What the end-to-end runs of a built setup share: the windows of the
// setup's process found by class and caption, real clicks at them, waits
// for a page or a box, the exit code, and a page compared with a reference
// picture.
//
// To make a reference again after a deliberate change of a page: run the
// test with QIV_KEEP_SCREENSHOT set to a Windows folder (for example
// Z:\tmp\), look at the pictures <page>.bmp written there, then
//   python3 tests/ui/fixtures/pages/bmp_to_png.py /tmp/<page>.bmp
//           <the fixture folder>/<page>.png
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/support/win/setup_fixture.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"
#include "ui/image.h"

namespace qiv::setup_run {

inline constexpr DWORD kPageTimeoutMs = 30000;

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    const Text* caption;
    HWND found = nullptr;
};

inline BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto& s = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t cls[64] = {}, text[256] = {};
    ::GetClassNameW(window, cls, 64);
    ::GetWindowTextW(window, text, 256);
    if (owner != s.processId || !::IsWindowVisible(window) || std::wstring(cls) != s.className) return TRUE;
    if (FromW(text).rfind(*s.caption, 0) != 0) return TRUE;
    s.found = window;
    return FALSE;
}

// The visible top-level window of `processId` of class `className` whose
// caption starts with `caption`; null when there is none.
inline HWND FindProcessWindow(DWORD processId, const wchar_t* className, const Text& caption) {
    WindowSearch search{processId, className, &caption};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct ChildSearch {
    const wchar_t* className;
    const wchar_t* text;
    HWND found = nullptr;
};

inline BOOL CALLBACK MatchChild(HWND window, LPARAM parameter) {
    auto& s = *reinterpret_cast<ChildSearch*>(parameter);
    wchar_t cls[64] = {}, text[256] = {};
    ::GetClassNameW(window, cls, 64);
    ::GetWindowTextW(window, text, 256);
    if (lstrcmpiW(cls, s.className) != 0 || (s.text && std::wstring(text) != s.text)) return TRUE;
    s.found = window;
    return FALSE;
}

// The first window of class `className` (and text `text` unless null)
// inside `page`; null when there is none.
inline HWND FindControl(HWND page, const wchar_t* className, const wchar_t* text = nullptr) {
    ChildSearch search{className, text};
    if (page) ::EnumChildWindows(page, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits until `done` answers true (at most `timeoutMs`); answers whether it did.
inline bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kPageTimeoutMs) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(50);
    }
    return true;
}

// A real click at the middle of the control's window.
inline void Click(HWND control) {
    ASSERT_NE(control, nullptr);
    ui::test::ClickCenter(control);
}

// The mouse parked in the corner of the screen, off every page: a button
// under it would be drawn hot in the pictures.
inline void ParkMouse() { ui::test::MouseTo(::GetDesktopWindow(), 0, 0); }

// The text of a control of the setup's process, asked of its window (the
// system keeps no caption of its own for an edit of another process).
inline Text ControlText(HWND control) {
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied);
    return FromW(text);
}

// A run of a setup that a ctest fixture built into the build folder
// `setupFolder` (wizard.exe, wizard.res and qiv.lib, by
// scripts/make-wizard-setup.sh), copied into a folder of its own and
// started with a log; its pictures are the PNG files of the source folder
// `pictures`.
class SetupRun : public ::testing::Test {
protected:
    SetupRun(std::string setupFolder, std::string pictures)
        : setupFolder_(std::move(setupFolder)), pictures_(std::move(pictures)) {}

    void SetUp() override {
        root_ = test::BuildPath(setupFolder_ + "-run-" + std::to_string(::GetCurrentProcessId()) + "/");
        temp_ = root_ + u"tmp\\";
        ::CreateDirectoryW(W(root_), nullptr);
        ::CreateDirectoryW(W(temp_), nullptr);
        for (const char16_t* file : {u"wizard.exe", u"wizard.res", u"qiv.lib"}) {
            const Text source = test::BuildPath(setupFolder_ + "/" + ToUtf8(file));
            ASSERT_TRUE(::CopyFileW(W(source), W(root_ + file), FALSE))
                << ToUtf8(source) << " is made by a ctest fixture (wine.*_setup.make)";
        }
    }
    void TearDown() override {
        if (setup_.process && ::WaitForSingleObject(setup_.process.Get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(setup_.process.Get(), 1);
        setup_ = {};
        test::DeleteTree(root_);
    }

    void Start(const Text& switches = Text()) {
        setup_ = test::StartSetup(u"\"" + root_ + u"wizard.exe\" " + switches + u" \"/l=" + root_ + u"run.log\"", temp_);
        ASSERT_TRUE(setup_.process);
    }

    HWND Page(const Text& caption) const { return FindProcessWindow(setup_.processId, L"TPoolTemplate", caption); }

    // The page whose caption starts with `caption`, once it is on screen
    // and has painted.
    HWND WaitForPage(const Text& caption) {
        const DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < kPageTimeoutMs) {
            if (HWND page = Page(caption)) {
                ::Sleep(700);  // the page paints
                if (::IsWindowVisible(page)) return page;
            }
            if (::WaitForSingleObject(setup_.process.Get(), 100) != WAIT_TIMEOUT) break;
        }
        ADD_FAILURE() << "no page " << ToUtf8(caption) << " on screen";
        return nullptr;
    }

    // The message box of the run, once it shows `text`; null when none
    // came.
    HWND WaitForBox(const Text& text) {
        HWND box = nullptr;
        WaitUntil([&] {
            box = FindProcessWindow(setup_.processId, L"#32770", Text());
            wchar_t shown[1024] = {};
            return box && ::GetDlgItemTextW(box, 0xFFFF, shown, 1024) && FromW(shown) == text;
        });
        if (!box) ADD_FAILURE() << "no box " << ToUtf8(text);
        return box;
    }

    // The message box with `text`, answered by a click on `button`.
    void AnswerBox(const Text& text, int button) {
        HWND box = WaitForBox(text);
        ASSERT_NE(box, nullptr);
        ::Sleep(300);
        Click(::GetDlgItem(box, button));
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); })) << ToUtf8(text);
    }

    long WaitForEnd() {
        if (::WaitForSingleObject(setup_.process.Get(), 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the wizard did not end";
            return -1;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(setup_.process.Get(), &code);
        return static_cast<long>(code);
    }

    // The client area of `page` matches the fixture's picture `name`.png
    // within the tolerance of font smoothing.
    void ExpectPicture(HWND page, const std::string& name) {
        ASSERT_NE(page, nullptr);
        ParkMouse();
        ::Sleep(300);  // a button the mouse left is drawn cold again
        ui::test::ExpectPixelsMatchPicture(ui::test::WindowPixels(page), pictures_ + "/" + name + ".png", name);
    }

    std::string setupFolder_, pictures_;
    Text root_, temp_;
    test::StartedSetup setup_;
};


}  // namespace qiv::setup_run
