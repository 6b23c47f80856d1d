// The window-free rules of the wizard page's control handlers: the click
// family by Tag, the target folder of a folder pick, the values of bound
// controls, the full-field advance, the read-to-end test and the component
// chooser's path and menu conditions.
#include "ui/pool_template_events.h"

#include <gtest/gtest.h>

#include "core/executor_globals.h"
#include "core/variable_access.h"
#include "ui/pool_template.h"

namespace qiv::ui {
namespace {

// What a click asked of its collaborators, in order.
struct ClickRecord {
    // Each call adds its name and a comma, so comparing this one string checks which calls were
    // made and in what order.
    std::string steps;
    bool askAnswer = false;
    bool picked = false;
    Text pickedFolder;
    // What the two folder calls received. Both stay empty when the call is not made, which is how
    // the rows show that nothing was written.
    Text targetFolder, customFolder;

    // The callbacks hold a pointer to this record, so the record must outlive the returned calls
    // and stay where it is.
    ClickCalls Calls() {
        ClickCalls calls;
        calls.pauseTaskbar = [this] { steps += "pause,"; };
        calls.restoreTaskbar = [this] { steps += "restore,"; };
        calls.askCancel = [this] {
            steps += "ask,";
            return askAnswer;
        };
        calls.disableControl = [this] { steps += "disable,"; };
        calls.browseForFolder = [this](Text& folder) {
            steps += "browse,";
            folder = pickedFolder;
            return picked;
        };
        calls.setTargetFolder = [this](const Text& folder) {
            steps += "target,";
            targetFolder = folder;
        };
        calls.setCustomFolder = [this](const Text& folder) {
            steps += "custom,";
            customFolder = folder;
        };
        calls.evaluateRules = [this] { steps += "rules,"; };
        return calls;
    }
};

// Runs one click per row on a button that differs only in its Tag, then compares the decision, the
// order of calls and what was written. The taskbar is paused before a question or a folder dialog
// and restored after it, and the rules run last whatever the Tag.
TEST(PageControlClick, EachTagCarriesOutItsAction) {
    struct Row {
        const char* what;
        int tag;
        bool askAnswer, picked;
        const char16_t* pickedFolder;
        int32_t result;
        const char* steps;
        const char16_t* cancelled;  // QUAV_IsCancelled afterwards, null: undefined
        const char16_t* customName;
        const char16_t* target;
        const char16_t* custom;
    };
    const Row rows[] = {
        {"Tag 0 decides nothing and runs the rules", 0, false, false, u"", drUndecided, "rules,", nullptr, u"", u"", u""},
        {"Tag 1 is Next", 1, false, false, u"", drNext, "rules,", nullptr, u"", u"", u""},
        {"Tag 2 is Back", 2, false, false, u"", drBack, "rules,", nullptr, u"", u"", u""},
        {"Tag 3 answered Yes cancels", 3, true, false, u"", drCancel, "pause,ask,disable,restore,rules,", u"TRUE",
         u"", u"", u""},
        {"Tag 3 answered No changes nothing", 3, false, false, u"", drUndecided, "pause,ask,restore,rules,", nullptr,
         u"", u"", u""},
        {"Tag 4 picked moves the target folder", 4, false, true, u"D:\\Apps", drUndecided,
         "pause,browse,target,restore,rules,", nullptr, u"", u"D:\\Apps", u""},
        {"Tag 4 cancelled pick changes nothing", 4, false, false, u"", drUndecided, "pause,browse,restore,rules,",
         nullptr, u"", u"", u""},
        {"Tag 5 is the custom result", 5, false, false, u"", drCustom, "rules,", nullptr, u"Control1", u"", u""},
        {"Tag 6 picked goes to the named variable", 6, false, true, u"E:\\Data", drUndecided,
         "pause,browse,custom,restore,rules,", nullptr, u"", u"", u"E:\\Data"},
        {"Tag 6 with an empty pick writes nothing", 6, false, true, u"", drUndecided, "pause,browse,restore,rules,",
         nullptr, u"", u"", u""},
        {"Tag 7 decides nothing", 7, false, false, u"", drUndecided, "rules,", nullptr, u"", u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The Tag 3 row answered Yes leaves QUAV_IsCancelled defined; without clearing, the next
        // row would find it still set.
        ClearVariables();
        Form form;
        Component& button = form.CreateComponent(u"TButton", u"Control1");
        button.SetNumber(u"Tag", row.tag);
        ClickRecord record;
        record.askAnswer = row.askAnswer;
        record.picked = row.picked;
        record.pickedFolder = row.pickedFolder;
        // A start value that no row expects, so even drUndecided must have been written by the
        // click.
        int32_t result = 99;
        Text customName;
        RunControlClick(button, false, record.Calls(), result, customName);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(record.steps, row.steps);
        EXPECT_EQ(customName, row.customName);
        EXPECT_EQ(record.targetFolder, row.target);
        EXPECT_EQ(record.customFolder, row.custom);
        // Null asks for an undefined variable, which is not the same as one defined with an empty
        // value.
        if (row.cancelled) {
            EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), row.cancelled);
        } else {
            EXPECT_FALSE(IsVariableDefined(u"QUAV_IsCancelled"));
        }
    }
    // The variables are shared by the whole program, so the last row must not leave any behind for
    // other tests.
    ClearVariables();
}

TEST(PageControlClick, MutedHandlersOnlyResetTheResult) {
    Form form;
    Component& button = form.CreateComponent(u"TButton", u"Next");
    button.SetNumber(u"Tag", 1);
    ClickRecord record;
    // Starts as drNext, which Tag 1 would also give, so only a reset can turn it into drUndecided.
    int32_t result = drNext;
    Text customName;
    RunControlClick(button, true, record.Calls(), result, customName);
    EXPECT_EQ(result, drUndecided);
    EXPECT_EQ(record.steps, "");
}

TEST(PageControlClick, ClickWithoutCollaboratorsLeavesTheirStepsOut) {
    Form form;
    Component& button = form.CreateComponent(u"TButton", u"Cancel");
    button.SetNumber(u"Tag", 3);
    int32_t result = 99;
    Text customName;
    // No callback is set: the click must pass over the pause, the question, the restore and the
    // rules instead of calling into nothing.
    RunControlClick(button, false, ClickCalls{}, result, customName);
    EXPECT_EQ(result, drUndecided) << "no question: answered No";
}

// The arguments are the picked folder, the target shown now and the subfolder to carry over. A
// pick that is the target or one of its parents keeps the target; a pick elsewhere gets the
// subfolder added.
TEST(PageTargetFolder, PickedFolderKeepsOrReplacesTheTarget) {
    struct Row {
        const char* what;
        const char16_t* folder;
        const char16_t* shown;
        const char16_t* subfolder;
        const char16_t* expected;
    };
    // A parent is matched by whole folder names and without regard to case: C:\Prog begins the
    // text C:\Program Files but is no parent of the target, so the result is
    // C:\Prog\Maker\Product. A kept target comes back in its own spelling, not in that of the
    // pick. The last row ends in a backslash because the empty subfolder is still joined on, while
    // without a shown target the pick is returned as it is.
    const Row rows[] = {
        {"another drive gets the subfolder", u"D:\\Apps", u"C:\\Program Files\\Maker\\Product", u"Maker\\Product",
         u"D:\\Apps\\Maker\\Product"},
        {"a parent of the target keeps it", u"C:\\Program Files", u"C:\\Program Files\\Maker\\Product",
         u"Maker\\Product", u"C:\\Program Files\\Maker\\Product"},
        {"the parent in other case with a backslash keeps it", u"c:\\program files\\",
         u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"C:\\Program Files\\Maker\\Product"},
        {"the target itself keeps it", u"C:\\Program Files\\Maker\\Product", u"C:\\Program Files\\Maker\\Product",
         u"Maker\\Product", u"C:\\Program Files\\Maker\\Product"},
        {"the drive root keeps it", u"C:\\", u"C:\\Program Files\\Maker\\Product", u"Maker\\Product",
         u"C:\\Program Files\\Maker\\Product"},
        {"a text prefix that is no parent folder gets the subfolder", u"C:\\Prog", u"C:\\Program Files\\Maker\\Product",
         u"Maker\\Product", u"C:\\Prog\\Maker\\Product"},
        {"a sibling with a longer name gets the subfolder", u"C:\\Program Files\\Maker\\Prod",
         u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"C:\\Program Files\\Maker\\Prod\\Maker\\Product"},
        {"no target shown: the folder itself", u"D:\\Apps", u"", u"", u"D:\\Apps"},
        {"an empty pick empties the target", u"", u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u""},
        {"an existing target has no subfolder", u"D:\\Apps", u"C:\\Tools", u"", u"D:\\Apps\\"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(TargetFolderAfterPick(row.folder, row.shown, row.subfolder), row.expected);
    }
}

TEST(PageBoundValues, ControlsWriteToTheVariableTheirHintNames) {
    ClearVariables();
    Form form;
    Component& edit = form.CreateComponent(u"TEdit", u"Edit1");
    // The Hint holds the name of the variable. Its case does not matter: TargetDir here is read
    // back as TARGETDIR.
    edit.SetString(u"Hint", u"TargetDir");
    EXPECT_TRUE(WriteBoundValue(edit, u"C:\\Apps", u"Edit1Change"));
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"C:\\Apps");
    // A value that is the variable's own reference is stored empty.
    EXPECT_TRUE(WriteBoundValue(edit, u"$TARGETDIR$", u"Edit1Change"));
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"");
    Component& unbound = form.CreateComponent(u"TEdit", u"Edit2");
    // A control without a Hint is bound to nothing: the call returns false, and no variable
    // appears under the control's own name.
    EXPECT_FALSE(WriteBoundValue(unbound, u"x", u"Edit1Change"));
    EXPECT_FALSE(IsVariableDefined(u"EDIT2"));
    ClearVariables();
}

TEST(PageBoundValues, ItemsLinesAndDrives) {
    const std::vector<Text> abc{u"A", u"B", u"C"};
    struct Row {
        std::vector<bool> chosen;
        const char16_t* expected;
    };
    // The token follows each chosen item, the last one too: choosing A and C gives two tokens, and
    // choosing nothing gives an empty text rather than a lone token.
    const Row rows[] = {
        {{true, false, true}, u"A$NEWLINE$C$NEWLINE$"},
        {{false, false, false}, u""},
        {{false, true}, u"B$NEWLINE$"},  // shorter: the rest is not chosen
        {{true, true, true}, u"A$NEWLINE$B$NEWLINE$C$NEWLINE$"},
    };
    for (const Row& row : rows) EXPECT_EQ(ChosenItemsValue(abc, row.chosen), row.expected);

    TStringList lines;
    EXPECT_EQ(LinesValue(lines), u"");
    lines.Add(u"first");
    lines.Add(u"");
    lines.Add(u"third");
    EXPECT_EQ(LinesValue(lines), u"first$NEWLINE$$NEWLINE$third$NEWLINE$");

    EXPECT_EQ(DriveRootValue(u'D'), u"D:\\");
}

TEST(PageFullField, FullOnlyAtExactlyTheMaximumLength) {
    struct Row {
        int64_t maxLength;
        size_t length;
        bool full;
    };
    // With a maximum of 0 the field is never full, not even at length 0, where the two numbers are
    // equal; a plain comparison would get that row wrong.
    const Row rows[] = {{5, 5, true}, {5, 4, false}, {5, 0, false}, {0, 0, false}, {0, 3, false}, {1, 1, true}};
    for (const Row& row : rows)
        EXPECT_EQ(FieldIsFull(row.maxLength, row.length), row.full) << row.maxLength << " " << row.length;
}

TEST(PageFullField, TargetsAreTheFormsDirectChildrenOneFurtherInTabOrder) {
    Form form;
    auto control = [&](const char16_t* cls, const char16_t* name, int tabOrder, Component* parent) -> Component& {
        Component& c = form.CreateComponent(cls, name);
        c.SetParent(parent ? parent : &form);
        c.SetNumber(u"TabOrder", tabOrder);
        return c;
    };
    // At position 3, so the targets are the controls at 4. Inner also has 4 but sits in the panel,
    // and Far at 5 is one too many.
    Component& serial1 = control(u"TEdit", u"Serial1", 3, nullptr);
    control(u"TEdit", u"Serial2", 4, nullptr);
    control(u"TButton", u"Other", 4, nullptr);
    Component& panel = control(u"TPanel", u"Panel1", 7, nullptr);
    control(u"TEdit", u"Inner", 4, &panel);  // not a direct child of the form
    control(u"TEdit", u"Far", 5, nullptr);
    std::vector<Text> names;
    for (Component* c : AdvanceTargets(form, serial1)) names.push_back(c->Name());
    // Both controls at position 4 are returned, in the order of creation; the search neither stops
    // at the first match nor asks for an edit.
    EXPECT_EQ(names, (std::vector<Text>{u"Serial2", u"Other"}));
    // An edit inside the panel looks at the form's direct children too.
    Component& inner = *form.FindComponent(u"Inner");
    names.clear();
    for (Component* c : AdvanceTargets(form, inner)) names.push_back(c->Name());
    EXPECT_EQ(names, (std::vector<Text>{u"Far"}));
}

TEST(PageReadToEnd, EndVisibleWhenThePageReachesTheMaximum) {
    struct Row {
        int64_t max, page, pos;
        bool end;
    };
    // The rows agree with position plus page reaching the maximum: 79 + 20 = 99 is the end, 78 +
    // 20 = 98 is not. A text shorter than the page is at its end from the start.
    const Row rows[] = {
        {99, 20, 0, false},   // top of a long text
        {99, 20, 78, false},  // one line short
        {99, 20, 79, true},   // page reaches the last line
        {99, 20, 80, true},
        {10, 20, 0, true},    // whole text fits
        {0, 0, 0, true},      // nothing to scroll
        {5, 0, 6, true},      // position past the maximum
    };
    for (const Row& row : rows)
        EXPECT_EQ(EndIsVisible(row.max, row.page, row.pos), row.end) << row.max << " " << row.page << " " << row.pos;
}

TEST(PageComponentChooser, NodePathDataAndMenuConditions) {
    EXPECT_EQ(ComponentPathOfNode({u"App", u"Tools", u"Extra"}), u"App\\Tools\\Extra");
    EXPECT_EQ(ComponentPathOfNode({u"App"}), u"App");
    EXPECT_EQ(ComponentPathOfNode({}), u"");

    auto& components = Globals().Components;
    // Globals gives a reference to the program's own list, which the next assignment replaces for
    // everyone. This line takes a copy, so the old list can be put back.
    const auto saved = components;
    components = {{u"App", u"TRUE", u""}, {u"App\\Tools", u"FALSE", u""}, {u"Docs", u"TRUE", u""}};
    const auto locked = [](TextView name) { return name == u"Docs"; };
    struct Row {
        int32_t data;
        std::optional<Text> component;
        bool opens;
    };
    // Node data counts components from 1, as 0 marks a node without one: 2 leads to the second
    // entry, App\Tools. Both ends are guarded, since 4 and -1 must not index the list.
    const Row rows[] = {
        {0, std::nullopt, false},  // a grouping node
        {1, u"App", true},
        {2, u"App\\Tools", true},
        {3, u"Docs", false},       // locked
        {4, std::nullopt, false},  // past the list
        {-1, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        EXPECT_EQ(ComponentOfNodeData(row.data), row.component);
        EXPECT_EQ(OpensComponentMenu(row.data, locked), row.opens);
    }
    EXPECT_TRUE(OpensComponentMenu(3, nullptr)) << "no lock test: nothing is locked";
    // The expectations above let the test run on after a failure, so this line is still reached;
    // an ASSERT would return early and leave the test's list in place.
    components = saved;
}

TEST(PageShellList, WritesForAStateChangeOfASelectedFile) {
    // Stands in for the disk: only C:\Folder is a folder, and a selected path is taken for a file
    // when this answers false.
    const auto folderExists = [](const Text& path) { return path == u"C:\\Folder"; };
    struct Row {
        const char* what;
        int32_t change;
        std::optional<Text> selected;
        bool writes;
    };
    // Three things must hold at once: the change is a state change, a path that is not empty is
    // selected, and that path is no folder. Each row after the first breaks one of them.
    const Row rows[] = {
        {"state change of a file", kItemStateChange, u"C:\\Folder\\file.txt", true},
        {"text change", 0, u"C:\\Folder\\file.txt", false},
        {"image change", 1, u"C:\\Folder\\file.txt", false},
        {"no selection", kItemStateChange, std::nullopt, false},
        {"empty path", kItemStateChange, u"", false},
        {"a folder", kItemStateChange, u"C:\\Folder", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ShellListChangeWrites(row.change, row.selected, folderExists), row.writes);
    }
}

}  // namespace
}  // namespace qiv::ui
