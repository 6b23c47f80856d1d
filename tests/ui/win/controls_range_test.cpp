// The range and page controls on real windows: the track bar moved by keys
// and the mouse and by writes, the up-down counting in its associated edit
// (with and without Wrap), the painted gauge of each kind, the animation
// of a shell clip and of a file (a missing one included), and the page
// control whose tabs switch its sheets and the controls on them.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "core/win/wide.h"
#include "tests/ui/win/controls_test_support.h"
#include "tests/ui/win/page_test_support.h"

namespace qiv::ui::test {
namespace {

// SendMessageW returns after the window has handled the message, so a test can read the result, or
// a structure passed through lParam, on the next line. The zero defaults suit queries that take no
// arguments.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(window, message, wParam, lParam);
}

// A shown form whose control `name` has the focus of the active window.
HWND FocusOn(TForm& form, const char16_t* name) {
    // The form comes to the front before SetFocus, because injected keys go to the focus window of
    // the foreground thread. The queue is then drained so that the focus change has been handled
    // before the first key.
    BringToFront(form.Handle());
    const HWND window = WindowOf(form, name);
    ::SetFocus(window);
    HandleInput();
    return window;
}

// ---------------------------------------------------------------- track bar

constexpr char kTrackForm[] = R"(object F: TForm
  ClientWidth = 260
  ClientHeight = 80
  object Track: TTrackBar
    Left = 10
    Top = 10
    Width = 220
    Height = 40
    Max = 20
    PageSize = 5
    Position = 3
  end
end)";

// OnChange records the position it reports.
std::vector<int64_t>& RecordChanges(Component& control, std::vector<int64_t>& seen, const char16_t* property) {
    // The handler reads the property when the event fires, so a recorded value also shows that the
    // model had already moved by then. It holds a reference to the caller's vector, which must be
    // alive whenever OnChange can fire.
    control.Event(u"OnChange").handler = [&seen, property](Component& c, const EventArgs&) {
        seen.push_back(c.Number(property));
    };
    return seen;
}

TEST(TrackBar, KeysAndTheMouseMoveThePositionAndFireOnChangeWithTheNewValue) {
    auto form = ShownForm(kTrackForm);
    Component& track = Find(*form, u"Track");
    std::vector<int64_t> seen;
    RecordChanges(track, seen, u"Position");
    const HWND window = FocusOn(*form, u"Track");
    ASSERT_EQ(::GetFocus(), window);
    struct Step {
        WORD key;
        int64_t position;
    };
    // From Position 3, Right adds one (4), Page Down adds PageSize 5 (9) and End goes to Max (20).
    // The second End changes nothing, then Left gives 19, Page Up 14 and Home 0.
    const Step steps[] = {{VK_RIGHT, 4}, {VK_NEXT, 9}, {VK_END, 20}, {VK_END, 20},
                          {VK_LEFT, 19}, {VK_PRIOR, 14}, {VK_HOME, 0}};
    std::vector<int64_t> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        PressKey(step.key);
        EXPECT_EQ(track.Number(u"Position"), step.position);
        EXPECT_EQ(Send(window, TBM_GETPOS), step.position);
        // A value is expected only when it differs from the one before it, so the repeated End
        // adds no entry. The list after the loop is 4, 9, 20, 19, 14, 0. The first step can be
        // added unchecked because 4 differs from the starting 3.
        if (expected.empty() || expected.back() != step.position) expected.push_back(step.position);
    }
    // A click on the channel beyond the thumb moves one page towards it.
    RECT channel{};
    Send(window, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // The thumb is at 0 after Home, so a point four pixels inside the right end of the channel
    // lies beyond it. One page from 0 is 5. The channel rectangle is in the track bar's client
    // coordinates, as the click is.
    ClickAt(window, channel.right - 4, (channel.top + channel.bottom) / 2);
    EXPECT_EQ(track.Number(u"Position"), 5);
    expected.push_back(5);
    EXPECT_EQ(seen, expected) << "once per change: End at the end fires nothing";
}

TEST(TrackBar, WritesStayInTheRangeAndFireOnChangeWhenThePositionMoves) {
    struct Write {
        const char16_t* property;
        int64_t value;
        int64_t position;  // afterwards
        bool fires;
    };
    // The rows build on each other, starting at Position 3, so their order matters. 50 is clamped
    // to Max 20, and 25 clamps to the same 20 and so fires nothing. Max 10 pulls 20 down to 10, -3
    // becomes 0, Min 4 pushes 0 up to 4, and raising Max to 30 leaves 4 alone.
    const Write writes[] = {{u"Position", 7, 7, true},   {u"Position", 7, 7, false},  {u"Position", 50, 20, true},
                            {u"Position", 25, 20, false}, {u"Max", 10, 10, true},      {u"Position", -3, 0, true},
                            {u"Min", 4, 4, true},         {u"Max", 30, 4, false}};
    for (const bool windowed : {true, false}) {
        SCOPED_TRACE(windowed ? "with a window" : "without a window");
        // The same rows run on a form that was compiled but not shown. Clamping and OnChange
        // therefore have to work in the model and cannot rely on the native control.
        auto form = windowed ? ShownForm(kTrackForm) : CompiledForm(kTrackForm);
        Component& track = Find(*form, u"Track");
        std::vector<int64_t> seen;
        RecordChanges(track, seen, u"Position");
        for (const Write& w : writes) {
            SCOPED_TRACE(ToUtf8(w.property) + " " + std::to_string(w.value));
            const size_t before = seen.size();
            track.SetNumber(w.property, w.value);
            EXPECT_EQ(track.Number(u"Position"), w.position);
            EXPECT_EQ(seen.size(), before + (w.fires ? 1 : 0));
            // The size check above does not end the test when it fails, so the emptiness test
            // keeps back() from being called on an empty vector.
            if (w.fires && !seen.empty()) {
                EXPECT_EQ(seen.back(), w.position);
            }
            if (!windowed) continue;
            const HWND window = WindowOf(*form, u"Track");
            // Position and both ends of the range are compared after each write, so a change that
            // reaches the model but not the native control is caught at the row that caused it.
            EXPECT_EQ(Send(window, TBM_GETPOS), w.position);
            EXPECT_EQ(Send(window, TBM_GETRANGEMIN), track.Number(u"Min"));
            EXPECT_EQ(Send(window, TBM_GETRANGEMAX), track.Number(u"Max"));
        }
    }
}

TEST(TrackBar, StylesTicksStepsAndSelectionFollowTheProperties) {
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 200
  object Upright: TTrackBar
    Left = 10
    Top = 10
    Width = 45
    Height = 150
    Orientation = trVertical
    TickMarks = tmBoth
    TickStyle = tsNone
    LineSize = 2
    PageSize = 4
    SelStart = 2
    SelEnd = 6
    Position = 5
  end
  object Ticked: TTrackBar
    Left = 70
    Top = 10
    Width = 200
    Height = 45
    Max = 20
    Frequency = 5
    TickMarks = tmTopLeft
    ShowSelRange = False
  end
end)");
    const HWND upright = WindowOf(*form, u"Upright");
    EXPECT_NE(Style(upright) & TBS_VERT, 0);
    EXPECT_EQ(Style(upright) & TBS_BOTH, TBS_BOTH);
    EXPECT_NE(Style(upright) & TBS_NOTICKS, 0);
    // Upright does not mention ShowSelRange, so the selection style here comes from the default.
    // Ticked turns it off and is checked for the opposite.
    EXPECT_NE(Style(upright) & TBS_ENABLESELRANGE, 0);
    EXPECT_EQ(Send(upright, TBM_GETLINESIZE), 2);
    EXPECT_EQ(Send(upright, TBM_GETPAGESIZE), 4);
    EXPECT_EQ(Send(upright, TBM_GETSELSTART), 2);
    EXPECT_EQ(Send(upright, TBM_GETSELEND), 6);
    const HWND ticked = WindowOf(*form, u"Ticked");
    EXPECT_NE(Style(ticked) & TBS_AUTOTICKS, 0);
    EXPECT_NE(Style(ticked) & TBS_TOP, 0);
    EXPECT_EQ(Style(ticked) & TBS_ENABLESELRANGE, 0);
    EXPECT_EQ(Send(ticked, TBM_GETNUMTICS), 20 / 5 + 1) << "a tick every 5, both ends included";
    // A style the window cannot change: a new window with the same state.
    Component& track = Find(*form, u"Upright");
    track.SetText(u"Orientation", u"trHorizontal");
    // The handle has to be looked up again, since `upright` named the window that the orientation
    // change replaced. Position 5 and SelEnd 6 must have been carried over to the new one.
    const HWND level = WindowOf(*form, u"Upright");
    EXPECT_EQ(Style(level) & TBS_VERT, 0);
    EXPECT_EQ(Send(level, TBM_GETPOS), 5);
    EXPECT_EQ(Send(level, TBM_GETSELEND), 6);
}

// ---------------------------------------------------------------- up-down

std::string UpDownForm(const char* extra) {
    // The extra lines go in after the fixed properties, so a later `Max = 5` overrides the `Max =
    // 3` above it. Each extra line needs its own newline at the end, or the closing `end` would
    // join it.
    return std::string(R"(object F: TForm
  ClientWidth = 200
  ClientHeight = 60
  object Edit1: TEdit
    Left = 10
    Top = 10
    Width = 80
    Height = 24
    TabOrder = 0
  end
  object UpDown1: TUpDown
    Left = 150
    Top = 10
    Width = 17
    Height = 24
    Associate = Edit1
    Max = 3
    Position = 2
    TabOrder = 1
)") + extra + "  end\nend\n";
}

enum Arrow { kUp, kDown };

void ClickArrow(HWND upDown, Arrow arrow) {
    RECT r;
    ::GetClientRect(upDown, &r);
    // The arrows of a vertical up-down share its height, so a quarter and three quarters of it hit
    // the middle of each: y is 6 or 18 when the client height is 24. A horizontal up-down would
    // need the split along x instead.
    ClickAt(upDown, r.right / 2, arrow == kUp ? r.bottom / 4 : r.bottom * 3 / 4);
}

TEST(UpDown, ArrowClicksCountInTheAssociatedEditWithinTheRange) {
    struct Case {
        const char* extra;
        std::vector<Arrow> arrows;
        // One position for each arrow, read after that click. Both vectors are indexed together
        // and must have the same length.
        std::vector<int64_t> positions;
    };
    // Each case starts at 2. Without Wrap the count stops at 3 and at 0. With Wrap, up from 3 goes
    // to 0 and down from 0 goes to 3. With steps of 2 and Max 5, it goes from 2 to 4, then to 5
    // because 6 is out of range, and then down to 3.
    const Case cases[] = {
        {"", {kUp, kUp, kDown, kDown, kDown, kDown}, {3, 3, 2, 1, 0, 0}},
        {"    Wrap = True\n", {kUp, kUp, kDown, kDown}, {3, 0, 3, 2}},
        {"    Increment = 2\n    Max = 5\n", {kUp, kUp, kDown}, {4, 5, 3}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.extra);
        auto form = ShownForm(UpDownForm(test.extra));
        Component& edit = Find(*form, u"Edit1");
        Component& upDown = Find(*form, u"UpDown1");
        const HWND editWindow = WindowOf(*form, u"Edit1");
        const HWND upDownWindow = WindowOf(*form, u"UpDown1");
        // The associate keeps its bounds and shows the position; the
        // up-down stands at its right edge, over its two-pixel border.
        EXPECT_EQ(WindowText(editWindow), u"2");
        EXPECT_EQ(edit.String(u"Text"), u"2");
        EXPECT_EQ(edit.Number(u"Width"), 80);
        EXPECT_EQ(edit.Number(u"Left"), 10);
        // The edit's right edge is 10 + 80 = 90, so the up-down stands at 88. The Left = 150 in
        // the form text is overridden by the association.
        EXPECT_EQ(upDown.Number(u"Left"), 90 - 2);
        std::vector<int> buttons;
        upDown.Event(u"OnClick").handler = [&](Component&, const EventArgs& a) { buttons.push_back(a.button); };
        BringToFront(form->Handle());
        std::vector<int> expectedButtons;
        for (size_t i = 0; i < test.arrows.size(); ++i) {
            SCOPED_TRACE(i);
            ClickArrow(upDownWindow, test.arrows[i]);
            const int64_t position = test.positions[i];
            EXPECT_EQ(upDown.Number(u"Position"), position);
            EXPECT_EQ(Send(upDownWindow, UDM_GETPOS32), position);
            EXPECT_EQ(WindowText(editWindow), IntToText(position));
            // The edit's model is checked as well as its window text, because the count written
            // into the native edit also has to arrive in the Text property.
            EXPECT_EQ(edit.String(u"Text"), IntToText(position));
            // Up reports button 0 and down reports 1. An entry is expected even when the position
            // is already at the end of the range, so OnClick does not depend on the count moving.
            expectedButtons.push_back(test.arrows[i] == kUp ? 0 : 1);
        }
        EXPECT_EQ(buttons, expectedButtons) << "OnClick names the arrow of every click";
    }
}

TEST(UpDown, ArrowKeysInTheEditAndOnChangingThatRefuses) {
    auto form = ShownForm(UpDownForm(""));
    Component& upDown = Find(*form, u"UpDown1");
    const HWND editWindow = FocusOn(*form, u"Edit1");
    PressKey(VK_UP);
    EXPECT_EQ(upDown.Number(u"Position"), 3);
    EXPECT_EQ(WindowText(editWindow), u"3");
    int asked = 0;
    // This handler is installed after the Up key, so `asked` counts just the arrow click below.
    // Writing false through canClose refuses the step.
    upDown.Event(u"OnChanging").handler = [&](Component&, const EventArgs& a) {
        ++asked;
        *a.canClose = false;
    };
    // The position is at Max 3, where an up click could not move it anyway. A down click would
    // give 2, so an unchanged 3 shows that the refusal worked.
    ClickArrow(WindowOf(*form, u"UpDown1"), kDown);
    // A press held past the repeat delay (a loaded machine) asks again;
    // every step is refused.
    EXPECT_GE(asked, 1);
    EXPECT_EQ(upDown.Number(u"Position"), 3);
    EXPECT_EQ(WindowText(editWindow), u"3");
    // Without arrow keys the edit's keys stay its own.
    upDown.SetBool(u"ArrowKeys", false);
    // The refusing handler is removed first. Otherwise the unchanged position after the Down key
    // could be its doing and would say nothing about ArrowKeys.
    upDown.Event(u"OnChanging").handler = nullptr;
    FocusOn(*form, u"Edit1");
    PressKey(VK_DOWN);
    EXPECT_EQ(upDown.Number(u"Position"), 3);
}

TEST(UpDown, WritesStylesAndTheLeftButton) {
    auto form = ShownForm(UpDownForm("    AlignButton = udLeft\n    Orientation = udHorizontal\n    Thousands = False\n"
                                     "    Max = 5000\n    Increment = 3\n"));
    Component& edit = Find(*form, u"Edit1");
    Component& upDown = Find(*form, u"UpDown1");
    const HWND window = WindowOf(*form, u"UpDown1");
    EXPECT_NE(Style(window) & UDS_ALIGNLEFT, 0);
    EXPECT_NE(Style(window) & UDS_HORZ, 0);
    EXPECT_NE(Style(window) & UDS_NOTHOUSANDS, 0);
    EXPECT_NE(Style(window) & UDS_SETBUDDYINT, 0);
    EXPECT_EQ(reinterpret_cast<HWND>(Send(window, UDM_GETBUDDY)), WindowOf(*form, u"Edit1"));
    UDACCEL accel{};
    Send(window, UDM_GETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
    // One entry of the acceleration table was asked for, and its step must be the Increment of 3
    // from the form text.
    EXPECT_EQ(accel.nInc, 3u);
    // On the left: the edit keeps its place, the up-down ends over its
    // two-pixel border.
    EXPECT_EQ(edit.Number(u"Left"), 10);
    EXPECT_EQ(upDown.Number(u"Left") + upDown.Number(u"Width"), 10 + 2);
    // A write beyond the range is kept within it, and the edit shows it
    // without a thousands separator.
    upDown.SetNumber(u"Position", 9999);
    EXPECT_EQ(upDown.Number(u"Position"), 5000);
    EXPECT_EQ(WindowText(WindowOf(*form, u"Edit1")), u"5000");
    // Lowering Max below the current position takes the position with it: 5000 becomes 100.
    upDown.SetNumber(u"Max", 100);
    EXPECT_EQ(upDown.Number(u"Position"), 100);
}

// ---------------------------------------------------------------- gauge

TEST(Gauge, EachKindFillsItsShareInForeColorAndThePercentageIsInvertedOverIt) {
    auto form = ShownForm(R"(object F: TForm
  ClientWidth = 420
  ClientHeight = 140
  Color = clBtnFace
  object Across: TGauge
    Left = 10
    Top = 10
    Width = 200
    Height = 20
    BorderStyle = bsNone
    Progress = 50
  end
  object Upward: TGauge
    Left = 230
    Top = 10
    Width = 20
    Height = 100
    Kind = gkVerticalBar
    BorderStyle = bsNone
    ShowText = False
    ForeColor = clRed
    BackColor = clYellow
    Progress = 25
  end
  object Round: TGauge
    Left = 270
    Top = 10
    Width = 60
    Height = 60
    Kind = gkPie
    ShowText = False
    MinValue = 100
    MaxValue = 200
    Progress = 125
  end
  object Dial: TGauge
    Left = 340
    Top = 10
    Width = 60
    Height = 40
    Kind = gkNeedle
    ShowText = False
    Progress = 50
  end
  object Framed: TGauge
    Left = 10
    Top = 50
    Width = 100
    Height = 20
    Progress = 100
  end
end)");
    // The pixels are read from the form, so the points below are in form coordinates and include
    // each gauge's Left and Top.
    const WindowPixels px(form->Handle());
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    struct Point {
        const char* what;
        int x, y;
        COLORREF colour;
    };
    // Across covers x 10 to 210, so 50 % fills it up to 110. Upward covers y 10 to 110, and 25 %
    // fills its lowest 25 rows, from 85 down. Round runs from 100 to 200, so 125 is also 25 %: the
    // quarter to the upper right of its centre at (300, 40). Dial's needle at half way stands
    // upright at x 370, the middle of its width.
    const Point points[] = {
        {"bar filled on the left", 14, 12, black},
        {"bar empty on the right", 205, 27, white},
        {"vertical bar filled at the bottom", 240, 105, RGB(255, 0, 0)},
        {"vertical bar empty at the top", 240, 15, RGB(255, 255, 0)},
        {"pie filled from twelve o'clock to three", 312, 28, black},
        {"pie empty on the left", 285, 28, white},
        {"pie empty below", 300, 60, white},
        {"needle upright at 50 %", 370, 30, black},
        {"needle's half circle beside it", 360, 40, white},
        {"frame of a bordered gauge", 10, 50, ::GetSysColor(COLOR_WINDOWFRAME)},
        {"full bordered gauge", 14, 54, black},
    };
    for (const Point& p : points) EXPECT_EQ(px.At(p.x, p.y), p.colour) << p.what;
    // "50%" in the middle of the bar: its letters turn the filled half
    // light and the empty half dark; without the text both are plain.
    const RECT leftOfMiddle{80, 10, 110, 30}, rightOfMiddle{110, 10, 140, 30};
    // The two rectangles meet at x 110, where the fill ends, and hold 600 pixels each. With the
    // text on, at least six pixels in each must differ from the plain colour.
    const int area = 30 * 20;
    EXPECT_LT(px.Count(leftOfMiddle, black), area - 5);
    EXPECT_LT(px.Count(rightOfMiddle, white), area - 5);
    Find(*form, u"Across").SetBool(u"ShowText", false);
    HandleInput();
    // A second capture is needed because the first keeps the picture taken while the text was
    // shown. HandleInput comes before it so that the repaint without the text is done.
    const WindowPixels plain(form->Handle());
    EXPECT_EQ(plain.Count(leftOfMiddle, black), area);
    EXPECT_EQ(plain.Count(rightOfMiddle, white), area);
}

TEST(Gauge, ProgressStaysWithinTheRange) {
    auto form = CompiledForm("object F: TForm\n  object G: TGauge\n    Progress = 40\n  end\nend\n");
    Component& gauge = Find(*form, u"G");
    struct Write {
        const char16_t* property;
        int64_t value;
        int64_t progress;
    };
    // Each write continues from the one before. 150 stops at the default maximum of 100 and -5 at
    // 0, MinValue 20 lifts 0 to 20, 60 fits as it is, and MaxValue 50 brings 60 down to 50.
    for (const Write& w : {Write{u"Progress", 150, 100}, Write{u"Progress", -5, 0}, Write{u"MinValue", 20, 20},
                           Write{u"Progress", 60, 60}, Write{u"MaxValue", 50, 50}}) {
        gauge.SetNumber(w.property, w.value);
        EXPECT_EQ(gauge.Number(u"Progress"), w.progress) << ToUtf8(w.property) << " " << w.value;
    }
}

// ---------------------------------------------------------------- animation

// The shell's clip `id` written to an .avi file.
Text ShellClipFile(int id) {
    // Loaded as a data file, the library is mapped for reading its resources and none of its code
    // runs.
    const HMODULE shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC found = shell ? ::FindResourceW(shell, MAKEINTRESOURCEW(id), L"AVI") : nullptr;
    if (!found) return {};
    // The pointer leads into the loaded module and is not a copy, so the module has to stay loaded
    // until WriteFile has taken the data.
    const void* data = ::LockResource(::LoadResource(shell, found));
    const DWORD size = ::SizeofResource(shell, found);
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    const Text path = FromW(folder) + u"qiv_clip_" + IntToText(id) + u".avi";
    // A share mode of zero keeps others from opening the file while this handle is open, so it
    // must be closed before the control can read the clip. CREATE_ALWAYS replaces a file left by
    // an earlier run, since the same id gives the same path.
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ::WriteFile(file.Get(), data, size, &written, nullptr);
    // If the file could not be created or was written short, `written` does not reach `size` and
    // the result is empty, which the caller asserts against. On success the caller deletes the
    // file.
    return written == size ? path : Text{};
}

TEST(Animate, AShellClipPlaysAndAFileOpensWhileAMissingOneLeavesTheControlEmpty) {
    auto form = CompiledForm(R"(object F: TForm
  ClientWidth = 300
  ClientHeight = 80
  object Clip: TAnimate
    Left = 10
    Top = 10
    Width = 280
    Height = 60
    CommonAVI = aviCopyFile
    Active = True
  end
end)");
    Component& clip = Find(*form, u"Clip");
    int opened = 0, started = 0, stopped = 0;
    // The form is compiled but not yet shown, so the counters are in place before Active = True
    // from the form text takes effect. Attached after Show, they could miss the first OnOpen and
    // OnStart.
    Count(clip, u"OnOpen", opened);
    Count(clip, u"OnStart", started);
    Count(clip, u"OnStop", stopped);
    form->Show();
    HandleInput();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(clip.Bool(u"Active"));
    EXPECT_EQ(started, 1) << "the shell's copy clip plays";
    clip.SetBool(u"Active", false);
    HandleInput();
    EXPECT_EQ(stopped, 1);

    // A file that is not there: no error, nothing to play.
    opened = started = 0;
    EXPECT_NO_THROW(clip.SetString(u"FileName", u"C:\\nowhere\\missing.avi"));
    EXPECT_EQ(clip.GetText(u"CommonAVI"), u"aviNone") << "a file name replaces the shell's clip";
    EXPECT_NO_THROW(clip.SetBool(u"Active", true));
    HandleInput();
    // Active was set to true just above but reads false, because with no clip open there is
    // nothing to play. The property reports the real state and not the last value written.
    EXPECT_FALSE(clip.Bool(u"Active"));
    EXPECT_EQ(opened + started, 0);

    // The same clip from a file (two frames) plays once and stops by itself.
    const Text file = ShellClipFile(161);
    ASSERT_FALSE(file.empty());
    clip.SetString(u"FileName", file);
    // The count was reset before the missing file and stayed at 0, so this 1 belongs to the file
    // just named. It is checked without draining the queue, so the clip opens within the write
    // itself.
    EXPECT_EQ(opened, 1);
    // Frames count from 1 here: 1 to 2 covers both frames of the clip, and one repetition makes it
    // end without being told to stop.
    clip.SetNumber(u"StartFrame", 1);
    clip.SetNumber(u"StopFrame", 2);
    clip.SetNumber(u"Repetitions", 1);
    stopped = 0;
    clip.SetBool(u"Active", true);
    EXPECT_TRUE(clip.Bool(u"Active"));
    // Active turns false when the end of the clip has been handled, which needs the message queue
    // to run. The limit of 100 rounds makes a clip that does not end fail the test and not hang
    // it.
    for (int i = 0; i < 100 && clip.Bool(u"Active"); ++i) HandleInput();
    EXPECT_FALSE(clip.Bool(u"Active")) << "the clip ended by itself";
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
    // Its last frame stays on the window: the dark lines of the picture
    // over the control's background.
    const WindowPixels shown(WindowOf(*form, u"Clip"));
    EXPECT_GT(shown.Count(RECT{0, 0, shown.Width(), shown.Height()}, RGB(0, 0, 0)), 100);
    // Frames the clip does not have play nothing.
    clip.SetNumber(u"StopFrame", 9);
    clip.SetBool(u"Active", true);
    EXPECT_FALSE(clip.Bool(u"Active"));
    clip.SetText(u"CommonAVI", u"aviFindFile");
    EXPECT_EQ(clip.String(u"FileName"), u"") << "the shell's clip replaces the file";
    form->Hide();
    ::DeleteFileW(W(file));
}

// ---------------------------------------------------------------- pages

constexpr char kPagesForm[] = R"(object F: TForm
  ClientWidth = 340
  ClientHeight = 200
  object Pages: TPageControl
    Left = 10
    Top = 10
    Width = 320
    Height = 180
    ActivePage = Sheet1
    TabOrder = 0
    object Sheet1: TTabSheet
      Caption = 'First'
      object Edit1: TEdit
        Left = 8
        Top = 8
        Width = 100
        Height = 21
        TabOrder = 0
      end
    end
    object Sheet2: TTabSheet
      Caption = 'Second'
      ImageIndex = 3
      object Edit2: TEdit
        Left = 8
        Top = 8
        Width = 100
        Height = 21
        TabOrder = 0
      end
    end
    object Sheet3: TTabSheet
      Caption = 'Hidden'
      TabVisible = False
    end
  end
end)";

// Reads a tab's caption and, when `image` is given, its image index. The buffer takes 63
// characters and a terminator, so a longer caption cannot be compared in full.
Text TabCaption(HWND tabs, int index, int* image = nullptr) {
    wchar_t text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text;
    item.cchTextMax = 64;
    Send(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    if (image) *image = item.iImage;
    return FromW(text);
}

// The captions come in tab order. A tab's index can differ from its sheet's PageIndex, since a
// sheet with TabVisible = False has a page index but no tab.
std::vector<Text> TabCaptions(HWND tabs) {
    std::vector<Text> captions;
    const int count = static_cast<int>(Send(tabs, TCM_GETITEMCOUNT));
    for (int i = 0; i < count; ++i) captions.push_back(TabCaption(tabs, i));
    return captions;
}

// Which sheets and edits the screen shows, in order.
std::vector<bool> Shown(TForm& form) {
    // IsWindowVisible also looks at the parents, so an edit counts as shown only while its sheet
    // is. With Sheet1 active the result is true, false, false, true, false.
    std::vector<bool> shown;
    for (const char16_t* name : {u"Sheet1", u"Sheet2", u"Sheet3", u"Edit1", u"Edit2"})
        shown.push_back(::IsWindowVisible(WindowOf(form, name)) != FALSE);
    return shown;
}

void ClickTab(HWND tabs, int index) {
    RECT r{};
    // The tab's rectangle is in the tab control's client coordinates, which is what ClickAt is
    // given for the same window.
    Send(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    ClickAt(tabs, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(PageControl, TabsShowThePagesWithATabAndOnlyTheActiveSheet) {
    auto form = ShownForm(kPagesForm);
    const HWND tabs = WindowOf(*form, u"Pages");
    EXPECT_EQ(TabCaptions(tabs), (std::vector<Text>{u"First", u"Second"}));
    int image = -1;
    TabCaption(tabs, 1, &image);
    EXPECT_EQ(image, 3);
    EXPECT_EQ(Send(tabs, TCM_GETCURSEL), 0);
    EXPECT_EQ(Shown(*form), (std::vector<bool>{true, false, false, true, false}));
    // Every sheet covers the display area; the model says what is shown.
    RECT area;
    ::GetClientRect(tabs, &area);
    // With FALSE the message turns the control's outer rectangle into the display area below the
    // tabs, which is where the sheets belong.
    Send(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    int index = 0;
    for (const char16_t* name : {u"Sheet1", u"Sheet2", u"Sheet3"}) {
        SCOPED_TRACE(ToUtf8(name));
        const Component& sheet = Find(*form, name);
        // The sheets are children of the tab control, so their bounds can be compared with its
        // display area directly. The hidden sheets must have the same bounds too.
        const RECT bounds = dynamic_cast<ControlPeer*>(sheet.Peer())->BoundsRect();
        EXPECT_TRUE(::EqualRect(&bounds, &area));
        EXPECT_EQ(::GetParent(WindowOf(*form, name)), tabs);
        // Sheet3 has no tab but still takes index 2, so the page index counts sheets and not tabs.
        EXPECT_EQ(sheet.Number(u"PageIndex"), index++);
        EXPECT_EQ(sheet.Bool(u"Visible"), TextView(name) == u"Sheet1");
    }
}

TEST(PageControl, AClickOnATabSwitchesThePageAndItsControlsAndFiresTheEvents) {
    auto form = ShownForm(kPagesForm);
    Component& pages = Find(*form, u"Pages");
    const HWND tabs = WindowOf(*form, u"Pages");
    std::vector<Text> events;
    // Both handlers capture by reference, so setting `allow` to false later makes the same
    // OnChanging handler refuse.
    bool allow = true;
    pages.Event(u"OnChanging").handler = [&](Component& c, const EventArgs& a) {
        events.push_back(u"changing " + c.Reference(u"ActivePage")->Name());
        *a.canClose = allow;
    };
    pages.Event(u"OnChange").handler = [&](Component& c, const EventArgs&) {
        events.push_back(u"change " + c.Reference(u"ActivePage")->Name());
    };
    BringToFront(form->Handle());
    ClickTab(tabs, 1);
    // OnChanging runs while ActivePage is still the old sheet, and OnChange runs once it is the
    // new one, so the two entries name different sheets.
    EXPECT_EQ(events, (std::vector<Text>{u"changing Sheet1", u"change Sheet2"}));
    EXPECT_EQ(pages.Reference(u"ActivePage"), &Find(*form, u"Sheet2"));
    EXPECT_EQ(Send(tabs, TCM_GETCURSEL), 1);
    EXPECT_EQ(Shown(*form), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_FALSE(Find(*form, u"Sheet1").Bool(u"Visible"));
    // A hidden sheet's controls take no focus along the tab order.
    ::SetFocus(WindowOf(*form, u"Edit2"));
    form->SelectNext(dynamic_cast<WinControlPeer*>(Find(*form, u"Edit2").Peer()), true);
    EXPECT_NE(::GetFocus(), WindowOf(*form, u"Edit1"));

    // OnChanging keeps the page.
    events.clear();
    allow = false;
    ClickTab(tabs, 0);
    // A refused click ends after OnChanging, with no OnChange entry. The tab selection must also
    // stay at 1, or the highlighted tab would disagree with the sheet shown.
    EXPECT_EQ(events, (std::vector<Text>{u"changing Sheet2"}));
    EXPECT_EQ(pages.Reference(u"ActivePage"), &Find(*form, u"Sheet2"));
    EXPECT_EQ(Send(tabs, TCM_GETCURSEL), 1);
    EXPECT_EQ(Shown(*form), (std::vector<bool>{false, true, false, false, true}));
}

TEST(PageControl, WritesSwitchRenameAndReorderThePagesWithoutEvents) {
    auto form = ShownForm(kPagesForm);
    Component& pages = Find(*form, u"Pages");
    Component& sheet1 = Find(*form, u"Sheet1");
    Component& sheet3 = Find(*form, u"Sheet3");
    const HWND tabs = WindowOf(*form, u"Pages");
    // One counter serves both events, so the single check for zero at the end covers OnChange and
    // OnChanging for all the writes in between.
    int events = 0;
    Count(pages, u"OnChange", events);
    Count(pages, u"OnChanging", events);
    // A page without a tab shows with no tab selected.
    pages.SetReference(u"ActivePage", &sheet3);
    EXPECT_EQ(Send(tabs, TCM_GETCURSEL), -1);
    EXPECT_EQ(Shown(*form), (std::vector<bool>{false, false, true, false, false}));
    // Sheet3 is already the active page, so the tab it gains at index 2 must be selected straight
    // away, where there was no selection before.
    sheet3.SetBool(u"TabVisible", true);
    EXPECT_EQ(TabCaptions(tabs), (std::vector<Text>{u"First", u"Second", u"Hidden"}));
    EXPECT_EQ(Send(tabs, TCM_GETCURSEL), 2);
    // Moving Sheet3 to the front shifts Sheet1 from page 0 to page 1. The active page stays
    // Sheet3, so the selected tab follows it from index 2 to 0.
    sheet3.SetNumber(u"PageIndex", 0);
    EXPECT_EQ(TabCaptions(tabs), (std::vector<Text>{u"Hidden", u"First", u"Second"}));
    EXPECT_EQ(sheet1.Number(u"PageIndex"), 1);
    EXPECT_EQ(Send(tabs, TCM_GETCURSEL), 0);
    sheet1.SetString(u"Caption", u"Renamed");
    // Tab 1 is Sheet1 since the reordering, so the new caption must land there and not at the
    // sheet's first position.
    EXPECT_EQ(TabCaption(tabs, 1), u"Renamed");
    pages.SetReference(u"ActivePage", &sheet1);
    EXPECT_EQ(Shown(*form), (std::vector<bool>{true, false, false, true, false}));
    EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace qiv::ui::test
