// "Create Media Center", "Delete Media Center", "System Tray" and "Refresh
// Shell" through the dispatch: the media centre's keys in the registry (the
// host's in-memory one on the host, the prefix's under Wine) in the view of
// the run's platform, and the tray switches and the shell refresh against a
// system table that records what the statements ask of it.
#include "executor/shell_system_statements.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "dialogs/dialog_runtime.h"
#include "engines/native_engine.h"
#include "executor/apply_changes.h"
#include "executor/command_table.h"
#include "executor/registry_statements.h"
#include "system/registry.h"
#include "tests/executor/one_statement.h"
#include "tests/support/registry_denial.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// Names the test's own subkey below both Media Center keys, so the cleanup can remove whole trees
// without touching other entries.
constexpr char16_t kId[] = u"QivTestMediaApp";

// Next is demanded even where a statement is refused or does nothing, so such failures must not
// stop the script.
void Dispatch(const Text& command, std::initializer_list<Text> params) {
    OneStatement s(command, params);
    EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
}

// The marker keeps a missing value apart from one that exists and is empty. The key is looked up
// in whichever registry view is in force, so the caller has to apply the view first.
Text Read(const Text& key, const Text& name) {
    uint32_t error = 0;
    Text value;
    return RegReadString(kHkeyLocalMachine, key, name, error, value) ? value : u"<none>";
}

class ShellSystemStatementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // The fakes write to one shared list, which lets a test compare the order of calls across
        // different functions as well as their number.
        ShellSystemFunctions& t = ShellSystemStatementSystem();
        t.DisableFsRedirection = [this] { events.push_back(u"redirection off"); };
        t.RevertFsRedirection = [this] { events.push_back(u"redirection on"); };
        t.ShowTrayIcon = [this] {
            events.push_back(u"icon on");
            // The call is noted before it throws, so a refused icon still leaves "icon on" in the
            // list, without the hint and overlay that would follow.
            if (refuseIcon) throw std::runtime_error("refused");
        };
        t.SetTrayHint = [this](const Text& hint) { events.push_back(u"hint " + hint); };
        t.HideTrayIcon = [this] {
            events.push_back(u"icon off");
            if (refuseIcon) throw std::runtime_error("refused");
        };
        t.SetTaskbarOverlay = [this](bool show) { events.push_back(show ? u"overlay on" : u"overlay off"); };
        t.HideWindow = [this](intptr_t window) { events.push_back(u"hide " + IntToText(window)); };
        t.RestoreWindow = [this](intptr_t window) { events.push_back(u"restore " + IntToText(window)); };
        // Clears what a run that broke off may have left, since TearDown would not have been
        // reached then.
        RemoveMediaCenterKeys();
    }
    void TearDown() override {
        RemoveMediaCenterKeys();
        ClearVariables();
    }
    static void RemoveMediaCenterKeys() {
        // The entry can lie in either of the two views, so both are cleaned whatever platform the
        // test used.
        for (const Text platform : {u"Win32", u"x64"}) {
            // The platform has to be set before the view is applied, because the view follows from
            // it. The old name comes back at the end of each pass.
            ScopedValue<Text> mode(qiv::Run().PlatformName, platform);
            RegistryStatementSystem().ApplyRegistryView();
            uint32_t error = 0;
            RegRemoveKeyTree(kHkeyLocalMachine, Text(kMediaCenterStartMenu) + kId, u"", error);
            RegRemoveKeyTree(kHkeyLocalMachine, Text(kMediaCenterApplications) + kId, u"", error);
            // Put back before the next pass, so that one platform's view does not stay in force
            // for the registry calls that come after.
            RegistryStatementSystem().ResetRegistryView();
        }
    }
    // The values of the start-menu entry, read in the view of `platform`.
    static std::vector<Text> Entry(const Text& platform) {
        ScopedValue<Text> mode(qiv::Run().PlatformName, platform);
        RegistryStatementSystem().ApplyRegistryView();
        const Text key = Text(kMediaCenterStartMenu) + kId;
        std::vector<Text> values;
        // Five texts come first, then the time stamp as text and last the title under the
        // applications key: seven values, the length of the lists the tests compare with. Title is
        // at index 1.
        for (const Text name : {u"AppId", u"Title", u"Run", u"Context", u"ImageUrl"})
            values.push_back(Read(key, name));
        uint32_t error = 0, stamp = 0;
        values.push_back(RegReadDWord(kHkeyLocalMachine, key, u"TimeStamp", error, stamp) ? IntToText(stamp)
                                                                                          : u"<none>");
        values.push_back(Read(Text(kMediaCenterApplications) + kId, u"Title"));
        RegistryStatementSystem().ResetRegistryView();
        return values;
    }

    ScopedValue<ShellSystemFunctions> system_{ShellSystemStatementSystem()};
    ScopedValue<ApplyChangesFunctions> changes_{ApplyChangesSystem()};
    // Tests that do not choose a platform run as Win32. A test may assign PlatformName directly,
    // since this member restores it.
    ScopedValue<Text> platform_{qiv::Run().PlatformName, Text(u"Win32")};
    ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
    ScopedValue<Text> language_{qiv::Run().CurrentLanguage, Text()};
    ScopedValue<intptr_t> wizard_{DialogRuntime().WizardWindowHandle};
    ScopedValue<bool> inTray_{DialogRuntime().WizardInTray};
    // Makes both showing and hiding the icon throw, after the call has been noted.
    bool refuseIcon = false;
    std::vector<Text> events;
};

// ---- Media Center -------------------------------------------------------------

TEST_F(ShellSystemStatementsTest, MediaCenterEntriesAreWrittenAndRemovedInTheViewOfTheRun) {
    const std::vector<Text> none(7, u"<none>");
    for (const Text platform : {u"Win32", u"x64"}) {
        SCOPED_TRACE(testing::Message() << (platform == u"x64" ? "x64" : "Win32"));
        const Text other = platform == u"x64" ? u"Win32" : u"x64";
        qiv::Run().PlatformName = platform;
        events.clear();
        // The script gives program, context, image, identifier and title, while Entry reads the
        // identifier first, so the two lists below differ in order.
        Dispatch(u"Create Media Center", {u"C:\\App\\app.exe", u"ctx", u"C:\\App\\app.png", kId, u"The App"});
        // The time stamp is the same fixed number on each run and does not come from the clock, so
        // it can be compared exactly.
        EXPECT_EQ(Entry(platform), (std::vector<Text>{kId, u"The App", u"C:\\App\\app.exe", u"ctx",
                                                      u"C:\\App\\app.png", u"141509460", u"The App"}));
        // The entry must not show up in the other platform's view, which would mean it was written
        // without the view of the run.
        EXPECT_EQ(Entry(other), none);
        // One pair of events for the whole statement: redirection goes off once and comes back
        // once, although two keys are written.
        EXPECT_EQ(events, (std::vector<Text>{u"redirection off", u"redirection on"}));

        Dispatch(u"Delete Media Center", {kId});
        EXPECT_EQ(Entry(platform), none);
        EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, Text(kMediaCenterApplications) + kId, u""));
    }
}

TEST_F(ShellSystemStatementsTest, MediaCenterLeavesOutAnEmptyContextOrImageAndAnEmptyIdentifier) {
    Dispatch(u"Create Media Center", {u"C:\\App\\app.exe", u"", u"", kId, u"The App"});
    // An empty context or image leaves its value out altogether. An empty text written to the key
    // would read back as empty and not as the marker.
    EXPECT_EQ(Entry(u"Win32"), (std::vector<Text>{kId, u"The App", u"C:\\App\\app.exe", u"<none>", u"<none>",
                                                  u"141509460", u"The App"}));
    // Without an identifier the shared keys themselves would be written
    // and removed: the registry is not even touched.
    events.clear();
    Dispatch(u"Create Media Center", {u"C:\\App\\app.exe", u"", u"", u"", u"Other"});
    Dispatch(u"Delete Media Center", {u""});
    // Not even the redirection was switched, so both statements returned before their first step.
    EXPECT_TRUE(events.empty());
    // The title from the first statement is still there; "Other" in its place would mean that the
    // second one had written.
    EXPECT_EQ(Entry(u"Win32")[1], u"The App");
}

TEST_F(ShellSystemStatementsTest, AnApplicationKeyThatCannotBeWrittenStopsTheEntry) {
    // Refuses writing to the application's key alone. The start-menu key stays writable, so its
    // absence below comes from the statement stopping and not from a second refusal.
    test::ScopedRegistryDenial denied(kHkeyLocalMachine, Text(kMediaCenterApplications) + kId);
    Dispatch(u"Create Media Center", {u"C:\\App\\app.exe", u"ctx", u"", kId, u"The App"});
    denied.Lift();
    EXPECT_EQ(Entry(u"Win32"), std::vector<Text>(7, u"<none>"));
}

// ---- System Tray -------------------------------------------------------------

TEST_F(ShellSystemStatementsTest, EachTraySwitchActsOnlyWhenItReadsExactlyTrue) {
    // The icon's hint is taken from this variable, which is why "hint My Setup" appears in the
    // expected events.
    SetVariable(u"TITLE", u"My Setup", u"Test");
    const Text on = u"TRUE";
    const std::vector<Text> shown{u"icon on", u"hint My Setup", u"overlay on"};
    // Takes the first list by value, so shown stays unchanged and can start several rows.
    const auto with = [](std::vector<Text> a, std::initializer_list<Text> b) {
        a.insert(a.end(), b);
        return a;
    };
    // The four switches stand in parameter order: hide the window behind an icon, show the icon
    // alone, restore the window, remove the icon.
    struct Case {
        std::vector<Text> switches;
        bool silent;
        bool refuse;
        bool inTrayBefore;
        std::vector<Text> expected;
        bool inTrayAfter;
    };
    // In row 0 the window is hidden after icon, hint and overlay are up. A silent run (row 1)
    // skips those and still hides it. A refused icon (row 2) ends the step at once, so the window
    // stays visible and the flag false. A refusal while removing the icon (row 7) does not stop
    // the overlay and the window from being put back. Other spellings or a blank after TRUE do
    // nothing. With all four set they act in order, and the window is restored twice.
    const Case cases[] = {
        {{on, u"", u"", u""}, false, false, false, with(shown, {u"hide 77"}), true},
        {{on, u"", u"", u""}, true, false, false, {u"hide 77"}, true},
        {{on, u"", u"", u""}, false, true, false, {u"icon on"}, false},
        {{u"", on, u"", u""}, false, false, false, shown, false},
        {{u"", on, u"", u""}, true, false, false, {}, false},
        {{u"", u"", on, u""}, false, false, true, {u"restore 77"}, false},
        {{u"", u"", u"", on}, false, false, true, {u"icon off", u"overlay off", u"restore 77"}, false},
        {{u"", u"", u"", on}, false, true, true, {u"icon off", u"overlay off", u"restore 77"}, false},
        {{u"true", u"True", u"true", u"TRUE "}, false, false, true, {}, true},
        {{on, on, on, on}, false, false, false,
         with(with(with(shown, {u"hide 77"}), {u"icon on", u"hint My Setup", u"overlay on", u"restore 77"}),
              {u"icon off", u"overlay off", u"restore 77"}),
         false},
    };
    for (const Case& c : cases) {
        // The difference of the two addresses is the row's index, counted from zero.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        events.clear();
        qiv::Run().SilentMode = c.silent;
        refuseIcon = c.refuse;
        DialogRuntime().WizardWindowHandle = 77;
        // Set for each row because the statement changes it. The restoring rows start from true,
        // so that false afterwards proves it was cleared.
        DialogRuntime().WizardInTray = c.inTrayBefore;
        Dispatch(u"System Tray", {c.switches[0], c.switches[1], c.switches[2], c.switches[3]});
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(DialogRuntime().WizardInTray, c.inTrayAfter);
    }
}

// ---- Refresh Shell ------------------------------------------------------------

TEST_F(ShellSystemStatementsTest, RefreshShellTellsTheShellAndClearsTheFileTypeFlag) {
    int told = 0;
    ApplyChangesSystem().AnnounceAssociationChange = [&told] { ++told; };
    // Starts as true, so the check below can see the statement clear it.
    ScopedValue<bool> changed(NativeJob().FileTypesChanged, true);
    Dispatch(u"Refresh Shell", {});
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(NativeJob().FileTypesChanged);
    // The flag is already false now and the shell is told again all the same: the statement does
    // not depend on it.
    Dispatch(u"Refresh Shell", {});
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace qiv
