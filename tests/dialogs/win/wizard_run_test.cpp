// The four-page wizard of tests/dialogs/fixtures/wizard, built by the
// ctest fixture with the host form compiler and setup builder
// (scripts/make-wizard-setup.sh), run as a user would run it: the engine
// shows its pages under Xvfb and the test drives them with key and close
// messages posted to the real windows, takes a picture of every page and
// compares it with the reference picture of the fixture. The exit code
// says how the wizard ended (see wizard.setup).
//
// To make a reference again after a deliberate change of a page: run the
// test with QIV_KEEP_SCREENSHOT set to a Windows folder (for example
// Z:\tmp\), look at the pictures <page>.bmp written there, then
//   python3 tests/ui/fixtures/pages/bmp_to_png.py /tmp/Welcome.bmp
//           tests/dialogs/fixtures/wizard/Welcome.png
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
#include "ui/image.h"

namespace qiv {
namespace {

constexpr DWORD kPageTimeoutMs = 30000;

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    const Text* caption;
    HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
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
HWND FindProcessWindow(DWORD processId, const wchar_t* className, const Text& caption) {
    WindowSearch search{processId, className, &caption};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class WizardRun : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test::BuildPath("wizard-run-" + std::to_string(::GetCurrentProcessId()) + "/");
        temp_ = root_ + u"tmp\\";
        ::CreateDirectoryW(W(root_), nullptr);
        ::CreateDirectoryW(W(temp_), nullptr);
        for (const char16_t* file : {u"wizard.exe", u"wizard.res", u"qiv.lib"}) {
            const Text source = test::BuildPath("wizard-setup/" + ToUtf8(file));
            ASSERT_TRUE(::CopyFileW(W(source), W(root_ + file), FALSE))
                << ToUtf8(source) << " is made by the ctest fixture wine.wizard_setup.make";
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

    // The page whose caption starts with `caption`, once it is on screen
    // and has painted.
    HWND WaitForPage(const Text& caption) {
        const DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < kPageTimeoutMs) {
            if (HWND page = FindProcessWindow(setup_.processId, L"TPoolTemplate", caption)) {
                ::Sleep(700);  // the page paints
                if (::IsWindowVisible(page)) return page;
            }
            if (::WaitForSingleObject(setup_.process.Get(), 100) != WAIT_TIMEOUT) break;
        }
        ADD_FAILURE() << "no page " << ToUtf8(caption) << " on screen";
        return nullptr;
    }

    // A key pressed on the page: down and up posted to its focused window.
    void PressKey(HWND page, UINT key) {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        const DWORD thread = ::GetWindowThreadProcessId(page, nullptr);
        HWND target = ::GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : page;
        const UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
        const LPARAM extended = (key == VK_LEFT || key == VK_RIGHT) ? (1 << 24) : 0;
        ::PostMessageW(target, WM_KEYDOWN, key, 1 | (scan << 16) | extended);
        ::PostMessageW(target, WM_KEYUP, key, 1 | (scan << 16) | extended | (1u << 30) | (1u << 31));
    }

    // The message box of the run with `text`, answered with `button`.
    void AnswerBox(const Text& text, int button) {
        const DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < kPageTimeoutMs) {
            if (HWND box = FindProcessWindow(setup_.processId, L"#32770", Text())) {
                wchar_t shown[1024] = {};
                ::GetDlgItemTextW(box, 0xFFFF, shown, 1024);
                EXPECT_EQ(FromW(shown), text);
                ::Sleep(300);
                HWND pressed = ::GetDlgItem(box, button);
                ASSERT_NE(pressed, nullptr);
                ::PostMessageW(pressed, BM_CLICK, 0, 0);
                return;
            }
            ::Sleep(100);
        }
        ADD_FAILURE() << "no box " << ToUtf8(text);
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
        const ui::test::WindowPixels got(page);
        const int width = got.Width(), height = got.Height();
        if (const char* keep = std::getenv("QIV_KEEP_SCREENSHOT")) {
            std::vector<uint32_t> colours;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const COLORREF c = got.At(x, y);
                    colours.push_back(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
                }
            const ui::test::Bytes bmp = ui::test::Bmp24(width, height, colours);
            test::WriteAll(FromUtf8(keep) + FromUtf8(name) + u".bmp", std::string(bmp.begin(), bmp.end()));
        }
        const std::string reference = test::ReadAll(test::SourcePath("tests/dialogs/fixtures/wizard/" + name + ".png"));
        ASSERT_FALSE(reference.empty()) << name << ".png is missing";
        const ui::Bitmap want = ui::DecodePng({reinterpret_cast<const uint8_t*>(reference.data()), reference.size()});
        ASSERT_EQ(width, want.width) << name;
        ASSERT_EQ(height, want.height) << name;
        // A pixel counts as different beyond 48 per channel; up to 1.5 % may.
        size_t differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF a = got.At(x, y);
                const ui::Pixel& b = want.At(x, y);
                if (std::abs(GetRValue(a) - b.r) > 48 || std::abs(GetGValue(a) - b.g) > 48 ||
                    std::abs(GetBValue(a) - b.b) > 48)
                    ++differing;
            }
        const size_t all = static_cast<size_t>(width) * height;
        EXPECT_LE(differing, all * 15 / 1000) << name << ": " << differing << " of " << all << " pixels differ";
    }

    Text root_, temp_;
    test::StartedSetup setup_;
};

TEST_F(WizardRun, NextAndBackWalkThePagesAndEachPageLooksAsItsPicture) {
    Start();
    HWND welcome = WaitForPage(u"Welcome");
    ExpectPicture(welcome, "Welcome");
    // Left on the first page: its Back button is disabled, the page stays.
    PressKey(welcome, VK_LEFT);
    PressKey(welcome, VK_RIGHT);
    HWND folder = WaitForPage(u"Destination Folder");
    ExpectPicture(folder, "Folder");
    PressKey(folder, VK_LEFT);
    welcome = WaitForPage(u"Welcome");
    PressKey(welcome, VK_RIGHT);
    folder = WaitForPage(u"Destination Folder");
    PressKey(folder, VK_RIGHT);
    HWND progress = WaitForPage(u"Installing");
    ExpectPicture(progress, "Progress");
    PressKey(progress, VK_RIGHT);
    HWND finish = WaitForPage(u"Finished");
    ExpectPicture(finish, "Finish");
    PressKey(finish, VK_RIGHT);
    // Every page answered Next.
    EXPECT_EQ(WaitForEnd(), 0);
}

TEST_F(WizardRun, CancelAsksAndEndsTheRunWhenTheUserSaysYes) {
    Start();
    HWND welcome = WaitForPage(u"Welcome");
    PressKey(welcome, VK_RIGHT);
    HWND folder = WaitForPage(u"Destination Folder");
    // The close button of the page asks; No keeps the page.
    ::PostMessageW(folder, WM_SYSCOMMAND, SC_CLOSE, 0);
    AnswerBox(u"Are you sure you want to cancel?", IDNO);
    folder = WaitForPage(u"Destination Folder");
    ASSERT_NE(folder, nullptr);
    ::PostMessageW(folder, WM_SYSCOMMAND, SC_CLOSE, 0);
    AnswerBox(u"Are you sure you want to cancel?", IDYES);
    EXPECT_EQ(WaitForEnd(), 22);
}

// The finish page's custom button ends the wizard with its name in the
// page's result variable.
TEST_F(WizardRun, TheCustomButtonsNameReachesItsVariable) {
    Start();
    for (const char16_t* caption : {u"Welcome", u"Destination Folder", u"Installing"}) PressKey(WaitForPage(caption), VK_RIGHT);
    HWND finish = WaitForPage(u"Finished");
    HWND button = ::FindWindowExW(finish, nullptr, L"Button", L"&More info");
    ASSERT_NE(button, nullptr);
    ::PostMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(WaitForEnd(), 21);
}

TEST_F(WizardRun, ASilentRunWalksEveryPageAsNext) {
    Start(u"/s");
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_EQ(FindProcessWindow(setup_.processId, L"TPoolTemplate", Text()), nullptr);
}

}  // namespace
}  // namespace qiv
