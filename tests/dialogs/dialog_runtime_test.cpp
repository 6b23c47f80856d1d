// The dialog registry: registration and loading on demand of real dialog
// files (text forms read through the form loader), the freeing walk that
// makes room, the rules files, the text cache with its translations, the
// charset table and the glass predicate.
#include "dialogs/dialog_runtime.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "tests/dialogs/fake_page.h"

namespace qiv {
namespace {

using test::Fake;
using test::FakeDialogs;

// The first call after a DlgFreeAll counts and later ones are ignored, which lets several callers
// initialize without checking who came first.
TEST(DlgInitialize, SetsTheFoldersOnceAndResetsTheCancelFlag) {
    FakeDialogs dialogs;
    // The flag starts as TRUE so that the FALSE expected below can only come from the
    // initialization.
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    DlgInitialize(u"C:\\Temp\\qiv1");
    EXPECT_EQ(DialogRuntime().DialogsFolder, u"C:\\Temp\\qiv1");
    // The runtime keeps the folder as it was passed, while the path for the ui layer gets a
    // trailing backslash.
    EXPECT_EQ(ui::DialogsFolderPath(), u"C:\\Temp\\qiv1\\");
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"FALSE");
    EXPECT_EQ(dialogs.initialized, 1);
    // A second call changes nothing.
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    DlgInitialize(u"D:\\other");
    EXPECT_EQ(DialogRuntime().DialogsFolder, u"C:\\Temp\\qiv1");
    // The ignored call must not reset the flag either, or a cancellation made in the meantime
    // would be lost.
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");
    EXPECT_EQ(dialogs.initialized, 1);
    DlgFreeAll();
    // Freeing also ends the initialized state, so the next call takes its folder again.
    EXPECT_EQ(dialogs.finalized, 1);
    DlgInitialize(u"D:\\other");
    EXPECT_EQ(DialogRuntime().DialogsFolder, u"D:\\other");
}

TEST(DlgRegister, LoadsTheDialogWithItsRulesAndNamesIgnoringCase) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    // The rules file carries the dialog's file name plus .qivf and has to exist before the
    // registration, which reads it. The three leading bytes are a UTF-8 byte order mark and must
    // not show up in the rule text.
    dialogs.Write("Welcome.dfm.qivf", "\xEF\xBB\xBFIf (Edit1.Text = )  THEN  Button1.Enabled := False;\r\nsecond\r\n");
    const intptr_t window = dialogs.Register(u"welcome", "Welcome");
    EXPECT_GT(window, 0);
    DialogPage* page = DlgGetForm(u"WELCOME", false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->WindowHandle(false), window);
    // The page's Hint holds the name of its dialog file. The tests below use it to tell which file
    // a page was loaded from.
    EXPECT_EQ(page->Model().String(u"Hint"), u"Welcome.dfm");
    // RulesText gives the lines as one comma-separated text. The first line contains spaces and is
    // therefore quoted; "second" needs no quotes.
    EXPECT_EQ(page->Rules().RulesText(), u"\"If (Edit1.Text = )  THEN  Button1.Enabled := False;\",second");
    // A page that is already loaded is returned as it is, also when a retry is allowed.
    EXPECT_EQ(DlgGetForm(u"Welcome", true), page);
    // An unregistered name gives null and no exception, even with the retry flag set.
    EXPECT_EQ(DlgGetForm(u"other", true), nullptr);
    // The path list alternates between the index of a dialog and its file path, so every
    // registration adds two lines.
    EXPECT_EQ(DialogRuntime().DialogPaths.Lines(), (std::vector<Text>{u"0", dialogs.Folder() + u"Welcome.dfm"}));
}

// Rules are optional: in both situations the dialog loads, gets a window and has an empty rule
// text, and the only trace is a line in the log.
TEST(DlgRegister, AMissingOrUnreadableRulesFileIsAnEmptyRuleSetAndALogLine) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    EXPECT_GT(dialogs.Register(u"4", "Plain"), 0);
    DialogPage* page = DlgGetForm(u"4", false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Rules().RulesText(), u"");
    // An unreadable rules file (a folder of that name) is no rule set either.
    std::filesystem::create_directory(test::HostPath(dialogs.Folder() + u"Locked.dfm.qivf"));
    // The folder created above has the name of the rules file, so the path exists but cannot be
    // read as a file.
    EXPECT_GT(dialogs.Register(u"5", "Locked"), 0);
    EXPECT_EQ(DlgGetForm(u"5", false)->Rules().RulesText(), u"");
    const std::vector<Text> log = dialogs.LogLines();
    // Fatal on a wrong count, because the two entries are accessed by index next.
    ASSERT_EQ(log.size(), 2u);
    // A search limited to position 0 works as a test for the beginning. The reason after the colon
    // is left open, since its wording comes from the system.
    EXPECT_EQ(log[0].rfind(u"Dialog rules not read from " + dialogs.Folder() + u"Plain.dfm.qivf: ", 0), 0u) << ToUtf8(log[0]);
    EXPECT_EQ(log[1].rfind(u"Dialog rules not read from " + dialogs.Folder() + u"Locked.dfm.qivf: ", 0), 0u) << ToUtf8(log[1]);
}

// Registering a known name again replaces the page in its old slot, so the indexes of other
// dialogs stay valid. The runtime's references to the freed page must be cleared along with it.
TEST(DlgRegister, ASecondRegistrationFreesTheFirstPageAndKeepsTheIndex) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    dialogs.Register(u"a", "First");
    dialogs.Register(u"b", "Other");
    DialogPage* first = DlgGetForm(u"a", false);
    // The handle is copied now, because the page behind the pointer is gone after the second
    // registration.
    const intptr_t firstWindow = first->WindowHandle(false);
    // The page on screen is re-registered: no reference to it survives.
    DialogRuntime().ShownDialog = first;
    DialogRuntime().ShownDialogHandle = firstWindow;
    DialogRuntime().WizardWindowHandle = firstWindow;
    // The name differs only in case and so meets the existing entry instead of adding one.
    dialogs.Register(u"A", "Second");
    EXPECT_EQ(DialogRuntime().ShownDialog, nullptr);
    EXPECT_EQ(DialogRuntime().ShownDialogHandle, 0);
    EXPECT_EQ(DialogRuntime().WizardWindowHandle, 0);
    // The old window is hidden exactly once, and no other window is touched.
    EXPECT_EQ(dialogs.hidden, std::vector<intptr_t>{firstWindow});
    ASSERT_EQ(DialogRuntime().DialogNames.size(), 2u);
    // The slot is the same, but the name takes the spelling of the latest registration.
    EXPECT_EQ(DialogRuntime().DialogNames[0].name, u"A");
    EXPECT_EQ(DlgGetForm(u"a", false)->Model().String(u"Hint"), u"Second.dfm");
    // Pairs are only appended: index 0 now occurs twice, first with First.dfm and later with
    // Second.dfm.
    EXPECT_EQ(DialogRuntime().DialogPaths.Lines(),
              (std::vector<Text>{u"0", dialogs.Folder() + u"First.dfm", u"1", dialogs.Folder() + u"Other.dfm", u"0",
                                 dialogs.Folder() + u"Second.dfm"}));
    // Loaded on demand again, the first pair's path counts.
    DialogRuntime().DialogNames[0].page.reset();
    EXPECT_EQ(DlgGetForm(u"a", false)->Model().String(u"Hint"), u"First.dfm");
}

// A failed load is reported by the return value -1 and a log line, not by an exception.
TEST(DlgRegister, AFileThatCannotBeLoadedLeavesTheDialogWithoutAPage) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    // DlgRegister is called directly, because the helper of the fixture would write the file
    // first.
    EXPECT_EQ(DlgRegister(u"3", dialogs.Folder() + u"Missing.dfm"), -1);
    // The name stays registered without a page, so a later DlgGetForm can try the file again.
    ASSERT_EQ(DialogRuntime().DialogNames.size(), 1u);
    EXPECT_EQ(DialogRuntime().DialogNames[0].page, nullptr);
    const std::vector<Text> log = dialogs.LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind(u"Dialog 3 not loaded from " + dialogs.Folder() + u"Missing.dfm: Cannot open file", 0),
              0u)
        << ToUtf8(log.back());
}

// The freeing walk of loading on demand: which page goes and which never
// does; when none can go the load is still tried once.
TEST(DlgGetForm, FreesTheFirstPageThatMayGoAndNeverThePagesInUse) {
    // Each case marks some of three loaded pages as in use and then asks for a fourth that has
    // lost its page. The freeing walk goes by registration order and skips pages in use.
    struct Case {
        const char* what;
        // A function rather than plain data, because the pages and their window handles exist only
        // once the case is running.
        std::function<void(std::vector<DialogPage*>& pages)> inUse;  // marks pages 0..2 as in use
        // Also the expected result for the other pages: every index that differs from this one
        // must still be loaded.
        int freed;  // index of the page freed for the load; -1: none
    };
    // In the middle cases page 0 is protected by one kind of reference at a time, so page 1 goes
    // in its place. The last case protects all three through different references.
    const Case cases[] = {
        {"nothing in use: the first goes", [](auto&) {}, 0},
        {"the page on screen stays", [](auto& p) { DialogRuntime().ShownDialog = p[0]; }, 1},
        {"the wizard window stays", [](auto& p) { DialogRuntime().WizardWindowHandle = p[0]->WindowHandle(false); }, 1},
        {"the shown window stays", [](auto& p) { DialogRuntime().ShownDialogHandle = p[0]->WindowHandle(false); }, 1},
        {"the deferred page stays", [](auto& p) { DialogRuntime().DeferredDialog = p[0]; }, 1},
        {"the detached page stays", [](auto& p) { DialogRuntime().DetachedDialogHandle = p[0]->WindowHandle(false); }, 1},
        {"all in use: loaded without room made",
         [](auto& p) {
             DialogRuntime().ShownDialog = p[0];
             DialogRuntime().DeferredDialog = p[1];
             DialogRuntime().DetachedDialogHandle = p[2]->WindowHandle(false);
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        DlgInitialize(dialogs.Folder());
        std::vector<DialogPage*> pages;
        for (const char* name : {"P0", "P1", "P2"}) {
            dialogs.Register(FromUtf8(name), name);
            pages.push_back(DlgGetForm(FromUtf8(name), false));
        }
        dialogs.Register(u"late", "Late");
        // The dialog keeps its name and path at index 3 and lacks only the page, so the next
        // request has to load it from its file.
        DialogRuntime().DialogNames[3].page.reset();  // freed to make room earlier
        c.inUse(pages);
        // The file itself is fine, yet a page is freed: without a retry the walk makes room once
        // before the load and does not wait for a failure.
        DialogPage* late = DlgGetForm(u"late", false);
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(late->Model().String(u"Hint"), u"Late.dfm");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(DialogRuntime().DialogNames[i].page == nullptr, i == c.freed) << "page " << i;
    }
}

// Here the freeing walk finds no page at all. That must not count as a failure, or the only dialog
// of a program could not be loaded later.
TEST(DlgGetForm, ADialogThatFailedToRegisterLoadsWhenNoOtherPageIsLoaded) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    EXPECT_EQ(DlgRegister(u"only", dialogs.Folder() + u"Only.dfm"), -1);  // the file is not there yet
    // The same path that failed above now holds a valid form, so the second attempt succeeds with
    // the path stored at registration.
    dialogs.Write("Only.dfm", "object Only: TPoolTemplate\nend\n");
    DialogPage* page = DlgGetForm(u"only", true);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Model().String(u"Hint"), u"Only.dfm");
}

// The broken file fails on every attempt, so the retries go on until no page is left that may be
// freed; only then is the error raised.
TEST(DlgGetForm, AFailingLoadFreesOneMorePageEachTryAndNamesTheReasonAtTheEnd) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    for (const char* name : {"P0", "P1", "P2"}) dialogs.Register(FromUtf8(name), name);
    // The page on screen may not be freed, which leaves P0 and P1 as the only candidates.
    DialogRuntime().ShownDialog = DlgGetForm(u"P2", false);
    // The property is unknown to the form, so the file exists but cannot be read. Registration
    // answers -1 and keeps the entry for the request below.
    EXPECT_EQ(dialogs.Register(u"bad", "Bad", "object Bad: TPoolTemplate\n  Nonsense = 1\nend\n"), -1);
    // A try block instead of EXPECT_THROW, because the message itself is checked.
    try {
        DlgGetForm(u"bad", true);
        ADD_FAILURE() << "no error";
    } catch (const EDialogError& e) {
        // The message gives the dialog's name in capitals although it was registered as "bad",
        // then the path and the reason of the failed load.
        EXPECT_EQ(e.Message(), u"Dialog BAD cannot be loaded from " + dialogs.Folder() +
                                   u"Bad.dfm: Error reading Bad.Nonsense: Property Nonsense does not exist");
    }
    // Every page that could go went; the one on screen stayed.
    EXPECT_EQ(DialogRuntime().DialogNames[0].page, nullptr);
    EXPECT_EQ(DialogRuntime().DialogNames[1].page, nullptr);
    EXPECT_NE(DialogRuntime().DialogNames[2].page, nullptr);
    // The runtime's pointer must still be the registry's own page, not one that was freed and
    // loaded anew.
    EXPECT_EQ(DialogRuntime().ShownDialog, DialogRuntime().DialogNames[2].page.get());
}

// With the retry flag two pages go even if the file loads without trouble: one by the usual walk
// and one more for the retry. Of P0, P1 and P2 only P2 is left.
TEST(DlgGetForm, RetryFreesOneMorePageBeforeTheLoadAndLoadsWithTheRoomMade) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    for (const char* name : {"P0", "P1", "P2"}) dialogs.Register(FromUtf8(name), name);
    dialogs.Register(u"late", "Late");
    DialogRuntime().DialogNames[3].page.reset();
    ASSERT_NE(DlgGetForm(u"late", true), nullptr);
    EXPECT_EQ(DialogRuntime().DialogNames[0].page, nullptr);
    EXPECT_EQ(DialogRuntime().DialogNames[1].page, nullptr);
    EXPECT_NE(DialogRuntime().DialogNames[2].page, nullptr);
    // With one page left to free, the retry still loads.
    DialogRuntime().DialogNames[3].page.reset();
    // Only P2 can be freed now, so the second round of freeing finds nothing; the load must work
    // all the same.
    ASSERT_NE(DlgGetForm(u"late", true), nullptr);
    EXPECT_EQ(DialogRuntime().DialogNames[2].page, nullptr);
}

// Freeing everything covers the pages, the list of names, the list of paths and the text cache, so
// a later initialization starts with none of them.
TEST(DlgFreeAll, FreesEveryPageAndEmptiesTheRegistryAndTheCache) {
    FakeDialogs dialogs;
    DlgInitialize(dialogs.Folder());
    dialogs.Register(u"a", "A");
    DlgCacheText(u"A.dfm", u"Label1", u"text");
    std::vector<intptr_t> enabled;
    // The hook records which windows get their transitions enabled again, which is expected once
    // for the page being freed.
    DialogSystem().EnableWindowTransitions = [&](intptr_t w) { enabled.push_back(w); };
    // The handle has to be read before DlgFreeAll, which destroys the page that knows it.
    const intptr_t window = DlgGetForm(u"a", false)->WindowHandle(false);
    DlgFreeAll();
    EXPECT_EQ(enabled, std::vector<intptr_t>{window});
    EXPECT_TRUE(DialogRuntime().DialogNames.empty());
    EXPECT_EQ(DialogRuntime().DialogPaths.Count(), 0);
    EXPECT_EQ(DlgCachedText(u"A.dfm", u"Label1"), u"");
    EXPECT_EQ(dialogs.finalized, 1);
}

// The cache keeps the first text stored for a dialog and control, compared without regard to case,
// so a text changed later cannot replace the design text. Translations are looked up separately
// and come first.
TEST(DlgTextCache, FirstTextStaysAndTranslationsWin) {
    FakeDialogs dialogs;
    DlgCacheText(u"Welcome.dfm", u"Label1", u"design");
    DlgCacheText(u"welcome.DFM", u"label1", u"later");
    EXPECT_EQ(DlgCachedText(u"WELCOME.dfm", u"Label1"), u"design");
    EXPECT_EQ(DlgTranslatedText(u"Welcome.dfm", u"Label1"), u"design");
    // A language comes: the translation is found before the cache.
    qiv::Run().CurrentLanguage = u"German";
    qiv::Run().TranslationMapList.SetText(u"Other.dfm\r\nwelcome.dfm\r\nWelcome.dfm\r\n");
    qiv::Run().TranslationSetupList.SetText(u"Label1\r\nLABEL1\r\nLabel1\r\n");
    qiv::Run().TranslationLanguageList.SetText(u"andere\r\nübersetzt\r\nzweite\r\n");
    EXPECT_EQ(DlgTranslatedText(u"Welcome.dfm", u"Label1"), u"übersetzt");
    // Looking up a translation does not write to the cache, so the design text cached earlier is
    // still there.
    EXPECT_EQ(DlgCachedText(u"Welcome.dfm", u"Label1"), u"design");
    // A control first cached while a language is in force keeps its translation.
    DlgCacheText(u"Welcome.dfm", u"Label2", u"design two");
    // The lists have no entry for Label2, so its design text is stored even with a language in
    // force.
    EXPECT_EQ(DlgCachedText(u"Welcome.dfm", u"Label2"), u"design two");
    DlgCacheText(u"Other.dfm", u"Label1", u"design three");
    EXPECT_EQ(DlgCachedText(u"Other.dfm", u"Label1"), u"andere");
    DlgClearTextCache();
    EXPECT_EQ(DlgCachedText(u"Welcome.dfm", u"Label1"), u"");
}

// A value counts only if it is the whole name of a table entry, in any case. The short form
// "Greek" and a name with a trailing space are both refused.
TEST(CharsetOverride, NamesOfTheTableIgnoringCase) {
    FakeDialogs dialogs;
    // Two results are needed, because 0 is ambiguous: ANSI_CHARSET is a valid override with the
    // number 0, and an unknown name gives 0 as well.
    const struct {
        const char16_t* value;
        bool set;
        int number;
    } cases[] = {
        {u"greek_charset", true, 161}, {u"Greek", false, 0},         {u"", false, 0},
        {u"OEM_CHARSET", true, 255},   {u"ANSI_CHARSET", true, 0},   {u"EastEurope_Charset", true, 238},
        {u"MAC_CHARSET", true, 77},    {u"RUSSIAN_CHARSET ", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.value));
        SetVariable(u"CHARSET_OVERRIDE", c.value, u"Test");
        EXPECT_EQ(CharsetOverrideSet(), c.set);
        EXPECT_EQ(CharsetOverrideValue(), c.number);
    }
    // The value is read as a reference and its doubled backslashes collapse.
    SetVariable(u"CHARSET_NAME", u"THAI_CHARSET", u"Test");
    SetVariable(u"CHARSET_OVERRIDE", u"$CHARSET_NAME$", u"Test");
    // The reference is followed first: $CHARSET_NAME$ becomes THAI_CHARSET, and only that name is
    // looked up in the table.
    EXPECT_EQ(CharsetOverrideValue(), 222);
}

// Glass needs major version 6 or later and a form with its glass frame enabled. The last condition
// depends on checkThemes: if it is set the themes decide, otherwise the composition does.
TEST(GlassAvailable, FollowsVersionFrameCompositionAndThemes) {
    FakeDialogs dialogs;
    ui::Form form(u"TPoolTemplate");
    // The rows for version 6 set composition and themes to opposite values, so asking the wrong
    // one of the two would give the opposite result.
    const struct {
        int major;
        bool frame, checkThemes, composition, themes, expected;
    } cases[] = {
        {5, true, false, true, true, false},   {6, false, false, true, true, false},
        {6, true, false, true, false, true},   {6, true, false, false, true, false},
        {6, true, true, false, true, true},    {6, true, true, true, false, false},
        {10, true, true, false, true, true},
    };
    for (const auto& c : cases) {
        // The hooks replace the real system, so the answers do not depend on the machine that runs
        // the test.
        DialogSystem().Version = [&] { return DialogOsVersion{c.major, 1, 7601}; };
        DialogSystem().CompositionEnabled = [&] { return c.composition; };
        DialogSystem().ThemesEnabled = [&] { return c.themes; };
        form.SetBool(u"GlassFrame.Enabled", c.frame);
        EXPECT_EQ(GlassAvailable(form, c.checkThemes), c.expected)
            << c.major << c.frame << c.checkThemes << c.composition << c.themes;
        // This predicate looks at neither the frame nor the themes: a version below 6 or a
        // switched off composition is enough.
        EXPECT_EQ(IsNoComposition(), c.major < 6 || !c.composition);
    }
    // The minor version matters only within major version 6: 6.0 is too early and 6.1 is the first
    // to count, while 10.0 passes despite its minor 0.
    const struct {
        int major, minor;
        bool seven;
    } versions[] = {{6, 0, false}, {6, 1, true}, {6, 2, true}, {10, 0, true}, {5, 2, false}};
    for (const auto& v : versions) {
        DialogSystem().Version = [&] { return DialogOsVersion{v.major, v.minor, 0}; };
        EXPECT_EQ(IsWindows7OrLater(), v.seven) << v.major << "." << v.minor;
        EXPECT_EQ(DialogsBeforeVista(), v.major < 6);
    }
}

// Pairs are replaced from left to right and an odd backslash stays: three after "C:" become two,
// one from the pair and one left over. A pair at the very start marks a network path and is kept
// whole.
TEST(CollapseBackslashes, PairsBecomeOneExceptALeadingNetworkPair) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"C:\\\\Program Files\\\\App", u"C:\\Program Files\\App"},
        {u"\\\\server\\\\share", u"\\\\server\\share"},
        {u"C:\\\\\\dir", u"C:\\\\dir"},
        {u"plain", u"plain"},
        {u"", u""},
    };
    // The input is named in the failure message because the cases carry no description of their
    // own.
    for (const auto& c : cases) EXPECT_EQ(CollapseBackslashes(c.in), c.out) << ToUtf8(c.in);
}

}  // namespace
}  // namespace qiv
