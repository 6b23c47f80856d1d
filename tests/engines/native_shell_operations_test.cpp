// The shell and settings operations of the native engine, each run on the
// thread as the interpreter runs it and then undone from the test's
// journal: "Set Environment" (the positions, an expandable value kept
// expandable, the modes, the undo fields), "Edit INI File" (the four modes,
// the whole-item removal of mode 4), "Create File Type" (its values, the
// root it chooses), "Copy/Move Local Files" (sub-folders, a new name, the
// overwrite rule, failed copies) and "Create Shortcut" (what reaches the
// shell link, a missing folder, a failure's question).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/number_text.h"
#include "engines/native_copy.h"
#include "engines/native_shell_operations.h"
#include "engines/native_undo.h"
#include "system/registry.h"
#include "tests/engines/native_undo_fixture.h"

namespace qiv {
namespace {

using test::Comma;
using test::ScopedValue;

// The parent folders are made first, so a caller may name a file several levels below a folder
// that does not exist yet. Binary mode keeps the bytes as given, and an existing file is replaced
// whole.
void WriteBytes(const Text& path, const std::string& bytes) {
    std::filesystem::create_directories(HostPath(ExtractFilePath(path)));
    std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened gives nullopt, an empty file an empty string. Tests that only ask
// for presence use has_value(); those that compare content use value_or(""), where a missing file
// and an empty one look alike.
std::optional<std::string> ReadBytes(const Text& path) {
    std::ifstream in(HostPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The operations read their fields by position, so an unused field has to be passed as an empty
// text rather than left out.
TStringList Fields(std::initializer_list<Text> fields) {
    TStringList list;
    for (const Text& field : fields) list.Add(field);
    return list;
}

// An operation leaves its undo elements in PendingNativeLog(), where Elements() and DataItems()
// read them. AppendAndUndo() then moves them into the journal and undoes it. Checks on pending
// elements must therefore come before AppendAndUndo(), checks on the restored state after it.
class NativeShellOperationsTest : public test::NativeUndoFixture {
protected:
    void SetUp() override {
        NativeUndoFixture::SetUp();
        // The broadcast is counted instead of sent, so a test can tell one notice from none and
        // other programs on the machine are left alone.
        NativeEngineHost().BroadcastEnvironmentChange = [this] { ++broadcasts_; };
        // The name comes from the test's own folder, which the base SetUp has to have made first.
        // Dashes become underscores: a folder ab-1 gives QIV_TEST_ab_1.
        variable_ = u"QIV_TEST_" + folder_.filename().u16string();
        for (char16_t& c : variable_)
            if (c == u'-') c = u'_';
        ScriptVariables().SetItem(u"REVISIONCODE", u"rev");
        // The cache folder is moved below the test's folder, whatever the argument asks for, so no
        // case writes to a real one.
        NativeJournalSystem().EngineCacheFolder = [this](bool) { return folderText_ + u"cache\\"; };
    }
    // The cleanup happens here and not at the end of each test because a failed ASSERT leaves the
    // test body early. The registry outlives the process, so a leftover value would otherwise meet
    // a later run.
    void TearDown() override {
        uint32_t error = 0;
        // Both roots are swept because the operations choose the root from their fields. A value
        // that is not there is the usual case, so the error is not looked at.
        for (uint32_t root : {kHkeyCurrentUser, kHkeyLocalMachine}) {
            RegRemoveValue(root, Text(root == kHkeyCurrentUser ? kUserEnvironmentKey : kSystemEnvironmentKey),
                           variable_, u"", error);
            // The whole tree below each key is removed. An entry of classKeys_ must therefore
            // never be empty: the path would then name the Classes key itself.
            for (const Text& key : classKeys_) RegRemoveKeyTree(root, u"SOFTWARE\\Classes\\" + key, u"", error);
        }
        NativeUndoFixture::TearDown();
    }

    // This member hides the free function qiv::Run() inside the fixture, which is why the tests
    // write qiv::Run() in full when they set the silent mode.
    bool Run(TextView kind, const TStringList& fields) { return RunOperation(thread_, kind, fields); }
    // A case of a table starts with nothing pending, an empty journal and
    // an empty setup log.
    void FreshCase() {
        // Pending elements live outside the journal files, so deleting the files alone would leave
        // them to be appended by the next AppendAndUndo().
        ClearPending();
        const NativeLogFiles files = NativeLogFileNames(base_);
        for (const Text& file : {files.Elements, files.Data, files.Weights, files.Bitness})
            std::filesystem::remove(HostPath(file));
        // The files were just deleted, so a true answer here means the journal is in place again
        // before the case adds to it.
        ASSERT_TRUE(NativeLogsExist(base_, true));
        // Opening the stream with trunc is enough to empty the log; nothing is written. Without it
        // a line logged by an earlier case would satisfy Logged() for a later one.
        std::ofstream truncate(logPath_, std::ios::binary | std::ios::trunc);
    }
    // The pending elements appended to the journal, then undone.
    void AppendAndUndo() {
        // Works with nothing pending too: the journal is then empty and the undo still has to
        // answer 1. The INI cases rely on this to show that an unrecorded change stays.
        Text created;
        AppendNativeLogs(base_, created);
        ASSERT_EQ(Undo(), 1);
    }
    std::vector<Text> Elements() const { return PendingNativeLog().Elements.Lines(); }
    // Elements and Data run in parallel, one data line for each element. The element is passed
    // along with its data line to split it into items. The index must be that of an element
    // already checked to exist.
    std::vector<Text> DataItems(int index) const {
        return NativeLogDataItems(PendingNativeLog().Elements[index], PendingNativeLog().Data[index]);
    }
    bool Logged(const Text& line) const { return Count(line) > 0; }

    // The user's variable as the registry holds it.
    struct Variable {
        Text value;
        uint32_t type = kRegNone;
    };
    // The type is asked for first because it decides which reader fits. Nullopt means that the
    // variable is not there, which differs from a variable with an empty value.
    std::optional<Variable> ReadVariable(uint32_t root) const {
        const Text key(root == kHkeyCurrentUser ? kUserEnvironmentKey : kSystemEnvironmentKey);
        Variable v;
        if (!RegReadValueType(root, key, variable_, u"", v.type)) return std::nullopt;
        uint32_t error = 0;
        // An expandable value is expected back with its %x% still in it, so the tests compare the
        // stored text and not an expansion.
        if (v.type == kRegExpandSz) RegReadExpandString(root, key, variable_, error, v.value);
        else RegReadString(root, key, variable_, error, v.value);
        return v;
    }
    // Writes straight to the registry, past the operation, so the starting value is neither
    // recorded for undo nor broadcast. It serves the user's root only. The type matters: a case
    // that expects an expandable result has to start from an expandable value.
    void WriteVariable(const Variable& v) const {
        uint32_t error = 0;
        const Text key(kUserEnvironmentKey);
        if (v.type == kRegExpandSz) ASSERT_TRUE(RegWriteExpandString(kHkeyCurrentUser, key, variable_, u"", error, v.value));
        else ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, key, variable_, u"", error, v.value));
    }

    TNativeThread thread_;
    Text variable_;
    int broadcasts_ = 0;
    // Key names relative to SOFTWARE\Classes. A test fills this in before it runs the operation,
    // so that TearDown also finds the keys after a failed check.
    std::vector<Text> classKeys_;
    // These three members are constructed before SetUp runs, so they take hold of the tables
    // before any function in them is replaced. The tests overwrite entries freely and do not put
    // them back themselves.
    ScopedValue<NativeJournalFunctions> journal_{NativeJournalSystem()};
    ScopedValue<NativeFileCallsTable> calls_{NativeFileCalls()};
    ScopedValue<NativeShellCallsTable> shell_{NativeShellCalls()};
};

// ---- Set Environment --------------------------------------------------------

TEST_F(NativeShellOperationsTest, SetEnvironmentCombinesTheValueByItsModeAndPosition) {
    // The mode is 0 to set, 1 to set only a missing variable and 2 to remove. The position is 0
    // for before the old value, 1 for after it and 2 for in its place. The record field decides
    // whether an undo element is written at all.
    struct Case {
        const char* what;
        std::optional<Variable> before;
        TextView mode, position, record, value;
        std::optional<Variable> after;
        // The last two undo fields (type, whole value); empty: no element.
        std::vector<Text> undoTail;
    };
    // The first tail item is the registry type as a number, 1 for a plain string and 2 for an
    // expandable one. The second is TRUE only for position 2. With "a;" and the value "b" at
    // position 1 the result is "a;b" and the tail 1, FALSE, so the undo cuts "b" and gives "a;"
    // back.
    const Case cases[] = {
        {"a new variable", std::nullopt, u"0", u"1", u"TRUE", u"v", Variable{u"v", kRegSz}, {u"1", u"FALSE"}},
        {"after the old value, no separator added", Variable{u"a;", kRegSz}, u"0", u"1", u"TRUE", u"b",
         Variable{u"a;b", kRegSz}, {u"1", u"FALSE"}},
        {"before the old value", Variable{u"a;", kRegSz}, u"0", u"0", u"TRUE", u"b;", Variable{u"b;a;", kRegSz},
         {u"1", u"FALSE"}},
        {"in place of the old value", Variable{u"a", kRegSz}, u"0", u"2", u"TRUE", u"b", Variable{u"b", kRegSz},
         {u"1", u"TRUE"}},
        {"an expandable value stays expandable", Variable{u"%x%;", kRegExpandSz}, u"0", u"1", u"TRUE", u"y",
         Variable{u"%x%;y", kRegExpandSz}, {u"2", u"FALSE"}},
        {"mode 1 leaves a variable that is there", Variable{u"a", kRegSz}, u"1", u"1", u"TRUE", u"b",
         Variable{u"a", kRegSz}, {}},
        {"mode 1 sets a missing one", std::nullopt, u"1", u"1", u"TRUE", u"b", Variable{u"b", kRegSz},
         {u"1", u"FALSE"}},
        {"mode 2 removes it, unrecorded", Variable{u"a", kRegSz}, u"2", u"1", u"TRUE", u"a", std::nullopt, {}},
        {"mode 2 of a missing one", std::nullopt, u"2", u"1", u"TRUE", u"a", std::nullopt, {}},
        {"not recorded", std::nullopt, u"0", u"1", u"FALSE", u"v", Variable{u"v", kRegSz}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t error = 0;
        // Not every case cleans up after itself: the one where mode 1 leaves the variable ends
        // with "a" still set, and the next case needs it missing.
        RegRemoveValue(kHkeyCurrentUser, Text(kUserEnvironmentKey), variable_, u"", error);
        if (c.before) WriteVariable(*c.before);
        FreshCase();
        broadcasts_ = 0;
        // The last field is the system switch; FALSE keeps the variable under the user's root.
        ASSERT_TRUE(Run(kNativeSetEnvironment,
                        Fields({variable_, Text(c.value), Text(c.mode), Text(c.position), Text(c.record), u"FALSE"})));

        const std::optional<Variable> after = ReadVariable(kHkeyCurrentUser);
        ASSERT_EQ(after.has_value(), c.after.has_value());
        if (after) {
            EXPECT_EQ(ToUtf8(after->value), ToUtf8(c.after->value));
            EXPECT_EQ(after->type, c.after->type);
        }
        // Only mode 1 over a variable that is there changes nothing.
        const bool changed = !(c.mode == u"1" && c.before);
        // Removing a variable that is not there still counts as a change here: it broadcasts once
        // and logs its line, like a removal that found something.
        EXPECT_EQ(broadcasts_, changed ? 1 : 0);
        // The log line shows the value as passed, not the combined one: for "a;" and "b" it ends
        // in "=b" and not "=a;b".
        EXPECT_EQ(Logged(u"        < " + variable_ + u"=" + Text(c.value) + u" >"), changed);
        // Without an element there is nothing to take back, so the case ends before the undo.
        if (c.undoTail.empty()) {
            EXPECT_TRUE(Elements().empty());
            continue;
        }
        ASSERT_EQ(Elements(), std::vector<Text>{Text(kUndoDeleteEnvironment)});
        // The root is recorded as a signed number, so the expected text needs the same cast. The
        // fourth item is only the piece that was added, which lets the undo cut that piece and
        // keep what stood around it.
        EXPECT_EQ(DataItems(0), (std::vector<Text>{IntToText(static_cast<int32_t>(kHkeyCurrentUser)),
                                                   Text(kUserEnvironmentKey), variable_, Text(c.value),
                                                   c.undoTail[0], c.undoTail[1]}));
        // The uninstall takes the change back: the old value, or no
        // variable. A replaced value goes whole.
        AppendAndUndo();
        const std::optional<Variable> undone = ReadVariable(kHkeyCurrentUser);
        // The old value of a replaced variable is not recorded. After "a" was replaced by "b", the
        // undo leaves no variable rather than "a", so the case expects none although one was there
        // before.
        const bool replaced = c.undoTail[1] == u"TRUE";
        ASSERT_EQ(undone.has_value(), c.before.has_value() && !replaced);
        if (undone) EXPECT_EQ(ToUtf8(undone->value), ToUtf8(c.before->value));
    }
}

// The last field is TRUE here. The variable has to appear under the machine's root alone, and the
// element has to name that root and its key, because the undo has no other way to find the value.
TEST_F(NativeShellOperationsTest, ASystemVariableLivesUnderTheMachinesEnvironment) {
    ASSERT_TRUE(Run(kNativeSetEnvironment, Fields({variable_, u"machine", u"0", u"1", u"TRUE", u"TRUE"})));
    const std::optional<Variable> machine = ReadVariable(kHkeyLocalMachine);
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->value, u"machine");
    EXPECT_FALSE(ReadVariable(kHkeyCurrentUser));
    EXPECT_EQ(DataItems(0)[0], IntToText(static_cast<int32_t>(kHkeyLocalMachine)));
    EXPECT_EQ(DataItems(0)[1], Text(kSystemEnvironmentKey));
    AppendAndUndo();
    EXPECT_FALSE(ReadVariable(kHkeyLocalMachine));
}

// ---- Edit INI File ----------------------------------------------------------

TEST(NativeIniList, ModeFourRemovesWholeItemsOnly) {
    // Nullopt in left means that nothing matched and the list is to stay untouched. An empty text
    // means that the last item went. The two must stay apart, because mode 4 deletes the key in
    // the second case only.
    struct Case {
        TextView current, item;
        std::optional<TextView> left;
    };
    // Items are compared without their surrounding spaces and ignoring case: in "a, B , c" the
    // item " b" matches " B " and "a, c" is left. The spacing between the remaining items stays as
    // it was, so "a,b,c" gives "a,c" without a space.
    const Case cases[] = {
        {u"a, b, c", u"b", u"a, c"},
        {u"a, b, c", u"c", u"a, b"},
        {u"a, b, c", u"a", u"b, c"},
        {u"a,b,c", u"b", u"a,c"},
        {u"b", u"b", u""},
        {u"  B ", u"b", u""},
        {u"a, B , c", u" b", u"a, c"},
        // A piece of a longer item is no item.
        {u"ab, c", u"b", std::nullopt},
        {u"a, bc", u"b", std::nullopt},
        {u"a, b, c", u"x", std::nullopt},
        {u"", u"b", std::nullopt},
        // Only the first of two equal items goes.
        {u"b, a, b", u"b", u"a, b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.current) + " - " + ToUtf8(c.item));
        const std::optional<Text> left = IniListWithout(Text(c.current), Text(c.item));
        ASSERT_EQ(left.has_value(), c.left.has_value());
        if (left) EXPECT_EQ(ToUtf8(*left), ToUtf8(*c.left));
    }
}

TEST_F(NativeShellOperationsTest, EditIniFileWritesByItsMode) {
    // An empty optional in before, after or undone means that the key is missing. In undoValue it
    // means that no element is written, while an empty text there is a real field value.
    struct Case {
        const char* what;
        std::optional<TextView> before;
        TextView mode, value;
        std::optional<TextView> after;
        // The undo element's value field; empty optional: no element.
        std::optional<TextView> undoValue;
        // What the uninstall leaves.
        std::optional<TextView> undone;
    };
    // An empty undo value makes the undo delete the whole key: "old" overwritten by "new" ends
    // with no key, not with "old". Mode 3 records its item instead: "a, b" becomes "n, a, b" and
    // the undo cuts "n" to give "a, b" back. Modes 2 and 4 record nothing, so their result stays
    // after the uninstall.
    const Case cases[] = {
        {"write", u"old", u"0", u"new", u"new", u"", std::nullopt},
        {"write a missing key", std::nullopt, u"0", u"new", u"new", u"", std::nullopt},
        {"mode 1 keeps a value", u"old", u"1", u"new", u"old", std::nullopt, u"old"},
        {"mode 1 writes a missing key", std::nullopt, u"1", u"new", u"new", u"", std::nullopt},
        {"mode 2 deletes", u"old", u"2", u"", std::nullopt, std::nullopt, std::nullopt},
        {"mode 3 puts the item first", u"a, b", u"3", u"n", u"n, a, b", u"n", u"a, b"},
        {"mode 3 of a missing key", std::nullopt, u"3", u"n", u"n", u"n", std::nullopt},
        {"mode 4 removes the middle item", u"a, b, c", u"4", u"b", u"a, c", std::nullopt, u"a, c"},
        {"mode 4 removes the only item", u"b", u"4", u"b", std::nullopt, std::nullopt, std::nullopt},
        {"mode 4 never cuts a longer item", u"ab, c", u"4", u"b", u"ab, c", std::nullopt, u"ab, c"},
    };
    const Text file = folderText_ + u"settings.ini";
    NativeUndoFunctions& profile = NativeUndoSystem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one file, so it is deleted first; a key left by the case before would
        // spoil those that need it missing.
        std::filesystem::remove(HostPath(file));
        uint32_t code = 0;
        // The second key of the section is the control. No mode, and no undo that deletes Key, may
        // touch it.
        ASSERT_TRUE(profile.WriteIniString(file, u"Main", u"Other", Text(u"kept"), code));
        if (c.before) ASSERT_TRUE(profile.WriteIniString(file, u"Main", u"Key", Text(*c.before), code));
        FreshCase();
        ASSERT_TRUE(Run(kNativeEditIniFile, Fields({file, u"Main", u"Key", Text(c.value), Text(c.mode)})));

        // Reading a missing key gives an empty text, so a deleted key and an empty one are not
        // told apart here.
        EXPECT_EQ(ToUtf8(profile.ReadIniString(file, u"Main", u"Key")), ToUtf8(Text(c.after.value_or(u""))));
        if (!c.undoValue) {
            EXPECT_TRUE(Elements().empty());
        } else {
            ASSERT_EQ(Elements(), std::vector<Text>{Text(kUndoRemoveIniEntry)});
            EXPECT_EQ(DataItems(0), (std::vector<Text>{file, u"Main", u"Key", Text(*c.undoValue)}));
        }
        // The undo also runs for cases without an element, to show that it leaves the file as the
        // operation did: "a, c" after mode 4 stays "a, c".
        AppendAndUndo();
        EXPECT_EQ(ToUtf8(profile.ReadIniString(file, u"Main", u"Key")), ToUtf8(Text(c.undone.value_or(u""))));
        EXPECT_EQ(profile.ReadIniString(file, u"Main", u"Other"), u"kept");
    }
}

// ---- Create File Type -------------------------------------------------------

TEST_F(NativeShellOperationsTest, AFileTypeWritesItsClassAndVerbsAndTheUninstallRemovesThem) {
    const Text progId = u"Qiv." + variable_;
    // The tail of the folder name makes the extension the test's own. The folder name needs at
    // least 11 characters, because substr throws when it starts beyond the end.
    const Text extension = u".q" + folder_.filename().u16string().substr(11);
    classKeys_ = {progId, extension};
    // A list within a list: each verb is itself a comma text of its name, arguments, DDE command,
    // application and topic. The open verb stops after its arguments, so no ddeexec key is
    // expected for it.
    const Text verbs = Comma({Comma({u"open", u"\"%1\""}), Comma({u"print", u"/p \"%1\"", u"[print(\"%1\")]", u"QivApp",
                                                                u"System"})});
    // The second field is the program the verbs start, the fourth and fifth the icon file and its
    // index, which are joined to "C:\Qiv\app.exe,2". The FALSE and TRUE before the extension are
    // the machine and user switches.
    ASSERT_TRUE(Run(kNativeCreateFileType,
                    Fields({progId, u"C:\\Qiv\\app.exe", u"Qiv Document", u"C:\\Qiv\\app.exe", u"2", u"TRUE", u"TRUE",
                            u"TRUE", u"FALSE", u"TRUE", extension, verbs})));
    const Text classes = u"SOFTWARE\\Classes\\";
    struct Expected {
        Text key, name, value;
    };
    // An empty name is the key's default value. Under OpenWithProgIDs it is the other way round:
    // the class is the value's name and its data is empty. A command is the quoted program, a
    // space and the verb's arguments.
    const Expected values[] = {
        {classes + progId, u"", u"Qiv Document"},
        {classes + progId + u"\\DefaultIcon", u"", u"C:\\Qiv\\app.exe,2"},
        {classes + extension, u"", progId},
        {classes + extension + u"\\OpenWithProgIDs", progId, u""},
        {classes + extension + u"\\UserChoice", u"ProgID", progId},
        {classes + progId + u"\\Shell\\open\\Command", u"", u"\"C:\\Qiv\\app.exe\" \"%1\""},
        {classes + progId + u"\\Shell\\print\\Command", u"", u"\"C:\\Qiv\\app.exe\" /p \"%1\""},
        {classes + progId + u"\\Shell\\print\\ddeexec", u"", u"[print(\"%1\")]"},
        {classes + progId + u"\\Shell\\print\\ddeexec\\application", u"", u"QivApp"},
        {classes + progId + u"\\Shell\\print\\ddeexec\\topic", u"", u"System"},
    };
    for (const Expected& e : values) {
        SCOPED_TRACE(ToUtf8(e.key) + " " + ToUtf8(e.name));
        Text read;
        uint32_t error = 0;
        // The read has to succeed before the texts are compared; the empty value under
        // OpenWithProgIDs would otherwise pass even if it were missing.
        ASSERT_TRUE(RegReadString(kHkeyCurrentUser, e.key, e.name, error, read));
        EXPECT_EQ(ToUtf8(read), ToUtf8(e.value));
    }
    // One "Write Registry" element a value; the shell is told afterwards.
    EXPECT_EQ(Elements(), std::vector<Text>(std::size(values), Text(kUndoDeleteRegistry)));
    EXPECT_TRUE(NativeJob().FileTypesChanged);
    EXPECT_TRUE(Logged(u"        < " + classes + progId + u": Qiv Document/C:\\Qiv\\app.exe >"));
    // The elements name values only, yet whole keys must be gone afterwards, also those like
    // Shell\print that hold no value of their own.
    AppendAndUndo();
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, classes + progId, u""));
    EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, classes + extension, u""));
}

TEST_F(NativeShellOperationsTest, AFileTypeWithoutARootSwitchFollowsAllUsers) {
    struct Case {
        const char* what;
        TextView machine, user, allUsers;
        uint32_t root;
    };
    // The machine switch wins over the user switch, and either wins over ALLUSERS, which is read
    // only when both are FALSE. In the first row all users is FALSE and the root is still the
    // machine's; in the second it is TRUE and the root is still the user's.
    const Case cases[] = {
        {"the machine's", u"TRUE", u"TRUE", u"FALSE", kHkeyLocalMachine},
        {"the user's", u"FALSE", u"TRUE", u"TRUE", kHkeyCurrentUser},
        {"all users", u"FALSE", u"FALSE", u"TRUE", kHkeyLocalMachine},
        {"this user", u"FALSE", u"FALSE", u"FALSE", kHkeyCurrentUser},
    };
    const Text progId = u"Qiv.Root." + variable_;
    classKeys_ = {progId};
    const Text key = u"SOFTWARE\\Classes\\" + progId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptVariables().SetItem(u"ALLUSERS", c.allUsers);
        ASSERT_TRUE(Run(kNativeCreateFileType, Fields({progId, u"app.exe", u"Doc", u"", u"", u"FALSE", u"FALSE",
                                                       u"TRUE", Text(c.machine), Text(c.user), u"", u""})));
        // The root that was not chosen has to stay without the key, or a class written to both
        // roots would pass.
        const uint32_t other = c.root == kHkeyLocalMachine ? kHkeyCurrentUser : kHkeyLocalMachine;
        EXPECT_TRUE(RegValueExists(c.root, key, u"", u""));
        EXPECT_FALSE(RegKeyExists(other, key, u""));
        // Without an icon file there is no icon key.
        EXPECT_FALSE(RegKeyExists(c.root, key + u"\\DefaultIcon", u""));
        // All cases use one class name. Without this the machine's key from the first case would
        // fail the second, which expects it only under the user's root.
        uint32_t error = 0;
        RegRemoveKeyTree(c.root, key, u"", error);
    }
}

// ---- Copy/Move Local Files --------------------------------------------------

class NativeLocalCopyTest : public NativeShellOperationsTest {
protected:
    // Each source file holds its own relative name as its content, so a test can tell from a
    // target file which source it came from.
    void SetUp() override {
        NativeShellOperationsTest::SetUp();
        source_ = folderText_ + u"src\\";
        target_ = folderText_ + u"dst\\";
        for (const char* name : {"a.txt", "b.log", "sub\\c.txt", "sub\\deep\\d.txt"})
            WriteBytes(source_ + FromAscii(name), name);
        // Overwriting is allowed from the start, so that a test meets the overwrite rule only when
        // it sets another one itself.
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE", u"ALWAYS");
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
    }
    // A FALSE in the fourth field makes the copy a move. An empty new name keeps the names of the
    // sources.
    bool CopyMove(TextView mask, bool copy, bool recurse, TextView newName = u"") {
        return Run(kNativeCopyMoveLocalFiles, Fields({source_, Text(mask), target_, copy ? u"TRUE" : u"FALSE",
                                                      recurse ? u"TRUE" : u"FALSE", Text(newName)}));
    }
    std::vector<std::string> TargetFiles() const {
        std::vector<std::string> files;
        std::error_code error;
        // The overloads with an error code make a missing target folder an empty list instead of
        // an exception, which the checks after an undo depend on.
        for (std::filesystem::recursive_directory_iterator it(HostPath(target_), error), end; !error && it != end;
             it.increment(error))
            if (it->is_regular_file())
                files.push_back(std::filesystem::relative(it->path(), HostPath(target_)).generic_string());
        // The directory gives its entries in no fixed order. The expected lists are compared as
        // they stand, so they have to be written in sorted order.
        std::sort(files.begin(), files.end());
        return files;
    }
    Text source_, target_;
};

TEST_F(NativeLocalCopyTest, CopiesAndMovesKeepTheFolderStructure) {
    struct Case {
        const char* what;
        TextView mask;
        bool copy, recurse;
        TextView newName;
        // Each target file (relative, "/"-separated) with its source's name
        // as its content.
        std::vector<std::pair<std::string, std::string>> files;
    };
    // The new name counts only if neither it nor the mask has a wildcard: "a.txt" with
    // "renamed.txt" is renamed, while "*.log" with "renamed.log" and "a.txt" with "*.bak" keep the
    // names of their sources.
    const Case cases[] = {
        {"the folder's own files", u"*.txt", true, false, u"", {{"a.txt", "a.txt"}}},
        {"with the sub-folders",
         u"*.txt",
         true,
         true,
         u"",
         {{"a.txt", "a.txt"}, {"sub/c.txt", "sub\\c.txt"}, {"sub/deep/d.txt", "sub\\deep\\d.txt"}}},
        {"a new name", u"a.txt", true, false, u"renamed.txt", {{"renamed.txt", "a.txt"}}},
        {"a wildcard mask ignores the new name", u"*.log", true, false, u"renamed.log", {{"b.log", "b.log"}}},
        {"a wildcard new name is ignored", u"a.txt", true, false, u"*.bak", {{"a.txt", "a.txt"}}},
        {"moved",
         u"*.txt",
         false,
         true,
         u"",
         {{"a.txt", "a.txt"}, {"sub/c.txt", "sub\\c.txt"}, {"sub/deep/d.txt", "sub\\deep\\d.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target has to be missing so that the operation makes the folders itself. Only then
        // does the undo remove them, as checked below.
        std::filesystem::remove_all(HostPath(target_));
        FreshCase();
        ASSERT_TRUE(CopyMove(c.mask, c.copy, c.recurse, c.newName));
        std::vector<std::string> expected;
        for (const auto& [file, content] : c.files) {
            expected.push_back(file);
            Text path = target_ + FromUtf8(file);
            // The table writes target files with "/" to match TargetFiles(), but the paths of the
            // operation use "\": "sub/c.txt" is read as "sub\c.txt".
            std::replace(path.begin(), path.end(), u'/', u'\\');
            EXPECT_EQ(ReadBytes(path).value_or(""), content) << file;
        }
        // The full list is compared as well, so a file that should not have been taken, such as
        // b.log under "*.txt", fails the case.
        EXPECT_EQ(TargetFiles(), expected);
        // The sources stay for a copy and go for a move.
        EXPECT_EQ(ReadBytes(source_ + u"a.txt").has_value(), c.copy);
        const int files = static_cast<int>(c.files.size());
        int created = 0;
        // Only the file elements are counted, since the folders that were made add elements of
        // their own.
        for (const Text& element : Elements()) created += element == kUndoDeleteFile ? 1 : 0;
        EXPECT_EQ(created, files);
        EXPECT_TRUE(Logged(u"        < " + source_ + Text(c.mask) + u" -> " + target_ + u" >"));
        // The uninstall removes the copies and the folders it made.
        AppendAndUndo();
        EXPECT_TRUE(TargetFiles().empty());
        EXPECT_FALSE(std::filesystem::exists(HostPath(target_)));
        // The undo of a move deletes the target files but does not bring the sources back, so they
        // are written again for whatever case follows.
        if (!c.copy)
            for (const char* name : {"a.txt", "sub\\c.txt", "sub\\deep\\d.txt"})
                WriteBytes(source_ + FromAscii(name), name);
    }
}

TEST_F(NativeLocalCopyTest, AnExistingTargetFollowsTheOverwriteRule) {
    WriteBytes(target_ + u"a.txt", "old");
    ScriptVariables().SetItem(u"NATIVE_OVERWRITE", u"NEVER");
    ASSERT_TRUE(CopyMove(u"a.txt", true, false));
    EXPECT_EQ(ReadBytes(target_ + u"a.txt").value_or(""), "old");
    EXPECT_TRUE(Elements().empty());
    ScriptVariables().SetItem(u"NATIVE_OVERWRITE", u"ALWAYS");
    ASSERT_TRUE(CopyMove(u"a.txt", true, false));
    EXPECT_EQ(ReadBytes(target_ + u"a.txt").value_or(""), "a.txt");
    // Replacing a file that was there is recorded like a new copy. There is no folder element,
    // because the target folder already existed.
    EXPECT_EQ(Elements(), std::vector<Text>{Text(kUndoDeleteFile)});
}

// Both transfers fail; the second leaves a file at the target all the same
// (as a move whose copy arrived and whose source stayed does). That counts
// as done only for a target that was not there before.
TEST_F(NativeLocalCopyTest, AFailedTransferIsASuccessOnlyOverNoTargetOfBefore) {
    NativeFileCallsTable& calls = NativeFileCalls();
    // The first transfer fails and leaves nothing behind, which sends the operation on to the
    // plain copy below.
    calls.CopyWithProgress = [](const Text&, const Text&, const NativeCopyProgressRoutine&, const int32_t*, uint32_t,
                                uint32_t& error) {
        error = 5;
        return false;
    };
    calls.PlainCopy = [](const Text&, const Text& target, uint32_t& error) {
        WriteBytes(target, "left behind");
        error = 5;
        return false;
    };
    struct Case {
        const char* what;
        bool targetBefore;
        bool done;
    };
    // The failure is asked about (and answered No: let it pass).
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"PROMPT");
    qiv::Run().SilentMode = false;
    answer_ = NativeAnswer::No;
    // After the transfer a file is at the target in both cases, so the operation can tell them
    // apart only by what it saw before it began.
    for (const Case& c : {Case{"no target before", false, true}, Case{"a target before", true, false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(HostPath(target_));
        if (c.targetBefore) WriteBytes(target_ + u"a.txt", "old");
        FreshCase();
        questions_.clear();
        // The operation answers true even for the failed copy, because the question was answered
        // with No; the log, the question and the elements show the difference.
        ASSERT_TRUE(CopyMove(u"a.txt", true, false));
        const Text line = u"        < " + source_ + u"a.txt -> " + target_ + u"a.txt >";
        EXPECT_EQ(Logged(line), c.done);
        const Text detail = source_ + u"a.txt\r->\r" + target_ + u"a.txt";
        if (c.done) {
            EXPECT_TRUE(Questions().empty());
        } else {
            ASSERT_EQ(Questions().size(), 1u);
            // The question begins with a message that depends on the error, so only the part
            // naming the two files is looked for.
            EXPECT_NE(Questions()[0].find(u"\r\r" + detail), Text::npos);
        }
        int created = 0;
        for (const Text& element : Elements()) created += element == kUndoDeleteFile ? 1 : 0;
        // A failed copy over an older file must leave no element, or the uninstall would delete a
        // file this run did not put there.
        EXPECT_EQ(created, c.done ? 1 : 0);
    }
}

// ---- Create Shortcut --------------------------------------------------------

TEST_F(NativeShellOperationsTest, AShortcutGetsItsFieldsAndItsFolderFirst) {
    struct Call {
        ShellLinkFields fields;
        Text link;
    };
    std::vector<Call> calls;
    NativeShellCalls().CreateShellLink = [&](const ShellLinkFields& fields, const Text& link, Text&) {
        calls.push_back({fields, link});
        WriteBytes(link, "link");
        return true;
    };
    struct Case {
        TextView state, iconIndex;
        int32_t show, index;
    };
    // States 0, 1 and 2 give the show commands 1, 3 and 7, and an unknown state such as 9 falls
    // back to 1. An icon index that is no number, "x" or empty, becomes 0, while "-1" is kept as a
    // negative index.
    const Case cases[] = {{u"0", u"3", 1, 3}, {u"1", u"x", 3, 0}, {u"2", u"", 7, 0}, {u"9", u"-1", 1, -1}};
    const Text folder = folderText_ + u"menu\\Qiv";
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.state));
        // The parent goes too, so two levels are missing when the operation starts. One folder
        // element is still all that is expected.
        std::filesystem::remove_all(HostPath(folderText_ + u"menu"));
        FreshCase();
        calls.clear();
        ASSERT_TRUE(Run(kNativeCreateShortcut,
                        Fields({u"Qiv App", u"The app", folder, u"C:\\Qiv\\app.exe", u"-x \"y\"", u"C:\\Qiv",
                                u"C:\\Qiv\\app.ico", Text(c.iconIndex), Text(c.state)})));
        const Text link = folder + u"\\Qiv App.lnk";
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].link, link);
        const ShellLinkFields& f = calls[0].fields;
        EXPECT_EQ(f.Target, u"C:\\Qiv\\app.exe");
        EXPECT_EQ(f.Arguments, u"-x \"y\"");
        // The working folder was passed without a trailing backslash and reaches the link with
        // one.
        EXPECT_EQ(f.WorkingFolder, u"C:\\Qiv\\");
        EXPECT_EQ(f.Description, u"The app");
        EXPECT_EQ(f.IconFile, u"C:\\Qiv\\app.ico");
        EXPECT_EQ(f.IconIndex, c.index);
        EXPECT_EQ(f.ShowCommand, c.show);
        // The missing folder was made first, by the nested operation.
        EXPECT_EQ(Elements(), (std::vector<Text>{Text(kUndoDeleteFolder), Text(kUndoDeleteFile)}));
        EXPECT_TRUE(Logged(u"        < " + link + u" >"));
        AppendAndUndo();
        EXPECT_FALSE(std::filesystem::exists(HostPath(folderText_ + u"menu\\Qiv")));
    }
}

TEST_F(NativeShellOperationsTest, AFailedShortcutAsksWithItsOwnText) {
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"PROMPT");
    qiv::Run().SilentMode = false;
    answer_ = NativeAnswer::No;
    const Text link = folderText_ + u"Qiv App.lnk";
    // The text from the shell link leads the question. When it is empty the operation's own text
    // takes its place, so the question never starts with a blank.
    for (const TextView error : {TextView(u"Class not registered"), TextView(u"")}) {
        SCOPED_TRACE(ToUtf8(error));
        FreshCase();
        questions_.clear();
        NativeShellCalls().CreateShellLink = [error](const ShellLinkFields&, const Text&, Text& text) {
            text = Text(error);
            return false;
        };
        // The folder already ends in a backslash here, and the link path must not get a second
        // one. The test above passes a folder without one and expects it to be added.
        ASSERT_TRUE(Run(kNativeCreateShortcut, Fields({u"Qiv App", u"", folderText_, u"app.exe", u"", u"", u"", u"",
                                                       u"0"})));
        const Text expected = (error.empty() ? Text(u"Unable to create shortcut") : Text(error)) + u"\r\r" + link;
        ASSERT_EQ(Questions().size(), 1u);
        // Only the start of the question is compared, since more text may follow. A question
        // shorter than expected gives a shorter piece and fails the comparison.
        EXPECT_EQ(ToUtf8(Questions()[0].substr(0, expected.size())), ToUtf8(expected));
        // The element of the shortcut that was not made is gone.
        EXPECT_TRUE(Elements().empty());
        EXPECT_FALSE(Logged(u"        < " + link + u" >"));
    }
}

}  // namespace
}  // namespace qiv
