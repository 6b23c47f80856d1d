// The interpreter's frame and "Write Registry": every value type (with
// APPEND and PREPEND over what the value held), the undo element it
// records, the roots and remote names, the retry loop over a key that
// cannot be written under each error policy, nested writes, the registry
// view of the operation, and the log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "system/registry.h"
#include "tests/engines/native_fixture.h"
#include "tests/support/registry_denial.h"

namespace qiv {
namespace {

using test::NativeEngineTest;
using test::ScopedRegistryDenial;

// Runs operations on one TNativeThread and checks them from outside: the registry is read back,
// and the undo lists, questions and log lines come through the fixture's helpers. thread_ lives as
// long as the test, so fields such as Kind and ErrorQuestion hold what the latest operation left
// there.
class WriteRegistryTest : public NativeEngineTest {
protected:
    bool Write(const TStringList& fields) { return RunOperation(thread_, kNativeWriteRegistry, fields); }

    // Answers 0 when the value or its key cannot be read, so the tests below take 0 as "no such
    // value".
    uint32_t TypeOf(const Text& name, const Text& subkey = Text()) const {
        uint32_t type = 0;
        if (!RegReadValueType(kHkeyCurrentUser, Key(subkey), name, u"", type)) return 0;
        return type;
    }
    // The success flag and the error code are dropped here, so a failed read shows up as a text
    // that differs from the expected list.
    Text MultiString(const Text& name) const {
        Text text;
        uint32_t error = 0;
        RegReadMultiString(kHkeyCurrentUser, Key(), name, u"", error, text);
        return text;
    }
    // Compares whole lines, so the leading blanks and the angle brackets are part of what a test
    // demands.
    bool HasLogLine(const Text& line) const {
        const std::vector<Text> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TNativeThread thread_;
};

// The NUL-separated items of a multi-string as the registry layer reads it.
Text Items(std::initializer_list<TextView> items) {
    Text text;
    bool first = true;
    for (TextView item : items) {
        // std::exchange hands back the old flag and clears it in one step, so the first item gets
        // no separator. The items A and B give A, NUL, B, with no NUL at the end.
        if (!std::exchange(first, false)) text += u'\0';
        text += item;
    }
    return text;
}

TEST_F(WriteRegistryTest, WritesEachTypeAndItsData) {
    ASSERT_TRUE(Write(WriteFields(u"s", u"text", u"STRING")));
    // A negative number is stored as its 32-bit two's complement: 4294967296 - 7 = 4294967289,
    // which is 0xFFFFFFF9.
    ASSERT_TRUE(Write(WriteFields(u"i", u"-7", u"INTEGER")));
    ASSERT_TRUE(Write(WriteFields(u"e", u"%TEMP%\\x", u"EXPANDSTRING")));
    // An odd count of hex digits is accepted: 0A and FF are full pairs, and the lone 1 at the end
    // becomes the byte 0x01.
    ASSERT_TRUE(Write(WriteFields(u"b", u"0AFF1", u"BINARY")));
    uint32_t error = 0;
    Text text;
    ASSERT_TRUE(RegReadString(kHkeyCurrentUser, Key(), u"s", error, text));
    EXPECT_EQ(text, u"text");
    uint32_t number = 0;
    ASSERT_TRUE(RegReadDWord(kHkeyCurrentUser, Key(), u"i", error, number));
    EXPECT_EQ(number, 0xFFFFFFF9u);
    EXPECT_EQ(TypeOf(u"e"), kRegExpandSz);
    // The text must come back with %TEMP% still in it, so neither the write nor this read may
    // expand it.
    ASSERT_TRUE(RegReadExpandString(kHkeyCurrentUser, Key(), u"e", error, text));
    EXPECT_EQ(text, u"%TEMP%\\x");
    TByteArray bytes;
    ASSERT_TRUE(RegReadRawValue(kHkeyCurrentUser, Key(), u"b", u"", error, bytes, kRegBinary));
    EXPECT_EQ(bytes, (TByteArray{0x0A, 0xFF, 0x01}));
    // The success line names the value and its data.
    EXPECT_TRUE(HasLogLine(u"        < HKEY_CURRENT_USER\\" + Key() + u"\\stext >"));
    EXPECT_TRUE(HasLogLine(u"        <Write Registry>"));
    EXPECT_TRUE(HasLogLine(u"        </Write Registry>"));
}

TEST_F(WriteRegistryTest, AppendAndPrependExtendOnlyAnExistingMultiString) {
    struct Case {
        const char* what;
        uint32_t priorType;  // kRegNone: no value before
        TextView type;
        Text expected;
    };
    const Case cases[] = {
        {"append to A, B", kRegMultiSz, u"APPEND", Items({u"A", u"B", u"C"})},
        {"append to nothing", kRegNone, u"APPEND", Items({u"C"})},
        {"append to a string", kRegSz, u"APPEND", Items({u"C"})},
        {"prepend to A, B", kRegMultiSz, u"PREPEND", Items({u"C", u"A", u"B"})},
        {"prepend to nothing", kRegNone, u"PREPEND", Items({u"C"})},
        {"prepend to a string", kRegSz, u"PREPEND", Items({u"C"})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a value name of its own, m1 to m6, so that what one case wrote cannot
        // pass for the prior value of the next.
        const Text name = u"m" + IntToText(++n);
        uint32_t error = 0;
        if (c.priorType == kRegMultiSz)
            RegWriteMultiString(kHkeyCurrentUser, Key(), name, u"", error, Items({u"A", u"B"}));
        if (c.priorType == kRegSz) RegWriteString(kHkeyCurrentUser, Key(), name, u"", error, u"old");
        ASSERT_TRUE(Write(WriteFields(name, u"C", Text(c.type))));
        // A prior value of another type is replaced together with its type: after the string
        // "old", APPEND of C leaves a multi-string that holds just C.
        EXPECT_EQ(TypeOf(name), kRegMultiSz);
        EXPECT_EQ(MultiString(name), c.expected);
    }
}

TEST_F(WriteRegistryTest, FailuresOfTheDataGoThroughTheErrorProcessing) {
    // The PROMPT policy and a run that is not silent let a failure reach the question. The answer
    // No gives the write up but lets the operation end normally, which is why Write still returns
    // true.
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"PROMPT");
    qiv::Run().SilentMode = false;
    answer_ = NativeAnswer::No;
    // INTEGER data that is no number fails with 1700 and asks.
    ASSERT_TRUE(Write(WriteFields(u"n", u"twelve", u"INTEGER")));
    // Root, key, value name and data joined by backslashes. The question ends with this text, and
    // a success line would contain it, so it serves both checks.
    const Text detail = u"HKEY_CURRENT_USER\\" + Key() + u"\\n\\twelve";
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(thread_.ErrorQuestion, NativeEngineHost().SystemErrorMessage(1700) + u"\r\r" + detail);
    EXPECT_TRUE(HasLogLine(u"        <NATIVE ERROR>"));
    // An unknown type writes nothing and is skipped without a question.
    ASSERT_TRUE(Write(WriteFields(u"u", u"x", u"DWORD")));
    // The count still stands at the one question of the INTEGER case.
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(TypeOf(u"n"), 0u);
    EXPECT_EQ(TypeOf(u"u"), 0u);
    // Neither failure leaves an undo element; neither logs a success line.
    EXPECT_EQ(PendingNativeLog().Elements.Count(), 0);
    EXPECT_FALSE(HasLogLine(u"        < " + detail + u" >"));
}

TEST_F(WriteRegistryTest, RecordsTheUndoElementUnlessTheNoUndoFlagIsSet) {
    // The last argument sets the no-undo flag. "1|" is the root code of HKEY_CURRENT_USER with no
    // computer after the bar.
    ASSERT_TRUE(Write(WriteFields(u"kept", u"1", u"STRING", u"", u"1|", true)));
    EXPECT_EQ(PendingNativeLog().Elements.Count(), 0);
    ASSERT_TRUE(Write(WriteFields(u"v", u"1", u"STRING", u"new")));
    NativeLogLists& pending = PendingNativeLog();
    ASSERT_EQ(pending.Elements.Count(), 1);
    EXPECT_EQ(pending.Elements[0], kUndoDeleteRegistry);
    const std::vector<Text> items = SplitNativeLogData(pending.Data[0]);
    // The checks below read items 0 to 3, so a shorter record has to stop the test here.
    ASSERT_GE(items.size(), 4u);
    // The root is stored as its handle value read as a signed 32-bit number: HKEY_CURRENT_USER is
    // 0x80000001, and 2147483649 - 4294967296 = -2147483647. A computer name would follow the bar.
    EXPECT_EQ(items[0], u"-2147483647|");
    EXPECT_EQ(items[1], Key(u"new"));
    EXPECT_EQ(items[2], u"v");
    EXPECT_EQ(items[3], Key(u"new"));
}

TEST_F(WriteRegistryTest, TheRootAndTheRemoteComputerOfTheElement) {
    // Under HKEY_LOCAL_MACHINE the root is recorded as its handle value.
    const Text machineKey = Key(u"hklm");
    TStringList fields = WriteFields(u"v", u"1", u"STRING", u"hklm", u"2|");
    ASSERT_TRUE(Write(fields));
    // A reference to the live lists, not a copy: the counts checked below grow with the later
    // writes of this test.
    NativeLogLists& pending = PendingNativeLog();
    ASSERT_EQ(pending.Elements.Count(), 1);
    EXPECT_EQ(SplitNativeLogData(pending.Data[0])[0], u"-2147483646|");
    EXPECT_TRUE(RegValueExists(kHkeyLocalMachine, machineKey, u"v", u""));
    uint32_t error = 0;
    RegRemoveKeyTree(kHkeyLocalMachine, u"Software\\QivTest\\" + folder_.filename().u16string(), u"", error);
    // A remote computer given with HKEY_CURRENT_USER is left out.
    ASSERT_TRUE(Write(WriteFields(u"r", u"1", u"STRING", u"", u"1|nosuchhost")));
    EXPECT_TRUE(RegValueExists(kHkeyCurrentUser, Key(), u"r", u""));
    ASSERT_EQ(pending.Elements.Count(), 2);
    EXPECT_EQ(SplitNativeLogData(pending.Data[1])[0], u"-2147483647|");
    // With HKEY_LOCAL_MACHINE it is used: a computer that cannot be
    // reached fails the write, and the element goes again.
    ASSERT_TRUE(Write(WriteFields(u"r", u"1", u"STRING", u"", u"2|nosuchhost")));
    // Write returns true although nothing was written, so the unchanged count is what shows that
    // the element was taken back.
    EXPECT_EQ(pending.Elements.Count(), 2);
#ifndef _WIN32
    // The in-memory registry answers to its own name, given without the
    // two backslashes that the operation puts in front.
    ASSERT_TRUE(Write(WriteFields(u"r", u"1", u"STRING", u"remote", u"2|HOSTREG")));
    // HOSTREG is the same in-memory registry, so a value written through the computer name is
    // found by a local read.
    EXPECT_TRUE(RegValueExists(kHkeyLocalMachine, Key(u"remote"), u"r", u""));
    ASSERT_EQ(pending.Elements.Count(), 3);
    EXPECT_EQ(SplitNativeLogData(pending.Data[2])[0], u"-2147483646|\\\\HOSTREG");
    RegRemoveKeyTree(kHkeyLocalMachine, u"Software\\QivTest\\" + folder_.filename().u16string(), u"", error);
#endif
}

TEST_F(WriteRegistryTest, AKeyThatCannotBeWrittenFollowsTheErrorPolicy) {
    struct Case {
        const char* what;
        TextView policy;
        NativeAnswer answer;
        bool liftOnQuestion;  // the question's answer comes after the key is writable
        // result is what Write returns. It is false just in the cases that cancel, so a failure
        // that was ignored or answered with No still counts as a normal end.
        bool result, written, cancelled, asked;
        TextView policyAfter;
    };
    // The policy is matched in any case, as "abort" shows. The two "to All" answers also change
    // NATIVE_ERROR, to IGNORE or RETRY, so later failures follow them without a question. The
    // first two cases carry the answer Cancel, although no question may be asked there.
    const Case cases[] = {
        {"ignore", u"IGNORE", NativeAnswer::Cancel, false, true, false, false, false, u"IGNORE"},
        {"abort", u"abort", NativeAnswer::Cancel, false, false, false, true, false, u"abort"},
        {"ask, No", u"PROMPT", NativeAnswer::No, false, true, false, false, true, u"PROMPT"},
        {"ask, Yes", u"PROMPT", NativeAnswer::Yes, true, true, true, false, true, u"PROMPT"},
        {"ask, Cancel", u"PROMPT", NativeAnswer::Cancel, false, false, false, true, true, u"PROMPT"},
        {"ask, No to All", u"PROMPT", NativeAnswer::NoToAll, false, true, false, false, true, u"IGNORE"},
        {"ask, Yes to All", u"PROMPT", NativeAnswer::YesToAll, true, true, true, false, true, u"RETRY"},
    };
    qiv::Run().SilentMode = false;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text subkey = u"denied" + IntToText(++n);
        ScopedRegistryDenial denial(kHkeyCurrentUser, Key(subkey));
        ScriptVariables().SetItem(u"NATIVE_ERROR", c.policy);
        // The abort case sets this variable, so without the reset the case after it would start
        // out as cancelled.
        ScriptVariables().SetItem(u"QUAV_IsCancelled", u"FALSE");
        questions_.clear();
        // The hook refers to the denial and the case of this round, so each round has to install
        // its own.
        NativeQuestionHook() = [&](const NativeQuestion& question) {
            questions_.push_back(question.Message);
            // The key has to become writable before Yes is returned, because the retry starts
            // right after the answer and would otherwise fail and ask again.
            if (c.liftOnQuestion) denial.Lift();
            return c.answer;
        };
        // Starts each case with empty undo lists, so that the count at the end is 0 or 1 for this
        // case alone.
        ClearPending();
        EXPECT_EQ(Write(WriteFields(u"v", u"data", u"STRING", subkey)), c.result);
        EXPECT_EQ(RegValueExists(kHkeyCurrentUser, Key(subkey), u"v", u""), c.written);
        EXPECT_EQ(TextToBoolean(GetVariable(u"QUAV_IsCancelled")), c.cancelled);
        EXPECT_EQ(questions_.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(GetVariable(u"NATIVE_ERROR"), c.policyAfter);
        // The element of a write that did not happen is dropped.
        EXPECT_EQ(PendingNativeLog().Elements.Count(), c.written ? 1 : 0);
    }
}

TEST_F(WriteRegistryTest, NestedWritesReplaceTheKindAndTheRecord) {
    // Kind and Parameters are set to another operation's values first, to show that a nested write
    // overwrites both and does not put them back.
    thread_.Kind = u"Create File Type";
    thread_.Parameters = u"a,b";
    ASSERT_TRUE(thread_.WriteRegistryString(kHkeyCurrentUser, Key(), u"s", u"one", true));
    ASSERT_TRUE(thread_.WriteRegistryInteger(kHkeyCurrentUser, Key(), u"", 5, false));
    EXPECT_EQ(thread_.Kind, kNativeWriteRegistry);
    // The fields are the no-undo flag, the root code, the key, the empty value name, the data and
    // the type. They belong to the second write, since the record holds the latest one.
    EXPECT_EQ(thread_.Parameters, u"FALSE,1," + Key() + u",,5,INTEGER");
    uint32_t error = 0, number = 0;
    Text text;
    EXPECT_TRUE(RegReadString(kHkeyCurrentUser, Key(), u"s", error, text));
    EXPECT_EQ(text, u"one");
    EXPECT_TRUE(RegReadDWord(kHkeyCurrentUser, Key(), u"", error, number));
    EXPECT_EQ(number, 5u);
    // Only the write without the no-undo flag is recorded.
    EXPECT_EQ(PendingNativeLog().Elements.Count(), 1);
}

TEST_F(WriteRegistryTest, TheOperationWritesInTheViewOfItsPlatformAndSwitchesBack) {
    const Text key = u"Software\\QivTest\\" + folder_.filename().u16string();
    // Looks for the value in the 64-bit or the 32-bit view and then resets the view. PlatformName
    // stays changed, so code that runs after a call has to set it again.
    const auto existsInView = [&key](bool wide) {
        qiv::Run().PlatformName = wide ? u"x64" : u"Win32";
        NativeEngineHost().ApplyRegistryView();
        const bool exists = RegValueExists(kHkeyLocalMachine, key, u"v", u"");
        NativeEngineHost().ResetRegistryView();
        return exists;
    };
    qiv::Run().PlatformName = u"x64";
    ASSERT_TRUE(Write(WriteFields(u"v", u"1", u"STRING", u"", u"2|")));
    // The write went to the 64-bit view only, and this thread's view is the
    // 32-bit one again afterwards.
    EXPECT_FALSE(RegValueExists(kHkeyLocalMachine, key, u"v", u""));
    EXPECT_TRUE(existsInView(true));
    EXPECT_FALSE(existsInView(false));
    qiv::Run().PlatformName = u"x64";
    // The key exists in the 64-bit view alone, so the removal has to run in that view and would
    // miss the key in the default one.
    NativeEngineHost().ApplyRegistryView();
    uint32_t error = 0;
    RegRemoveKeyTree(kHkeyLocalMachine, key, u"", error);
    NativeEngineHost().ResetRegistryView();
}

TEST_F(WriteRegistryTest, AnUnknownKindEndsNormallyWithItsLogLines) {
    // The operation needs no fields here: an empty list with a kind that nothing handles still
    // returns true.
    EXPECT_TRUE(RunOperation(thread_, u"Frobnicate Things", TStringList()));
    EXPECT_TRUE(HasLogLine(u"        <Frobnicate Things>"));
    EXPECT_TRUE(HasLogLine(u"        </Frobnicate Things>"));
}

TEST(NativeRoots, CodesNamesAndMachines) {
    // Code 4 has no root of its own here. The record serializer replaces it with 1 or 2, depending
    // on ALLUSERS, before a field reaches this function.
    const std::pair<int32_t, uint32_t> codes[] = {
        {0, kHkeyClassesRoot}, {1, kHkeyCurrentUser}, {2, kHkeyLocalMachine}, {3, kHkeyUsers}, {4, 0}, {-1, 0}};
    for (const auto& [code, root] : codes) EXPECT_EQ(NativeRootForCode(code), root) << code;
    EXPECT_EQ(NativeRootName(kHkeyUsers), u"HKEY_USERS");
    // A root without a code also has no name, and the answer is an empty text instead of an error.
    EXPECT_EQ(NativeRootName(kHkeyCurrentConfig), u"");
    EXPECT_EQ(WithMachinePrefix(u"pc"), u"\\\\pc");
    EXPECT_EQ(WithMachinePrefix(u"\\\\pc"), u"\\\\pc");
    // An empty name stays empty, so "no computer" does not turn into two bare backslashes.
    EXPECT_EQ(WithMachinePrefix(u""), u"");
}

}  // namespace
}  // namespace qiv
