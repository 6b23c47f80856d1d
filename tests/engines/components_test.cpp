// The component model: definition and re-definition, states with the
// deleted and locked rules, the parent walk of hidden and locked names,
// sizes and disk space, the size texts, and what the feature tree and the
// check list hold and write back.
#include "engines/components.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/script_model.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using Lines = std::vector<Text>;

// Converting to UTF-8 lets the expectations be plain narrow literals and makes a failed comparison
// print readable text.
std::string Show(TextView t) { return ToUtf8(t); }

// Replaces the content instead of adding to it, so a test that loops over rows can call it again
// for the same list.
void Fill(TStringList& list, const Lines& lines) {
    list.Clear();
    for (const Text& line : lines) list.Add(line);
}

std::vector<std::string> Shown(const Lines& lines) {
    std::vector<std::string> out;
    for (const Text& line : lines) out.push_back(Show(line));
    return out;
}

std::vector<std::string> Shown(const TStringList& list) { return Shown(list.Lines()); }

// The descriptions of the components in list order.
Lines Descriptions() {
    // Read by position, not through GetComponentDescription, which takes a name and so could not
    // show which entry of a duplicate or undescribed name holds what.
    Lines out;
    for (const SetupComponent& component : Globals().Components) out.push_back(component.Description);
    return out;
}

// One line per node, indented by depth: caption, image index (or "-"),
// data.
void ShowTree(const ComponentTree& tree, int depth, std::string& out) {
    // A node is written before its children, two spaces deeper per level, so the text shows both
    // the order of siblings and the nesting.
    for (const ComponentTreeNode& node : tree) {
        // An unset image index prints as "-", which keeps it apart from image 0, the unselected
        // state.
        out += std::string(depth * 2, ' ') + Show(node.caption) + " image=" +
               (node.imageIndex ? std::to_string(*node.imageIndex) : "-") + " data=" + std::to_string(node.data) +
               "\n";
        ShowTree(node.children, depth + 1, out);
    }
}

std::string ShowTree(const ComponentTree& tree) {
    std::string out;
    ShowTree(tree, 0, out);
    return out;
}

// Caption and mark go on one line per item, so a single comparison covers order, number and marks.
std::string ShowList(const ComponentCheckList& list) {
    std::string out;
    for (const ComponentCheckItem& item : list) out += Show(item.caption) + (item.checked ? " [x]\n" : " [ ]\n");
    return out;
}

// The model is process-wide: every test starts and ends with it empty.
class Components : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // ClearComponents leaves the size list alone, so the sizes and the installed size are reset
    // here one by one. The variables go too, because a TARGETDIR left by one test would change the
    // free space seen by the next.
    static void Reset() {
        ClearComponents();
        Script().ComponentSizes.Clear();
        Globals().InstalledComponentsSize = 0;
        ClearVariables();
    }

    // The model with the given names and states, as a state file loads it
    // (no descriptions).
    static void Model(const Lines& names, const Lines& states) {
        // Only the component entries are replaced; the deleted, hidden and locked lists stay as
        // the test has set them. The states may be fewer than the names, in which case the last
        // components start with an empty state.
        Globals().Components.clear();
        Globals().AppendComponents(names, states);
    }

    // The size list is flat: a name line followed by its size line, then the next name.
    static void Sizes(const Lines& pairs) { Fill(Script().ComponentSizes, pairs); }
};

// ---- Definition ---------------------------------------------------------------

TEST_F(Components, DefiningANewComponentAppendsItsEntriesAndAZeroSize) {
    // The sizes come first because a definition looks for an existing pair. App\Docs finds the one
    // under "app\docs"; the root and App each add two lines, which makes six in all.
    Sizes({u"app\\docs", u"500"});
    DefineComponent(kRootComponent, u"", true);
    DefineComponent(u"App", u"The program", true);
    DefineComponent(u"App\\Docs", u"Manuals", false);

    const ExecutorGlobals& g = Globals();
    // All three lists follow the order of the definitions, and the selected argument is stored as
    // the text TRUE or FALSE.
    EXPECT_EQ(Shown(g.ComponentNames()), (std::vector<std::string>{"QUAV-PREDEF-COMPONENT", "App", "App\\Docs"}));
    EXPECT_EQ(Shown(g.ComponentStates()), (std::vector<std::string>{"TRUE", "TRUE", "FALSE"}));
    EXPECT_EQ(Shown(Descriptions()), (std::vector<std::string>{"", "The program", "Manuals"}));
    // A size from the setup data (any letter case) is kept; the others get 0.
    EXPECT_EQ(Shown(Script().ComponentSizes),
              (std::vector<std::string>{"app\\docs", "500", "QUAV-PREDEF-COMPONENT", "0", "App", "0"}));
    // Indexes start at 0 and the root takes a place, so App\Docs is 2. Names match as a whole:
    // App\Doc is a mere prefix and gives -1.
    EXPECT_EQ(ComponentIndex(u"APP\\DOCS"), 2);
    EXPECT_TRUE(ComponentExists(u"app"));
    EXPECT_EQ(ComponentIndex(u"App\\Doc"), -1);
}

TEST_F(Components, RedefiningADeletedComponentShowsItAgainWithItsStateAndTheNewDescription) {
    DefineComponent(u"App", u"old", true);
    DefineComponent(u"App\\Tools", u"old tools", false);
    // Deleted twice, the second time in other letters: one definition takes
    // back only the first entry, matched ignoring ASCII case.
    Fill(Globals().DeletedComponents, {u"Other", u"APP\\tools", u"App\\Tools"});
    ASSERT_TRUE(IsComponentDeleted(u"App\\Tools"));

    DefineComponent(u"App\\Tools", u"new tools", true);

    // The first definition removed "APP\tools" and kept the order of the rest. The second entry
    // still counts as a deletion until the next definition takes it away.
    EXPECT_EQ(Shown(Globals().DeletedComponents), (std::vector<std::string>{"Other", "App\\Tools"}));
    DefineComponent(u"app\\TOOLS", u"newest tools", true);
    EXPECT_FALSE(IsComponentDeleted(u"App\\Tools"));
    EXPECT_EQ(Globals().Components.size(), 2u);
    // Both later definitions pass true, but the state was already FALSE and not empty, so the
    // argument has no effect.
    EXPECT_EQ(Show(Globals().Components[1].State), "FALSE");  // the earlier state stays
    EXPECT_EQ(Show(GetComponentDescription(u"App\\Tools")), "newest tools");
    // Two components with two lines each: a definition that finds its name in the size list adds
    // nothing.
    EXPECT_EQ(Script().ComponentSizes.Count(), 4);  // no second size pair
}

TEST_F(Components, RedefiningALoadedComponentPadsDescriptionsAndFillsOnlyAnEmptyState) {
    // A loaded state file: names and states, no descriptions, one state missing.
    Model({kRootComponent.data(), u"A", u"B", u"C"}, {u"TRUE", u"FALSE", u""});
    DefineComponent(u"A", u"first", true);   // state kept
    DefineComponent(u"B", u"second", true);  // empty state filled
    DefineComponent(u"C", u"third", false);  // missing state filled

    // The root was loaded but not defined again, so it keeps its TRUE. Its description is empty,
    // which holds place 0 and keeps "first" lined up with A at place 1.
    EXPECT_EQ(Shown(Globals().ComponentStates()), (std::vector<std::string>{"TRUE", "FALSE", "TRUE", "FALSE"}));
    EXPECT_EQ(Shown(Descriptions()), (std::vector<std::string>{"", "first", "second", "third"}));
}

TEST_F(Components, DescriptionIsEmptyForUnknownNamesAndBeyondTheDescriptionList) {
    // A and B both exist, but only A gets a description. B and the unknown Z then give the same
    // empty text, so a caller cannot tell the two cases apart by the result.
    Model({u"A", u"B"}, {u"TRUE", u"TRUE"});
    Globals().Components[0].Description = u"about A";
    EXPECT_EQ(Show(GetComponentDescription(u"a")), "about A");
    EXPECT_EQ(Show(GetComponentDescription(u"B")), "");
    EXPECT_EQ(Show(GetComponentDescription(u"Z")), "");
}

TEST_F(Components, ClearingEmptiesEverythingButTheSizes) {
    DefineComponent(u"A", u"a", true);
    Fill(Globals().DeletedComponents, {u"A"});
    Fill(Globals().HiddenComponents, {u"A"});
    Fill(Globals().LockedComponents, {u"A"});
    ClearComponents();
    const ExecutorGlobals& g = Globals();
    EXPECT_TRUE(g.Components.empty());
    for (const TStringList* list : {&g.DeletedComponents, &g.HiddenComponents, &g.LockedComponents}) {
        EXPECT_TRUE(list->Empty());
    }
    // The pair was added by DefineComponent, not by the test. It outlives the clearing, so sizes
    // from the setup data are still there when the components are defined anew.
    EXPECT_EQ(Shown(Script().ComponentSizes), (std::vector<std::string>{"A", "0"}));
}

// ---- States ---------------------------------------------------------------------

TEST_F(Components, StateReadsTextToBooleanAndFalseForUnknownOrDeleted) {
    // Seven names meet six states, so Short has none. Of the numbers, "-1" reads as true while "1"
    // reads as false.
    Model({u"Yes", u"Lower", u"Minus", u"One", u"No", u"Gone", u"Short"},
          {u"TRUE", u"true", u"-1", u"1", u"FALSE", u"TRUE"});
    Fill(Globals().DeletedComponents, {u"gone"});
    const struct {
        const char16_t* name;
        bool state;
    } cases[] = {
        {u"Yes", true}, {u"lower", true}, {u"Minus", true}, {u"One", false}, {u"No", false},
        {u"Gone", false},   // deleted, although its state is TRUE
        {u"Short", false},  // no state entry
        {u"Unknown", false},
    };
    // The name goes into the failure message because the loop would otherwise not show which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(GetComponentState(c.name), c.state) << Show(c.name);
}

TEST_F(Components, StateWritesReachTheFirstMatchAndIgnoreUnknownNames) {
    // "A" and "a" are the same name to a search that ignores letter case. A write by name stops at
    // index 0, so the entry at index 1 keeps its FALSE.
    Model({u"A", u"a", u"B"}, {u"FALSE", u"FALSE", u"TRUE"});
    SetComponentState(u"A", true);
    SetComponentState(u"B", false);
    // An unknown name is neither an error nor a new entry; the count of three below confirms it.
    SetComponentState(u"Nowhere", true);
    EXPECT_EQ(Shown(Globals().ComponentStates()), (std::vector<std::string>{"TRUE", "FALSE", "FALSE"}));
    EXPECT_EQ(Globals().Components.size(), 3u);

    // Access by index reaches the duplicate that a write by name cannot.
    SetComponentSelectedAt(1, true);
    EXPECT_EQ(Show(Globals().Components[1].State), "TRUE");
    // Valid indexes are 0 to 2 here. Unlike an unknown name, an index outside that range raises an
    // exception.
    EXPECT_THROW(SetComponentSelectedAt(3, true), EStringListError);
    EXPECT_THROW(SetComponentSelectedAt(-1, true), EStringListError);
}

// ---- Hidden and locked, with their parents --------------------------------------

TEST_F(Components, HiddenAndLockedWalkUpTheParentPaths) {
    // The column self is the answer for the listed name alone, selfOrParent the one that includes
    // the parents. For A\B\C the walk tries A\B\C, then A\B, then A, cutting at a backslash each
    // time; that is why A\B does not cover A\BC.
    const struct {
        Lines listed;
        const char16_t* name;
        bool self;
        bool selfOrParent;
    } cases[] = {
        {{u"A"}, u"A", true, true},
        {{u"a"}, u"A\\B\\C", false, true},  // letter case ignored
        {{u"A\\B"}, u"A\\B\\C", false, true},
        {{u"A"}, u"A\\B\\", false, true},  // the trailing "\" goes first
        {{u"A\\B"}, u"A\\BC", false, false},  // a prefix is no parent
        {{u"A\\B"}, u"A", false, false},      // a child hides no parent
        {{}, u"A\\B", false, false},
    };
    // Each row fills both lists alike, so the hidden and the locked checks are held to the same
    // rules. Fill also empties them for the last row.
    for (const auto& c : cases) {
        Fill(Globals().HiddenComponents, c.listed);
        Fill(Globals().LockedComponents, c.listed);
        EXPECT_EQ(IsComponentHidden(c.name), c.self) << Show(c.name);
        EXPECT_EQ(IsComponentLocked(c.name), c.self) << Show(c.name);
        EXPECT_EQ(IsComponentOrParentHidden(c.name), c.selfOrParent) << Show(c.name);
        EXPECT_EQ(IsComponentOrParentLocked(c.name), c.selfOrParent) << Show(c.name);
    }
}

// ---- Sizes and space ----------------------------------------------------------------

TEST_F(Components, SizeIsTheLineAfterTheFirstMatchingLine) {
    // The second "app" with 7 is out of reach, since the search stops at the first match, 1000.
    // Nine lines leave Last without a partner.
    Sizes({u"App", u"1000", u"Big", u"5000000000", u"app", u"7", u"Bad", u"12 KB", u"Last"});
    EXPECT_EQ(GetComponentSize(u"APP"), 1000);
    // The value is above the 32-bit range, so sizes have to stay 64-bit on the whole way.
    EXPECT_EQ(GetComponentSize(u"big"), 5000000000LL);
    EXPECT_EQ(GetComponentSize(u"Missing"), 0);
    // Text that is not a plain number raises an exception, whereas an unknown name quietly counts
    // as 0.
    EXPECT_THROW(GetComponentSize(u"Bad"), EConvertError);
    EXPECT_THROW(GetComponentSize(u"Last"), EStringListError);  // no size line after it
    // 5,000,000,000 / 1,048,576 is about 4,768.4, and the fraction is dropped.
    EXPECT_EQ(Show(ComponentSizeText(u"Big")), "4,768 MB");
}

TEST_F(Components, FreeSpaceIsMinusOneWithoutTargetAndElseAsksForTheExpandedTarget) {
    // Declared before the source whose lambda refers to it, so it is still alive when the source
    // goes out of scope.
    std::vector<std::string> asked;
    ScopedDriveFreeSpace source([&asked](const Text& path) {
        asked.push_back(Show(path));
        return int64_t{5000000};
    });
    // The value -1 stands for an unknown amount and is formatted like any other number, so callers
    // that show the text get "-1 bytes".
    EXPECT_EQ(GetFreeSpace(), -1);
    EXPECT_EQ(Show(FreeSpaceText()), "-1 bytes");
    // An empty TARGETDIR counts the same as an undefined one, and in neither case is the drive
    // asked.
    SetVariable(u"TARGETDIR", u"", u"Test");
    EXPECT_EQ(GetFreeSpace(), -1);
    EXPECT_TRUE(asked.empty());

    SetVariable(u"ROOT", u"D:\\Programs\\", u"Test");
    // $ROOT$ is replaced by "D:\Programs\", which gives "D:\Programs\App\". The source must
    // receive this expanded path, not the text with the variable in it.
    SetVariable(u"TARGETDIR", u"$ROOT$App\\", u"Test");
    EXPECT_EQ(GetFreeSpace(), 5000000);
    // 5,000,000 / 1,024 is about 4,882.8, cut to 4,882.
    EXPECT_EQ(Show(FreeSpaceText()), "4,882 KB");
    // Two entries for two calls: the amount is asked for afresh each time and not cached.
    EXPECT_EQ(asked, (std::vector<std::string>{"D:\\Programs\\App\\", "D:\\Programs\\App\\"}));
}

TEST_F(Components, RequiredSpaceCountsSelectedUndeletedComponentsLessTheInstalledSize) {
    Model({kRootComponent.data(), u"App", u"Docs", u"Hidden", u"Gone", u"Off", u"Minus"},
          {u"TRUE", u"TRUE", u"true", u"TRUE", u"TRUE", u"FALSE", u"-1"});
    Sizes({u"App", u"1000", u"Docs", u"200", u"Hidden", u"30", u"Gone", u"100000", u"Off", u"400000", u"Minus",
           u"4"});
    Fill(Globals().HiddenComponents, {u"Hidden"});
    Fill(Globals().DeletedComponents, {u"Gone"});
    // App 1000, Docs 200, Hidden 30 and Minus 4 add up to 1234. Hiding a component does not take
    // its size out, but deletion (Gone) and a FALSE state (Off) do.
    EXPECT_EQ(GetRequiredSpace(), 1234);  // the root has no size: 0
    Globals().InstalledComponentsSize = 1200;
    EXPECT_EQ(GetRequiredSpace(), 34);
    EXPECT_EQ(Show(RequiredSpaceText()), "34 bytes");
    Globals().InstalledComponentsSize = 2000;
    // 1234 - 2000 = -766: the result is not cut off at zero when the installed components are
    // larger.
    EXPECT_EQ(GetRequiredSpace(), -766);
}

TEST_F(Components, RemainingSpaceBelowZeroIsShownInBytes) {
    ScopedDriveFreeSpace source([](const Text&) { return int64_t{1000000}; });
    SetVariable(u"TARGETDIR", u"C:\\App\\", u"Test");
    Model({u"App"}, {u"TRUE"});
    Sizes({u"App", u"13345678"});
    // 1,000,000 free less 13,345,678 required. The positive amount of the same magnitude would be
    // shown in KB.
    EXPECT_EQ(GetRemainingSpace(), -12345678);
    EXPECT_EQ(Show(RemainingSpaceText()), "-12,345,678 bytes");
}

// The unit changes at 1,048,576 to KB and at 1,073,741,824 to MB, with the fraction dropped:
// 1,073,741,823 is still 1,048,575 KB. The smallest 64-bit value is included because its magnitude
// does not fit the type, so simply negating it would overflow.
TEST(SizeText, UnitsAndDigitGroups) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1,000 bytes"},
        {1048575, "1,048,575 bytes"},
        {1048576, "1,024 KB"},
        {5000000, "4,882 KB"},
        {1073741823, "1,048,575 KB"},
        {1073741824, "1,024 MB"},
        {3221225472LL, "3,072 MB"},
        {-1, "-1 bytes"},
        {-2048, "-2,048 bytes"},
        {-12345678, "-12,345,678 bytes"},  // negative values never change unit
        {std::numeric_limits<int64_t>::max(), "8,796,093,022,207 MB"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(Show(FormatSizeText(c.bytes)), c.text) << c.bytes;
}

TEST(SizeText, UnitsAreTheCurrentLanguagesMessages) {
    // The unit texts are read at the time of the call, so replacing the messages changes the
    // result at once. The thresholds do not depend on them: 2,097,152 / 1,024 = 2,048.
    EngineMessages& messages = Messages();
    test::ScopedValue<Text> bytes(messages.MsgBytes, u"Byte");
    test::ScopedValue<Text> kilo(messages.MsgKilobytes, u"Ko");
    test::ScopedValue<Text> mega(messages.MsgMegabytes, u"Mo");
    EXPECT_EQ(Show(FormatSizeText(12)), "12 Byte");
    EXPECT_EQ(Show(FormatSizeText(2097152)), "2,048 Ko");
    EXPECT_EQ(Show(FormatSizeText(2147483648LL)), "2,048 Mo");
}

// ---- Feature tree -------------------------------------------------------------------

TEST_F(Components, TreeSharesLevelsAndLeavesOutRootDeletedAndHidden) {
    // The data of a node is its position in this list counted from 1: A\B is 2, A is 4, X\Y is 11.
    // That leaves 0 for nodes that only group.
    Model({kRootComponent.data(), u"A\\B", u"a\\C", u"A", u"D", u"D\\E", u"D\\E\\F", u"Gone", u"H", u"H\\I",
           u"X\\Y"},
          {u"TRUE", u"TRUE", u"FALSE", u"true", u"TRUE", u"TRUE", u"FALSE", u"TRUE", u"TRUE", u"TRUE", u"TRUE"});
    Fill(Globals().DeletedComponents, {u"Gone"});
    // The lower-case "h" hides H and, through the parent walk, H\I. D itself stays visible without
    // children.
    Fill(Globals().HiddenComponents, {u"h", u"D\\E"});

    // The old node must be gone afterwards: filling replaces the tree.
    ComponentTree tree{ComponentTreeNode{u"stale", 1, 9, {}}};
    FillComponentTree(tree);

    // A\B comes before A: A is first a node without data, then takes A's
    // state image ("true" is not exactly "TRUE") and data. D\E and its
    // child are hidden through D\E; X only groups.
    const ComponentTree expected{
        {u"A", 0, 4, {{u"B", 1, 2, {}}, {u"C", 0, 3, {}}}},
        {u"D", 1, 5, {}},
        {u"X", std::nullopt, 0, {{u"Y", 1, 11, {}}}},
    };
    // The text comparison comes first because its failure output is readable; the second compares
    // the nodes themselves.
    EXPECT_EQ(ShowTree(tree), ShowTree(expected));
    EXPECT_EQ(tree, expected);
}

TEST_F(Components, TreeRootIsLeftOutOnlyByItsExactName) {
    // The second name differs from the root in letter case alone and appears as an ordinary
    // component, although name lookups elsewhere ignore case. It is at index 1, hence data 2.
    Model({kRootComponent.data(), u"quav-predef-component"}, {u"TRUE", u"FALSE"});
    ComponentTree tree;
    FillComponentTree(tree);
    EXPECT_EQ(ShowTree(tree), "quav-predef-component image=0 data=2\n");
}

// ---- Check list ---------------------------------------------------------------------

TEST_F(Components, CheckListHoldsVisibleTopLevelComponents) {
    // App\Tools is left out for its backslash. Lower shows that the mark needs the exact text
    // TRUE, although GetComponentState reads "true" as selected.
    Model({kRootComponent.data(), u"App", u"App\\Tools", u"Docs", u"Gone", u"Hidden", u"Lower", u"Locked"},
          {u"TRUE", u"TRUE", u"TRUE", u"FALSE", u"TRUE", u"TRUE", u"true", u"TRUE"});
    Fill(Globals().DeletedComponents, {u"Gone"});
    Fill(Globals().HiddenComponents, {u"Hidden"});
    Fill(Globals().LockedComponents, {u"Locked"});  // locked items are shown

    ComponentCheckList list{{u"stale", true}};
    FillComponentCheckList(list);
    EXPECT_EQ(ShowList(list), "App [x]\nDocs [ ]\nLower [ ]\nLocked [x]\n");
}

TEST_F(Components, CheckListClickReachesEveryNameWithTheItemsPrefix) {
    // Matching is a plain prefix test that ignores letter case and asks for no backslash after the
    // prefix. Item "app" therefore reaches App, App\Tools and Application, but not Docs.
    Model({u"App", u"App\\Tools", u"Application", u"Docs"}, {u"FALSE", u"FALSE", u"FALSE", u"TRUE"});
    ComponentCheckList list{{u"app", true}, {u"Docs", true}};
    UpdateComponentsFromCheckList(list);
    EXPECT_EQ(Shown(Globals().ComponentStates()), (std::vector<std::string>{"TRUE", "TRUE", "TRUE", "TRUE"}));
    EXPECT_EQ(ShowList(list), "app [x]\nDocs [x]\n");

    // The whole list is written back on each call, so Docs gets its TRUE again while the three
    // others turn FALSE.
    list[0].checked = false;
    UpdateComponentsFromCheckList(list);
    EXPECT_EQ(Shown(Globals().ComponentStates()), (std::vector<std::string>{"FALSE", "FALSE", "FALSE", "TRUE"}));
    EXPECT_EQ(ShowList(list), "app [ ]\nDocs [x]\n");
}

TEST_F(Components, CheckListClickKeepsLockedComponentsAndShowsTheLastMatch) {
    // App\Core is locked itself (in other letters), App\Core\Sub through
    // its parent; the last match of item App is App\Core\Sub.
    Model({u"App", u"App\\Core", u"App\\Core\\Sub", u"Docs", u"Docs\\Extra"},
          {u"FALSE", u"FALSE", u"FALSE", u"TRUE", u"FALSE"});
    Fill(Globals().LockedComponents, {u"APP\\CORE", u"Docs"});
    ComponentCheckList list{{u"App", true}, {u"Docs", false}};
    UpdateComponentsFromCheckList(list);

    // Item App writes TRUE to App and is refused by the two locked components below it. Item Docs
    // changes nothing: Docs is locked itself and Docs\Extra through its parent.
    EXPECT_EQ(Shown(Globals().ComponentStates()),
              (std::vector<std::string>{"TRUE", "FALSE", "FALSE", "TRUE", "FALSE"}));
    // The mark follows the last matching component's kept state.
    EXPECT_EQ(ShowList(list), "App [ ]\nDocs [ ]\n");
}

TEST_F(Components, CheckListItemWithABackslashChangesStatesButNotItsMark) {
    // The prefix App\Tools is longer than App, so the parent keeps its FALSE: changes go down the
    // tree, not up.
    Model({u"App", u"App\\Tools", u"App\\Docs"}, {u"FALSE", u"TRUE", u"FALSE"});
    Fill(Globals().LockedComponents, {u"App\\Tools"});
    ComponentCheckList list{{u"App\\Tools", false}, {u"App\\Docs", true}};
    UpdateComponentsFromCheckList(list);
    // Tools is locked and keeps TRUE against the unchecked item; Docs takes the TRUE of its item.
    EXPECT_EQ(Shown(Globals().ComponentStates()), (std::vector<std::string>{"FALSE", "TRUE", "TRUE"}));
    // A top-level item would now show App\Tools's kept TRUE.
    EXPECT_EQ(ShowList(list), "App\\Tools [ ]\nApp\\Docs [x]\n");
}

}  // namespace
}  // namespace qiv
