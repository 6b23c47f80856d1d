// Display and detaching of wizard pages: the modal wait and its results,
// the placement of pages of equal and of other sizes, the page shown
// before taken off the screen, transitions asked for by FX, the tray,
// hiding, and the handlers the detaching takes off.
#include "dialogs/dialog_display.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "dialogs/dialog_prepare.h"
#include "tests/dialogs/fake_page.h"

namespace qiv {
namespace {

using test::Fake;
using test::FakeDialogs;
using test::FakePage;

// Builds the text form of a page. The children go in unchanged before the closing end, so they
// have to be whole lines, each with its line break.
std::string PageOfSize(const char* name, int width, int height, const std::string& children = "") {
    return std::string("object ") + name + ": TPoolTemplate\n  Width = " + std::to_string(width) +
           "\n  Height = " + std::to_string(height) + "\n" + children + "end\n";
}

// Pages "a" and "b" of 400 x 300 and "c" of 500 x 300, registered.
void ThreePages(FakeDialogs& dialogs) {
    // The dialog folder has to be set up before pages are registered.
    DlgInitialize(dialogs.Folder());
    dialogs.Register(u"a", "A", PageOfSize("A", 400, 300));
    dialogs.Register(u"b", "B", PageOfSize("B", 400, 300));
    dialogs.Register(u"c", "C", PageOfSize("C", 500, 300));
}

FakePage& PageNamed(const char16_t* name) { return Fake(DlgGetForm(name, false)); }

// The user answers the modal page `page` with `result` at the first message.
void AnswerWith(FakeDialogs& dialogs, FakePage& page, int32_t result, Text button = Text()) {
    // The result and the button are copied because the hook runs after this function has returned.
    // The page is held by reference and has to exist until then.
    dialogs.onMessage = [&page, result, button] {
        page.dialogResult = result;
        page.customButtonName = button;
    };
}

TEST(DlgShow, ModalResultsAndTheCustomButton) {
    // The name of the pressed button is passed on only with result 12; with result 7 the page's
    // "Ignored" comes out as an empty text.
    const struct {
        int32_t result;
        const char16_t* button;
        const char16_t* expectedButton;
    } cases[] = {
        {6, u"", u""}, {7, u"Ignored", u""}, {2, u"", u""}, {12, u"Button3", u"Button3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        FakeDialogs dialogs;
        ThreePages(dialogs);
        FakePage& a = PageNamed(u"a");
        AnswerWith(dialogs, a, c.result, c.button);
        // This variable and custom start with wrong values, so the checks below prove that DlgShow
        // writes both.
        SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
        Text custom = u"stale";
        EXPECT_EQ(DlgShow(u"a", custom, true), c.result);
        EXPECT_EQ(custom, c.expectedButton);
        // The modal wait ends after the first message, because that message sets the result.
        EXPECT_EQ(dialogs.messages, 1);
        EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"FALSE");
        // A page answered modally is no longer the current dialog, yet it stays the shown one
        // until another page or DlgHide takes it off.
        EXPECT_EQ(DlgCurrentName(), u"");
        EXPECT_FALSE(a.modeless);
        EXPECT_FALSE(a.canCloseWindow);
        EXPECT_EQ(a.shows, 1);
        EXPECT_EQ(a.recreations, 1);  // a new window, so that its styles follow the page fields
        EXPECT_EQ(DialogRuntime().ShownDialog, &a);
        EXPECT_EQ(DialogRuntime().WizardWindowHandle, a.WindowHandle(false));
    }
}

TEST(DlgShow, ModelessAnswersTheWindowAndStaysCurrent) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    FakePage& a = PageNamed(u"a");
    // A value that would be lost if DlgShow reset the result, as it may for a modal page only.
    a.dialogResult = 99;
    Text custom = u"kept";
    // Registered as "a" and asked for as "A": the lookup ignores case, and the current name keeps
    // the spelling of the request.
    EXPECT_EQ(DlgShow(u"A", custom, false), a.WindowHandle(false));
    EXPECT_EQ(custom, u"kept");
    EXPECT_EQ(dialogs.messages, 0);
    EXPECT_TRUE(a.modeless);
    EXPECT_EQ(a.dialogResult, 99);  // a modeless page's result is left alone
    EXPECT_EQ(DlgCurrentName(), u"A");
}

TEST(DlgShow, SilentModeAnswersNextAndShowsNothing) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    // The qualifier is needed: inside a test body a plain Run would find the member of
    // testing::Test.
    qiv::Run().SilentMode = true;
    Text custom;
    EXPECT_EQ(DlgShow(u"a", custom, true), kDialogNext);
    EXPECT_EQ(DlgShow(u"b", custom, false), kDialogNext);
    EXPECT_EQ(PageNamed(u"a").shows, 0);
    // The current name moves on even though no page came up.
    EXPECT_EQ(DlgCurrentName(), u"b");
    EXPECT_EQ(DialogRuntime().ShownDialog, nullptr);
}

TEST(DlgShow, PagesOfOneSizeOpenWhereTheLastWasAndOthersCentred) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    Text custom;
    struct Step {
        const char16_t* page;
        const char16_t* position;  // the page's position mode when shown
        int left, top;             // where the user leaves it
    };
    // Each step is compared with the size of the page just before it, not with earlier ones. That
    // is why the last step is centred again, although a had been placed before.
    const Step steps[] = {
        {u"a", u"poScreenCenter", 10, 20},  // the first page is centred
        {u"b", u"poDesigned", 30, 40},      // same size: where a was left
        {u"c", u"poScreenCenter", 50, 60},  // another size: centred
        {u"c", u"poDesigned", 70, 80},      // that size again: where c was left
        {u"a", u"poScreenCenter", 0, 0},    // back to 400 x 300: centred again
    };
    int previousLeft = 0, previousTop = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(ToUtf8(s.page));
        FakePage& page = PageNamed(s.page);
        ui::Form& form = page.Model();
        // Values that no step uses, so a message hook that did not run would show up in the
        // comparison.
        int openedLeft = -1, openedTop = -1;
        // Runs inside DlgShow, when the page is already placed but not yet answered. Reading comes
        // before writing, or the opening position would be lost.
        dialogs.onMessage = [&] {
            // Where the page opened; then the user drags it and answers.
            openedLeft = static_cast<int>(form.Number(u"Left"));
            openedTop = static_cast<int>(form.Number(u"Top"));
            form.SetNumber(u"Left", s.left);
            form.SetNumber(u"Top", s.top);
            page.dialogResult = kDialogNext;
        };
        DlgShow(s.page, custom, true);
        EXPECT_EQ(form.GetText(u"Position"), s.position);
        // For a centred page only the mode is checked, not the coordinates. The first step is
        // centred, so the starting zeros are never compared.
        if (Text(s.position) == u"poDesigned") {
            EXPECT_EQ(openedLeft, previousLeft);
            EXPECT_EQ(openedTop, previousTop);
        }
        // What is remembered is where the user left the page, not where it opened: b opens at 10,
        // 20 and leaves 30, 40 for the next page.
        EXPECT_EQ(DialogRuntime().LastDialogLeft, s.left);
        EXPECT_EQ(DialogRuntime().LastDialogTop, s.top);
        previousLeft = s.left;
        previousTop = s.top;
    }
}

TEST(DlgShow, ThePageShownBeforeGoesOffTheScreenButNotWhenShownAgain) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    FakePage& a = PageNamed(u"a");
    FakePage& b = PageNamed(u"b");
    Text custom;
    DlgShow(u"a", custom, false);
    // The same page again: it must not be hidden on its own account.
    DlgShow(u"a", custom, false);
    EXPECT_EQ(a.hides, 0);
    EXPECT_TRUE(dialogs.hidden.empty());
    // Stands in for the window handle a DlgDetach would have left. Showing the next page has to
    // hide that window too.
    DialogRuntime().DetachedDialogHandle = 4242;
    DlgShow(u"b", custom, false);
    EXPECT_EQ(a.hides, 1);
    EXPECT_TRUE(a.canCloseWindow);
    // The whole list is compared, so number and order count: the handle of a twice, then the
    // detached one.
    EXPECT_EQ(dialogs.hidden, (std::vector<intptr_t>{a.WindowHandle(false), a.WindowHandle(false), 4242}));
    EXPECT_EQ(DialogRuntime().ShownDialog, &b);
    EXPECT_EQ(DialogRuntime().ShownDialogHandle, b.WindowHandle(false));
}

TEST(DlgShow, TransitionsRunOnlyForExactlySlideOrFade) {
    const struct {
        const char16_t* fx;
        // The comparison is case-sensitive: "slide" starts no transition, just like an unknown or
        // empty value.
        bool transition;
    } cases[] = {{u"SLIDE", true}, {u"FADE", true}, {u"slide", false}, {u"", false}, {u"WIPE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.fx));
        FakeDialogs dialogs;
        ThreePages(dialogs);
        SetVariable(u"FX", c.fx, u"Test");
        Text custom;
        DlgShow(u"a", custom, false);
        // A recognisable place for the old page, so that taking it over can be told from b's own
        // position.
        PageNamed(u"a").Model().SetNumber(u"Left", 111);
        PageNamed(u"a").Model().SetNumber(u"Top", 222);
        FakePage& b = PageNamed(u"b");
        std::vector<bool> alphaSeen;
        // Takes a sample of the new page's blending at each message pass during the show. The
        // first sample tells whether b started transparent; without any samples the check below
        // counts as no transition.
        DialogSystem().ProcessMessages = [&] { alphaSeen.push_back(b.Model().Bool(u"AlphaBlend")); };
        DlgShow(u"b", custom, false);
        EXPECT_EQ(TransitionRequested(), c.transition);
        // The transition's steps: the new page starts transparent, takes the
        // old page's place and ends opaque with alpha blending off.
        EXPECT_EQ(!alphaSeen.empty() && alphaSeen.front(), c.transition);
        // The end state is the same with and without a transition: blending off and the value at
        // 255, fully opaque. A page left transparent would fail here.
        EXPECT_FALSE(b.Model().Bool(u"AlphaBlend"));
        EXPECT_EQ(b.Model().Number(u"AlphaBlendValue"), 255);
        EXPECT_FALSE(PageNamed(u"a").Model().Bool(u"AlphaBlend"));
        if (c.transition) {
            EXPECT_EQ(b.Model().Number(u"Left"), 111);
            EXPECT_EQ(b.Model().Number(u"Top"), 222);
        }
        EXPECT_EQ(DialogRuntime().WizardWindowHandle, b.WindowHandle(false));
    }
    const struct {
        const char16_t* time;
        // Text that is empty or not a number falls back to 1000 ms, while "0" is a valid number
        // and stays 0.
        int ms;
    } durations[] = {{u"fast", 1000}, {u"", 1000}, {u"0", 0}, {u"250", 250}};
    FakeDialogs dialogs;
    for (const auto& d : durations) {
        SetVariable(u"FXTIME", d.time, u"Test");
        EXPECT_EQ(TransitionDuration(), d.ms) << ToUtf8(d.time);
    }
}

TEST(DlgShow, WhileTheWizardIsInTheTrayThePageWaits) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    Text custom;
    DlgShow(u"a", custom, false);
    DialogRuntime().WizardInTray = true;
    FakePage& b = PageNamed(u"b");
    DlgShow(u"b", custom, false);
    // The page is only remembered, and its window does not come up.
    EXPECT_EQ(DialogRuntime().DeferredDialog, &b);
    EXPECT_EQ(b.shows, 0);
    DialogRuntime().WizardInTray = false;
    // The second request, made with the wizard out of the tray, shows the page and clears the
    // remembered one. The single show proves that the deferred request had not shown it.
    DlgShow(u"b", custom, false);
    EXPECT_EQ(DialogRuntime().DeferredDialog, nullptr);
    EXPECT_EQ(b.shows, 1);
}

TEST(DlgShow, AnUnregisteredDialogIsAnError) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    Text custom;
    EXPECT_THROW(DlgShow(u"nope", custom, true), EDialogError);
}

TEST(DlgHide, HidesTheCurrentAndTheNamedPageAndForgetsTheShownOne) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    Text custom;
    DlgShow(u"a", custom, false);
    FakePage& a = PageNamed(u"a");
    a.Model().SetNumber(u"Left", 5);
    a.Model().SetNumber(u"Top", 6);
    // No page is registered under this name, which is no error here: the current page a is hidden
    // all the same.
    DlgHide(u"temp");
    EXPECT_EQ(a.hides, 1);
    EXPECT_TRUE(a.canCloseWindow);
    EXPECT_EQ(DialogRuntime().ShownDialog, nullptr);
    EXPECT_EQ(DialogRuntime().ShownDialogHandle, 0);
    EXPECT_EQ(DialogRuntime().WizardWindowHandle, 0);
    EXPECT_EQ(DlgCurrentName(), u"");
    // Hiding records the position as well, as the end of a modal show does.
    EXPECT_EQ(DialogRuntime().LastDialogLeft, 5);
    EXPECT_EQ(DialogRuntime().LastDialogTop, 6);
    // With no current dialog only the named one goes.
    DlgHide(u"b");
    // The named page is hidden although it was never shown, and the count of a stays at 1.
    EXPECT_EQ(PageNamed(u"b").hides, 1);
    EXPECT_EQ(a.hides, 1);
}

TEST(DlgDetach, TakesOffWhatThePreparationAttached) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    // One control for each sort of handler the preparation deals with. M and Bound are both memos
    // and differ in the Hint; G brings a click handler of its own.
    dialogs.Register(u"p", "Page",
                     PageOfSize("Page", 400, 300,
                                "  object E: TEdit\n  end\n"
                                "  object M: TMemo\n  end\n"
                                "  object Bound: TMemo\n   Hint = 'X'\n  end\n"
                                "  object K: TMaskEdit\n  end\n"
                                "  object B: TButton\n  end\n"
                                "  object S: TShape\n  end\n"
                                "  object T: TTreeView\n   Tag = 1\n  end\n"
                                "  object G: TGlowLabel\n   OnClick = GlowLabel1Click\n  end\n"));
    DlgPrepare(u"p");
    FakePage& page = PageNamed(u"p");
    ui::Form& form = page.Model();
    // Makes sure the memo M is really tracked; otherwise the empty slot checked after detaching
    // would prove nothing.
    EXPECT_EQ(page.trackedName[0], u"M");
    // Set to false first, so that the True found below can only come from the detaching.
    form.FindComponent(u"T")->SetBool(u"ReadOnly", false);
    DlgDetach(u"p");
    EXPECT_EQ(DialogRuntime().DetachedDialogHandle, page.WindowHandle(false));
    // Not every handler goes: the key handler of the tree T stays while that of K is taken off,
    // and G keeps the click handler written in its page text.
    const struct {
        const char16_t* control;
        const char16_t* event;
        const char16_t* handler;
    } slots[] = {
        {u"E", u"OnChange", u""},       {u"Bound", u"OnChange", u""},   {u"K", u"OnChange", u""},
        {u"K", u"OnKeyUp", u""},        {u"B", u"OnClick", u""},        {u"S", u"OnMouseUp", u""},
        {u"T", u"OnChange", u""},       {u"T", u"OnKeyUp", u"TreeView1KeyUp"},
        {u"G", u"OnClick", u"GlowLabel1Click"},
    };
    for (const auto& s : slots)
        EXPECT_EQ(form.FindComponent(s.control)->GetText(s.event), s.handler) << ToUtf8(s.control) << "." << ToUtf8(s.event);
    EXPECT_EQ(form.FindComponent(u"T")->GetText(u"ReadOnly"), u"True");
    // The tracked memo is let go.
    EXPECT_EQ(page.tracked[0], nullptr);
    EXPECT_EQ(page.trackedName[0], u"");
    // Muting of handlers must not outlast the detaching, or it would carry over to pages shown
    // later.
    EXPECT_FALSE(ui::HandlersMuted());
}

TEST(DlgDetach, NothingInSilentMode) {
    FakeDialogs dialogs;
    ThreePages(dialogs);
    qiv::Run().SilentMode = true;
    DlgDetach(u"a");
    // The handle stays at 0, so a later show finds no detached window to hide.
    EXPECT_EQ(DialogRuntime().DetachedDialogHandle, 0);
}

}  // namespace
}  // namespace qiv
