// The notification-area icon: what it hands to the shell (recorded at the
// shell's call, since Wine's shell shows nothing and refuses nothing), and
// how it answers the notifications the shell sends to its window.
#include "ui/win/tray_icon_win.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/win/engine_image.h"
#include "core/win/wide.h"
#include "tests/support/win/recording_shell.h"
#include "ui/win/system_calls.h"

namespace qiv::ui {
namespace {

using qiv::test::RecordingShell;
using qiv::test::ShellSays;

// The record's text fields are fixed arrays ended by a zero, so the result stops at the terminator
// and leaves out the rest of the array.
Text Field(const wchar_t* field) { return FromW(field); }

// Dispatches this thread's messages, timers included, for about the given time; the sleep can
// carry it a few milliseconds past the end.
void PumpFor(DWORD milliseconds) {
    const DWORD end = ::GetTickCount() + milliseconds;
    // The signed difference stays right when the tick count wraps: from 0xFFFFFFF0, 30 ms give an
    // end of 0x0000000E, and the subtraction still yields 30. Comparing the two values directly
    // would end the loop at once.
    while (static_cast<int>(end - ::GetTickCount()) > 0) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        ::Sleep(5);
    }
}

// No recorder is set up here, so the calls reach the system's own shell. The icon is added first
// because a balloon belongs to an icon the shell already knows.
TEST(TrayIcon, TheRealShellTakesAndRemovesTheIcon) {
    TTrayIcon tray;
    EXPECT_NO_THROW(tray.SetVisible(true));
    EXPECT_TRUE(tray.ShowBalloonHint());
    EXPECT_NO_THROW(tray.SetVisible(false));
}

TEST(TrayIcon, VisibleAddsTheIconWithTheVersionTwoRecordAndRemovesIt) {
    // Declared outside the inner block so that it outlives the icon and records the call made by
    // its destructor.
    RecordingShell shell;
    {
        TTrayIcon tray;
        tray.SetVisible(true);
        // Fatal, because the lines below read the last recorded call and need one to exist.
        ASSERT_EQ(shell.Count(NIM_ADD), 1);
        const NOTIFYICONDATAW& added = shell.Last().data;
        // Compared with a number and not with sizeof, since the size of the structure depends on
        // the headers' target version.
        EXPECT_EQ(added.cbSize, 936u);
        EXPECT_EQ(added.hWnd, tray.Handle());
        // The identifier is derived from the window handle, cut to 32 bits.
        EXPECT_EQ(added.uID, static_cast<UINT>(reinterpret_cast<UINT_PTR>(tray.Handle())));
        EXPECT_EQ(added.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
        EXPECT_EQ(added.uCallbackMessage, 1025u);
        // No timeout was set before, so this is the value an icon starts with.
        EXPECT_EQ(added.uTimeout, 3000u);
        // The program's icon (the system's application icon, as the test
        // program has none of its own), and the program's title as the tip.
        EXPECT_NE(added.hIcon, nullptr);
        EXPECT_EQ(Field(added.szTip), FileTitle(ProgramFilePath()));
        tray.SetVisible(true);
        EXPECT_EQ(shell.Count(NIM_ADD), 1) << "no second add";
        tray.SetVisible(false);
        EXPECT_EQ(shell.Count(NIM_DELETE), 1);
    }
    // Freed: the icon leaves the notification area.
    EXPECT_EQ(shell.Count(NIM_DELETE), 2);
}

// Each refusal is switched on only around the call it should break. The failure line inside the
// try block is reached only if nothing was thrown, and an error of another type passes the handler
// and fails the test.
TEST(TrayIcon, ARefusalOfTheShellRaises) {
    RecordingShell shell;
    TTrayIcon tray;
    shell.refuseAdd = true;
    try {
        tray.SetVisible(true);
        ADD_FAILURE() << "no error";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), u"Cannot create shell notification icon");
    }
    shell.refuseAdd = false;
    // Setting true on an icon already marked visible adds nothing, so false comes first to make
    // the next line a real change and put the icon in place for the removal test.
    tray.SetVisible(false);
    tray.SetVisible(true);
    shell.refuseDelete = true;
    try {
        tray.SetVisible(false);
        ADD_FAILURE() << "no error";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), u"Cannot remove shell notification icon");
    }
    // Must be lifted before the test ends: the icon's destructor asks for a removal too, and an
    // exception leaving a destructor would end the program.
    shell.refuseDelete = false;
}

TEST(TrayIcon, TextsAreCutToTheirFields) {
    RecordingShell shell;
    TTrayIcon tray;
    // The icon is visible so that each setter below sends a record at once, which makes the last
    // recorded call the one to inspect.
    tray.SetVisible(true);
    // The kept lengths are one less than the arrays of 128, 256 and 64 characters, which leaves
    // room for the closing zero. A hint of 200 characters is cut to 127, while one of 20 stays
    // whole.
    const struct {
        const char* what;
        void (TTrayIcon::*set)(const Text&);
        size_t length;
        size_t kept;
    } cases[] = {
        {"tip", &TTrayIcon::SetHint, 200, 127},
        {"balloon text", &TTrayIcon::SetBalloonHint, 300, 255},
        {"balloon title", &TTrayIcon::SetBalloonTitle, 100, 63},
        {"short tip", &TTrayIcon::SetHint, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Text text;
        // The letters repeat from a to z, so a text cut at the wrong end or shifted by one would
        // differ, which a run of one letter would hide.
        for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
        (tray.*c.set)(text);
        const NOTIFYICONDATAW& sent = shell.Last().data;
        const Text field = c.set == &TTrayIcon::SetHint         ? Field(sent.szTip)
                           : c.set == &TTrayIcon::SetBalloonHint ? Field(sent.szInfo)
                                                                  : Field(sent.szInfoTitle);
        EXPECT_EQ(field, text.substr(0, c.kept));
    }
    // An empty hint clears the tip flag instead of sending an empty tip, and the next text sets it
    // again.
    tray.SetHint(u"");
    EXPECT_EQ(shell.Last().data.uFlags & NIF_TIP, 0u);
    tray.SetHint(u"Demo");
    EXPECT_EQ(shell.Last().data.uFlags & NIF_TIP, UINT(NIF_TIP));
}

TEST(TrayIcon, ABalloonTextSetTwiceGoesToTheShellOnceVisibleOrNot) {
    RecordingShell shell;
    TTrayIcon tray;
    for (bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "visible" : "hidden");
        tray.SetVisible(visible);
        // Counted after the visibility change, so that a call made by it is left out of the
        // difference.
        const int before = shell.Count(NIM_MODIFY);
        // The suffix differs between the passes; with equal texts the second pass would count no
        // change at all. In each pass four setter calls give two records, one for the text and one
        // for the title.
        const Text suffix = visible ? u" 2" : u" 1";
        tray.SetBalloonHint(u"Files copied" + suffix);
        tray.SetBalloonHint(u"Files copied" + suffix);
        tray.SetBalloonTitle(u"Done" + suffix);
        tray.SetBalloonTitle(u"Done" + suffix);
        EXPECT_EQ(shell.Count(NIM_MODIFY) - before, 2);
    }
}

TEST(TrayIcon, TheBalloonShowsWithItsFlagsAndTimeoutAndEndsWhenTheShellHidesIt) {
    RecordingShell shell;
    TTrayIcon tray;
    tray.SetVisible(true);
    const struct {
        TBalloonFlags flags;
        DWORD infoFlags;
        UINT hiddenBy;  // the shell's notification that ends the balloon
    } cases[] = {
        {TBalloonFlags::bfNone, NIIF_NONE, NIN_BALLOONTIMEOUT},
        {TBalloonFlags::bfInfo, NIIF_INFO, NIN_BALLOONHIDE},
        {TBalloonFlags::bfWarning, NIIF_WARNING, NIN_BALLOONTIMEOUT},
        {TBalloonFlags::bfError, NIIF_ERROR, NIN_BALLOONHIDE},
    };
    // The rows alternate between the two notifications that end a balloon, so both are covered.
    // Each pass ends with the info flag cleared, so the flag seen in the next pass comes from its
    // own ShowBalloonHint.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.infoFlags);
        tray.SetBalloonFlags(c.flags);
        tray.SetBalloonTimeout(12000);
        EXPECT_TRUE(tray.ShowBalloonHint());
        EXPECT_EQ(shell.Last().message, DWORD(NIM_MODIFY));
        EXPECT_EQ(shell.Last().data.uFlags & NIF_INFO, UINT(NIF_INFO));
        EXPECT_EQ(shell.Last().data.dwInfoFlags, c.infoFlags);
        EXPECT_EQ(shell.Last().data.uTimeout, 12000u);
        // A click on the balloon does not end it.
        ShellSays(tray, NIN_BALLOONUSERCLICK);
        // Reads the icon's own record, not the one last sent. The flag matters there because a
        // later change sent with it would show the balloon again.
        EXPECT_EQ(tray.Data().uFlags & NIF_INFO, UINT(NIF_INFO));
        ShellSays(tray, c.hiddenBy);
        EXPECT_EQ(tray.Data().uFlags & NIF_INFO, 0u);
    }
}

// A click needs a press followed by a release of the left button, but each release is still
// reported as a mouse-up. The extra left release therefore leaves the click count at 1 and appears
// as the second left entry in the list of releases.
TEST(TrayIcon, MouseEventsFromTheShell) {
    RecordingShell shell;
    TTrayIcon tray;
    int clicks = 0, doubleClicks = 0;
    std::vector<std::pair<TMouseButton, TShiftState>> downs, ups;
    tray.OnClick = [&] { ++clicks; };
    tray.OnDblClick = [&] { ++doubleClicks; };
    tray.OnMouseDown = [&](TMouseButton b, TShiftState s, int, int) { downs.emplace_back(b, s); };
    tray.OnMouseUp = [&](TMouseButton b, TShiftState s, int, int) { ups.emplace_back(b, s); };

    ShellSays(tray, WM_LBUTTONDOWN);
    ShellSays(tray, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);
    // A second release without a new press is no click.
    ShellSays(tray, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);
    ShellSays(tray, WM_RBUTTONDOWN);
    ShellSays(tray, WM_RBUTTONUP);
    ShellSays(tray, WM_MBUTTONDOWN);
    ShellSays(tray, WM_MBUTTONUP);
    EXPECT_EQ(clicks, 1) << "only the left button clicks";
    for (UINT code : {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK}) ShellSays(tray, code);
    EXPECT_EQ(doubleClicks, 3);
    using enum TMouseButton;
    // Three presses only: the double-click messages raise OnDblClick and add no entry here.
    EXPECT_EQ(downs, (std::vector<std::pair<TMouseButton, TShiftState>>{
                         {mbLeft, ssLeft}, {mbRight, ssRight}, {mbMiddle, ssMiddle}}));
    EXPECT_EQ(ups, (std::vector<std::pair<TMouseButton, TShiftState>>{
                       {mbLeft, ssLeft}, {mbLeft, ssLeft}, {mbRight, ssRight}, {mbMiddle, ssMiddle}}));
}

// A restarted taskbar knows none of the earlier icons, so they have to be added again. The count
// goes from 0 while hidden to 1 on showing and to 2 after the second message.
TEST(TrayIcon, AfterTheShellRestartsAVisibleIconIsAddedAgain) {
    RecordingShell shell;
    TTrayIcon tray;
    ::SendMessageW(tray.Handle(), TaskbarCreatedMessage(), 0, 0);
    EXPECT_EQ(shell.Count(NIM_ADD), 0) << "an invisible icon is not";
    tray.SetVisible(true);
    ::SendMessageW(tray.Handle(), TaskbarCreatedMessage(), 0, 0);
    EXPECT_EQ(shell.Count(NIM_ADD), 2);
}

// WM_QUERYENDSESSION only asks, and the answer 1 agrees. WM_ENDSESSION with FALSE means that the
// session goes on after all, so the icon must stay until the message comes with TRUE.
TEST(TrayIcon, TheSessionsEndRemovesTheIcon) {
    RecordingShell shell;
    TTrayIcon tray;
    tray.SetVisible(true);
    EXPECT_EQ(::SendMessageW(tray.Handle(), WM_QUERYENDSESSION, 0, 0), 1);
    ::SendMessageW(tray.Handle(), WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(shell.Count(NIM_DELETE), 0);
    ::SendMessageW(tray.Handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(shell.Count(NIM_DELETE), 1);
}

TEST(TrayIcon, AnimationCyclesTheImagesOfItsList) {
    // The version-6 common controls that the icon binds.
    ASSERT_NE(CommonControlsApi().ImageList_GetIcon, nullptr);
    // Finds a module that is already loaded and takes no reference to it, so nothing has to be
    // freed.
    const HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    // The cast goes through void* because compilers warn about a direct cast between unlike
    // function pointer types.
    const auto create = reinterpret_cast<HIMAGELIST(WINAPI*)(int, int, UINT, int, int)>(
        reinterpret_cast<void*>(::GetProcAddress(comctl, "ImageList_Create")));
    const auto replace = reinterpret_cast<int(WINAPI*)(HIMAGELIST, int, HICON)>(
        reinterpret_cast<void*>(::GetProcAddress(comctl, "ImageList_ReplaceIcon")));
    const auto destroy = reinterpret_cast<BOOL(WINAPI*)(HIMAGELIST)>(
        reinterpret_cast<void*>(::GetProcAddress(comctl, "ImageList_Destroy")));
    ASSERT_TRUE(create && replace && destroy);
    const HIMAGELIST frames = create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
    // Index -1 appends, which gives the images the indexes 0, 1 and 2. The system's icons are
    // shared and need no destroying.
    for (LPCWSTR icon : {IDI_APPLICATION, IDI_WARNING, IDI_ERROR}) replace(frames, -1, ::LoadIconW(nullptr, icon));

    RecordingShell shell;
    {
        // The inner block ends the icon's life before the image list is destroyed, so the icon
        // never holds a dead list.
        TTrayIcon tray;
        std::vector<int> shown;
        tray.OnAnimate = [&] { shown.push_back(tray.IconIndex()); };
        tray.SetIcons(frames);
        tray.SetAnimateInterval(30);
        tray.SetVisible(true);
        tray.SetAnimate(true);
        // Stops at five steps or after 200 short waits, so a dead timer fails the test instead of
        // hanging it.
        for (int i = 0; i < 200 && shown.size() < 5; ++i) PumpFor(10);
        ASSERT_GE(shown.size(), 5u);
        // Five steps over three images show the wrap: after index 2 the cycle returns to 0.
        EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 5), (std::vector<int>{0, 1, 2, 0, 1}));
        EXPECT_NE(shell.Last().data.hIcon, nullptr);
        tray.SetAnimate(false);
        const size_t stopped = shown.size();
        // Five intervals of 30 ms, long enough for a timer that was still running to add a step.
        PumpFor(150);
        EXPECT_EQ(shown.size(), stopped);
    }
    destroy(frames);
}

}  // namespace
}  // namespace qiv::ui
