// The variable and string statements: each statement run through the
// dispatch on a one-statement script, its written variables compared; the
// pure computations of "Mathematics" and "Parse String" as tables; the
// system table replaced where a branch needs a file system state a test
// cannot make portably; one script run through the executor.
#include "executor/variable_statements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "engines/native_journal.h"
#include "executor/command_table.h"
#include "executor/worker_wait.h"
#include "tests/executor/one_statement.h"
#include "media/url_download.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using test::OneStatement;
using test::ScopedValue;

// Every case starts with an empty store, no language, the process-wide
// values the statements change put back afterwards.
class VariableStatementsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearVariables(); }
    void TearDown() override { ClearVariables(); }

    // Dispatches `command` with `params` as its parameters 1, 2, ...
    static void RunStatement(const Text& command, std::initializer_list<Text> params) {
        // Builds a new statement per call, so nothing is kept between calls. Tests that expect an
        // exception dispatch their own statement instead.
        OneStatement s(command, params);
        EXPECT_EQ(DispatchStatement(s.run), StatementOutcome::Next);
    }

    // With no language set, texts are only expanded and not translated.
    ScopedValue<Text> language_{qiv::Run().CurrentLanguage, Text()};
    ScopedValue<THashedStringList> persisted_{Globals().PersistedVariables};
    // Starts from a default generator, so a seed left by another test cannot change the draws.
    ScopedValue<MathematicsGenerator> random_{MathematicsRandom(), MathematicsGenerator{}};
    // Saves the table of system functions, so a test may overwrite entries without restoring them.
    ScopedValue<VariableStatementSystemFunctions> system_{VariableStatementSystem()};
};

// Turns an engine path into one the standard library understands on every platform: outside
// Windows a backslash is an ordinary character of a file name, not a separator.
fs::path FsPath(const Text& path) {
    Text p = path;
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    return fs::path(p);
}

// A fresh folder under the system's temporary folder, removed afterwards;
// Text() is its path as the engine writes it, without a trailing delimiter.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        // The random number keeps runs at the same time out of each other's folder.
        path_ = fs::temp_directory_path() / ("qiv-strings-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // process from inside a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    // Strips separators from the end, so callers can append their own without making a pair.
    Text TextForm() const {
        Text text = path_.u16string();
        while (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
        return text;
    }

private:
    fs::path path_;
};

// ---- Set Variable ---------------------------------------------------------

// A change of NATIVE_LOGGING first appends the elements recorded so far at
// the base in force before it; a new base gets its four journals, and one
// where they cannot be made is refused (the default comes back) without
// moving anything; "FALSE" stops recording without moving anything.
TEST_F(VariableStatementsTest, NativeLoggingAppendsWhatWasRecordedAtTheOldBase) {
    // Starts with nothing recorded, so the counts below are exact.
    ScopedValue<NativeLogLists> pending(PendingNativeLog(), NativeLogLists());
    const TempFolder folder;
    Text root = folder.TextForm();
    for (char16_t& c : root)
        if (c == u'/') c = u'\\';
    const Text oldBase = root + u"\\old";
    const Text newBase = root + u"\\new";
    // With true the journals are made if they are not there; with false, as used further down, the
    // call only looks.
    ASSERT_TRUE(NativeLogsExist(oldBase, true));
    // Puts the base straight into the store. Going through the statement would already trigger the
    // behaviour under test.
    ScriptVariables().SetItem(u"NATIVE_LOGGING", oldBase);
    NativeLogElement(u"Create File", u"C:\\first");

    RunStatement(u"Set Variable", {u"NATIVE_LOGGING", newBase});
    EXPECT_EQ(GetVariable(u"NATIVE_LOGGING"), newBase);
    EXPECT_EQ(PendingNativeLog().Count(), 0);
    const NativeLogLists old = ReadNativeLogs(oldBase);
    ASSERT_EQ(old.Count(), 1);
    // The journal keeps the step that undoes the recorded one, so a created file appears as a
    // deletion.
    EXPECT_EQ(old.Elements[0], u"Delete File");
    EXPECT_EQ(old.Data[0], u"C:\\first");
    ASSERT_TRUE(NativeLogsExist(newBase, false));
    EXPECT_EQ(ReadNativeLogs(newBase).Count(), 0);

    NativeLogElement(u"Create File", u"C:\\second");
    // The parent folder does not exist, so no journal can be made below it.
    const Text unusable = root + u"\\missing\\journal";
    RunStatement(u"Set Variable", {u"NATIVE_LOGGING", unusable});
    EXPECT_EQ(GetVariable(u"NATIVE_LOGGING"), u"");
    // The refused attempt must not leave even the parent folder behind.
    EXPECT_FALSE(fs::exists(folder.Path() / "missing"));
    EXPECT_EQ(PendingNativeLog().Count(), 1) << "kept for the base in force later";
    EXPECT_EQ(ReadNativeLogs(newBase).Count(), 0);

    // Back to the default: what was recorded goes to the base in force.
    ScriptVariables().SetItem(u"NATIVE_LOGGING", newBase);
    RunStatement(u"Set Variable", {u"NATIVE_LOGGING", u""});
    EXPECT_EQ(PendingNativeLog().Count(), 0);
    const NativeLogLists moved = ReadNativeLogs(newBase);
    ASSERT_EQ(moved.Count(), 1);
    EXPECT_EQ(moved.Data[0], u"C:\\second");

    ScriptVariables().SetItem(u"NATIVE_LOGGING", newBase);
    NativeLogElement(u"Create File", u"C:\\third");
    RunStatement(u"Set Variable", {u"NATIVE_LOGGING", u"FALSE"});
    EXPECT_EQ(GetVariable(u"NATIVE_LOGGING"), u"FALSE");
    // The third element is still pending, and the journal still holds only the second.
    EXPECT_EQ(PendingNativeLog().Count(), 1);
    EXPECT_EQ(ReadNativeLogs(newBase).Count(), 1);
    NativeLogElement(u"Create File", u"C:\\fourth");
    EXPECT_EQ(PendingNativeLog().Count(), 1) << "nothing is recorded";
}

// The suffix is a marker followed by a flag: A$QUAV$QUAV$TRUE sets A and also lists it as
// persisted. Setting it twice updates the value but must not list the name twice.
TEST_F(VariableStatementsTest, SetVariablePersistenceSuffix) {
    RunStatement(u"Set Variable", {u"A$QUAV$QUAV$TRUE", u"one"});
    RunStatement(u"Set Variable", {u"A$QUAV$QUAV$TRUE", u"two"});
    EXPECT_EQ(GetVariable(u"A"), u"two");
    EXPECT_EQ(Globals().PersistedVariables.Count(), 1);
    EXPECT_EQ(Globals().PersistedVariables.IndexOf(u"A"), 0);

    // Any text after the marker but exactly "TRUE" names without persisting.
    for (const Text& suffix : {Text(u"FALSE"), Text(u"true"), Text()}) {
        RunStatement(u"Set Variable", {u"B$QUAV$QUAV$" + suffix, u"x"});
        EXPECT_EQ(GetVariable(u"B"), u"x");
        EXPECT_LT(Globals().PersistedVariables.IndexOf(u"B"), 0) << ToUtf8(suffix);
        // Removes the variable, so the next suffix has to create it again and cannot pass on the
        // old value.
        DeleteVariable(u"B");
    }
}

TEST_F(VariableStatementsTest, SetVariableNamesAndValues) {
    SetVariable(u"OTHER", u"v", u"Test");
    // The signs around the name are taken off and the variable between them is set, while the
    // value is expanded.
    RunStatement(u"Set Variable", {u"$REF$", u"[$OTHER$]"});
    EXPECT_EQ(GetVariable(u"REF"), u"[v]");
    EXPECT_TRUE(IsVariableDefined(u"REF"));

    // QZ_VERSION stays as it is, in any letter case.
    SetVariable(u"QZ_VERSION", u"9.1", u"Test");
    for (const Text& name : {Text(u"QZ_VERSION"), Text(u"qz_Version"), Text(u"QZ_VERSION$QUAV$QUAV$TRUE")}) {
        RunStatement(u"Set Variable", {name, u"hacked"});
        EXPECT_EQ(GetVariable(u"QZ_VERSION"), u"9.1") << ToUtf8(name);
    }
    // The persistence suffix has no effect on this name either: it is not listed.
    EXPECT_LT(Globals().PersistedVariables.IndexOf(u"QZ_VERSION"), 0);
}

// Setting ABORT also carries its value into QUAV_IsCancelled, matched in any letter case but only
// as the whole name.
TEST_F(VariableStatementsTest, SetVariableAbortReachesTheCancelState) {
    RunStatement(u"Set Variable", {u"ABORT", u"TRUE"});
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");
    RunStatement(u"Set Variable", {u"abort", u"FALSE"});
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"FALSE");
    // Another name leaves the cancel state alone.
    RunStatement(u"Set Variable", {u"ABORTED", u"TRUE"});
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"FALSE");
}

TEST_F(VariableStatementsTest, SetVariableTimeout) {
    // A text that is no number gives 10. $1E is read as hexadecimal, 1 * 16 + 14 = 30, and a
    // leading blank is accepted.
    const struct {
        Text value;
        int timeout;
    } cases[] = {{u"30", 30}, {u"abc", 10}, {u"", 10}, {u"$1E", 30}, {u" 7", 7}};
    for (const auto& c : cases) {
        // Moves the timeout away from 10 first, so a case that expects 10 proves that the
        // statement set it.
        SetDownloadTimeout(u"99");
        RunStatement(u"Set Variable", {u"quav_timeout", c.value});
        EXPECT_EQ(DownloadTimeout(), c.timeout) << ToUtf8(c.value);
    }
    // The fixture does not save the timeout, so it is put back by hand.
    SetDownloadTimeout(u"10");
}

// Changing the progress text also reads PROGRESS as a number. The variable is written before that
// reading fails, so it keeps its new value despite the exception, and the worker must not be left
// marked as busy.
TEST_F(VariableStatementsTest, SetVariableProgressNeedsAWholeNumber) {
    SetVariable(u"PROGRESS", u"half", u"Test");
    OneStatement text(u"Set Variable", {u"PROGRESSTEXT", u"Copying"});
    EXPECT_THROW(DispatchStatement(text.run), EConvertError);
    EXPECT_EQ(GetVariable(u"PROGRESSTEXT"), u"Copying");
    EXPECT_FALSE(WorkerBusy());
    // Replaces the unreadable "half" with a number, after which the same path succeeds.
    RunStatement(u"Set Variable", {u"PROGRESS", u"50"});
    EXPECT_EQ(GetVariable(u"PROGRESS"), u"50");
    EXPECT_FALSE(WorkerBusy());
}

// Without a language this statement behaves like a plain assignment: the value is expanded and the
// signs around the name are dropped.
TEST_F(VariableStatementsTest, LocalizationVariableWithoutLanguageExpands) {
    SetVariable(u"PRODUCT", u"Tool", u"Test");
    RunStatement(u"Localization Variable", {u"$title$", u"Install $PRODUCT$"});
    EXPECT_EQ(GetVariable(u"TITLE"), u"Install Tool");
}

// ---- String family ----------------------------------------------------

TEST_F(VariableStatementsTest, StringLengthAndPosition) {
    // The variable must exist. An undefined reference stays as text, and $EMPTY$ would then count
    // 7 characters.
    SetVariable(u"EMPTY", u"", u"Test");
    RunStatement(u"Get String Length", {u"$EMPTY$", u"LEN"});
    EXPECT_EQ(GetVariable(u"LEN"), u"0");
    // A character outside the basic plane counts two units.
    RunStatement(u"Get String Length", {u"a\U0001F600b", u"$len$"});
    EXPECT_EQ(GetVariable(u"LEN"), u"4");

    // Positions count from 1, and 0 means not found, which is also the answer for an empty search
    // text. "-1" switches the ignoring of case on, while an empty flag leaves it off.
    const struct {
        Text find, text, ignoreCase, position;
    } cases[] = {
        {u"", u"ABC", u"FALSE", u"0"},   {u"b", u"ABC", u"FALSE", u"0"}, {u"b", u"ABC", u"TRUE", u"2"},
        {u"C", u"ABCABC", u"", u"3"},    {u"ABCD", u"ABC", u"TRUE", u"0"}, {u"b", u"ABC", u"-1", u"2"},
    };
    for (const auto& c : cases) {
        RunStatement(u"Get String Position", {u"POS", c.find, c.text, c.ignoreCase});
        EXPECT_EQ(GetVariable(u"POS"), c.position) << ToUtf8(c.find) << " in " << ToUtf8(c.text);
    }
}

// The result is TRUE only for a match that is not empty: x* does match "abc" at its start, but
// with no characters, and so counts as FALSE.
TEST_F(VariableStatementsTest, MatchRegularExpression) {
    const struct {
        Text pattern, subject, result;
    } cases[] = {
        {u"^[0-9]+$", u"12345", u"TRUE"},
        {u"^[0-9]+$", u"12a45", u"FALSE"},
        {u"x*", u"abc", u"FALSE"},  // only an empty match
        {u"B", u"abc", u"FALSE"},   // case-sensitive
    };
    for (const auto& c : cases) {
        RunStatement(u"Match Regular Expression", {u"$M$", c.pattern, c.subject});
        EXPECT_EQ(GetVariable(u"M"), c.result) << ToUtf8(c.pattern);
    }
    // The bracket is never closed, which shows only at the end of the three characters, hence
    // offset 3.
    OneStatement bad(u"Match Regular Expression", {u"M", u"a(b", u"ab"});
    try {
        DispatchStatement(bad.run);
        ADD_FAILURE() << "no error for a broken pattern";
    } catch (const Exception& e) {
        // Compares only the beginning of the message. The wording after the offset is left open.
        EXPECT_EQ(ToUtf8(e.Message()).rfind("Error in regular expression at offset 3: ", 0), 0u) << ToUtf8(e.Message());
    }
}

TEST_F(VariableStatementsTest, FormatString) {
    // Placeholders are filled one number after another, and text already inserted is searched too:
    // {0}-{1} with the arguments "{1}" and "b" first becomes {1}-{1} and then b-b. A placeholder
    // without an argument stays as it is.
    const struct {
        Text templ, arguments, result;
    } cases[] = {
        {u"{0}-{1}", u"a\r\nb", u"a-b"},
        {u"{0}-{1}", u"{1}\r\nb", u"b-b"},
        {u"{0}{1}{2}", u"a\r\nb", u"ab{2}"},
        {u"[{0}][{1}]", u"a\r\n", u"[a][{1}]"},        // CR LF ends the one argument
        {u"{0}|{1}|{2}", u"a\r\n\r\nb", u"a||b"},      // the middle argument is empty
        {u"{0}{0}", u"x", u"xx"},
        {u"{1}", u"a\r\nb\r\n", u"b"},
        {u"{0}", u"a\rb", u"a\rb"},                    // a lone CR separates nothing
        {u"{0}", u"", u"{0}"},
    };
    for (const auto& c : cases) {
        RunStatement(u"Format String", {u"OUT", c.templ, c.arguments});
        EXPECT_EQ(GetVariable(u"OUT"), c.result) << ToUtf8(c.templ) << " / " << ToUtf8(c.arguments);
    }
    // $NEWLINE$ (predefined as CR LF) separates the arguments in a script.
    SetVariable(u"NEWLINE", u"\r\n", u"Test");
    RunStatement(u"Format String", {u"OUT", u"{1}{0}", u"x$NEWLINE$y"});
    EXPECT_EQ(GetVariable(u"OUT"), u"yx");
}

// The value is path-expanded before its case changes, so the doubled backslash becomes single.
// "TRUE" gives upper case and "no" gives lower case; the second call works on the result of the
// first.
TEST_F(VariableStatementsTest, ConvertCase) {
    SetVariable(u"V", u"MiXed\\\\Path", u"Test");
    RunStatement(u"Convert Case", {u"V", u"TRUE"});
    EXPECT_EQ(GetVariable(u"V"), u"MIXED\\PATH");
    RunStatement(u"Convert Case", {u"V", u"no"});
    EXPECT_EQ(GetVariable(u"V"), u"mixed\\path");
}

TEST_F(VariableStatementsTest, ReplaceString) {
    // A line break that is still in the result is stored as the text $NEWLINE$. The search runs
    // before that step, so "e\r\nt" can still match and take the break away.
    const struct {
        Text value, find, replacement, ignoreCase, all, result;
    } cases[] = {
        {u"a-b-c", u"-", u"+", u"FALSE", u"FALSE", u"a+b-c"},
        {u"a-b-c", u"-", u"+", u"FALSE", u"TRUE", u"a+b+c"},
        {u"aXbxc", u"x", u"_", u"TRUE", u"TRUE", u"a_b_c"},
        {u"aXbxc", u"x", u"_", u"FALSE", u"TRUE", u"aXb_c"},
        {u"AbAb", u"b", u"", u"TRUE", u"FALSE", u"AAb"},     // unmatched parts keep their case
        {u"abc", u"", u"z", u"TRUE", u"TRUE", u"abc"},
        {u"aaa", u"a", u"aa", u"FALSE", u"TRUE", u"aaaaaa"}, // the inserted text is not searched again
        {u"one\r\ntwo", u"x", u"y", u"FALSE", u"FALSE", u"one$NEWLINE$two"},
        {u"one\r\ntwo", u"e\r\nt", u"-", u"FALSE", u"FALSE", u"on-wo"},
    };
    for (const auto& c : cases) {
        // The statement overwrites its own source variable, so each case sets it anew.
        SetVariable(u"V", c.value, u"Test");
        RunStatement(u"Replace String", {u"$V$", c.find, c.replacement, c.ignoreCase, c.all});
        EXPECT_EQ(GetVariable(u"V"), c.result) << ToUtf8(c.value) << " / " << ToUtf8(c.find);
    }
}

// Calls the splitting function directly, without store or dispatch.
TEST(ParseStringTest, Pieces) {
    // Mode 0 splits at the first delimiter and mode 1 at the last; without a match the whole text
    // goes to the first piece in mode 0 and to the second in mode 1. Modes 2 and 3 read the
    // delimiter as a count from the left or from the right: "2" on abcdef gives ab and cdef, or
    // abcd and ef. Too large a count gives everything to the first piece in mode 2, but two empty
    // pieces in mode 3.
    const struct {
        Text source, delimiter;
        int mode;
        bool ignoreCase, trim;
        Text first, second;
    } cases[] = {
        {u"a,b,c", u",", 0, false, false, u"a", u"b,c"},
        {u"a,b,c", u",", 1, false, false, u"a,b", u"c"},
        {u"a,b,c", u";", 0, false, false, u"a,b,c", u""},
        {u"a,b,c", u";", 1, false, false, u"", u"a,b,c"},
        {u"a::b::c", u"::", 0, false, false, u"a", u"b::c"},
        {u"a::b::c", u"::", 1, false, false, u"a::b", u"c"},
        {u"abc", u"", 0, false, false, u"abc", u""},
        {u"abcdef", u"2", 2, false, false, u"ab", u"cdef"},
        {u"abcdef", u"0", 2, false, false, u"", u"abcdef"},
        {u"abcdef", u"9", 2, false, false, u"abcdef", u""},
        {u"abcdef", u"x", 2, false, false, u"", u""},
        {u"abcdef", u"2", 3, false, false, u"abcd", u"ef"},
        {u"abcdef", u"6", 3, false, false, u"", u""},
        {u"abcdef", u"x", 3, false, false, u"", u""},
        {u"abcdef", u"2", 4, false, false, u"", u""},
        {u"AxB", u"X", 0, true, false, u"A", u"B"},
        {u"AxB", u"X", 0, false, false, u"AxB", u""},
        {u" a \t, b\r\n", u",", 0, false, true, u"a", u"b"},
        {u" a , b ", u",", 0, false, false, u" a ", u" b "},
    };
    for (const auto& c : cases) {
        const ParsedPieces pieces = SplitForParseString(c.source, c.delimiter, c.mode, c.ignoreCase, c.trim);
        EXPECT_EQ(pieces.First, c.first) << ToUtf8(c.source) << " mode " << c.mode << " by " << ToUtf8(c.delimiter);
        EXPECT_EQ(pieces.Second, c.second) << ToUtf8(c.source) << " mode " << c.mode << " by " << ToUtf8(c.delimiter);
    }
}

TEST_F(VariableStatementsTest, ParseStringWritesItsResults) {
    SetVariable(u"SRC", u"C:\\\\dir\\\\file.txt", u"Test");
    // Mode 1 splits at the last backslash of C:\dir\file.txt, so the folder goes to the first
    // result and the file name to the second.
    RunStatement(u"Parse String", {u"$SRC$", u"\\", u"head", u"tail", u"1", u"FALSE", u"FALSE"});
    // The source is path-expanded: its doubled backslashes collapse first.
    EXPECT_EQ(GetVariable(u"HEAD"), u"C:\\dir");
    EXPECT_EQ(GetVariable(u"TAIL"), u"file.txt");

    // An empty name writes nothing; the other result is still written.
    RunStatement(u"Parse String", {u"x=1", u"=", u"", u"VALUE", u"0", u"", u""});
    EXPECT_EQ(GetVariable(u"VALUE"), u"1");
    EXPECT_FALSE(IsVariableDefined(u""));

    // The mode is read as a number, and a word there raises the conversion error.
    OneStatement badMode(u"Parse String", {u"a,b", u",", u"P", u"Q", u"first"});
    EXPECT_THROW(DispatchStatement(badMode.run), EConvertError);
}

// ---- Mathematics --------------------------------------------------------

TEST_F(VariableStatementsTest, MathematicsOperations) {
    // Whole numbers are 64 bits wide and wrap around on overflow. Division cuts toward zero, so -7
    // by 2 gives -3 with remainder -1. A decimal point in either operand switches to floating
    // point: 7 by 2 is 3, but 1 by 3.0 is 0.333333333333333. The shift count is taken modulo 64,
    // so 65 shifts by one, and the right shift fills with zeros: -1 by 60 leaves 15. What cannot
    // be computed gives the empty text.
    const struct {
        Text a, b, op, result;
    } cases[] = {
        {u"7", u"2", u"0", u"9"},
        {u"7", u"2", u"1", u"5"},
        {u"7", u"-2", u"2", u"-14"},
        {u"7", u"2", u"3", u"3"},
        {u"-7", u"2", u"3", u"-3"},
        {u"-7", u"2", u"4", u"-1"},
        {u"7", u"-2", u"4", u"1"},
        {u"1", u"0", u"3", u""},
        {u"1", u"0", u"4", u""},
        {u"12", u"10", u"5", u"8"},
        {u"12", u"10", u"6", u"14"},
        {u"12", u"10", u"7", u"6"},
        {u"1", u"64", u"8", u"1"},
        {u"1", u"63", u"8", u"-9223372036854775808"},
        {u"1", u"65", u"8", u"2"},
        {u"-1", u"60", u"9", u"15"},
        {u"0", u"x", u"10", u"-1"},   // B is not read for op 10
        {u"A", u"", u"11", u"65"},
        {u"", u"", u"11", u""},
        {u"65", u"", u"12", u"A"},
        {u"65601", u"", u"12", u"A"}, // the low 16 bits
        {u"1.5", u"1.5", u"0", u"3"},
        {u"1", u"3.0", u"3", u"0.333333333333333"},
        {u"2.5", u"4", u"2", u"10"},
        {u"1", u"0.0", u"3", u""},
        {u"1.5", u"2", u"4", u""},    // no floating point for op 4
        {u"9223372036854775807", u"1", u"0", u"-9223372036854775808"},
        {u"-9223372036854775808", u"-1", u"3", u"-9223372036854775808"},
        {u"$10", u"0x10", u"0", u"32"},
        {u"abc", u"1", u"0", u""},
        {u"1", u"2", u"x", u""},
        {u"1", u"2", u"16", u""},
    };
    for (const auto& c : cases) {
        SetVariable(u"A", c.a, u"Test");
        SetVariable(u"B", c.b, u"Test");
        // The old value makes an empty result meaningful: it shows that the statement wrote the
        // empty text and did not skip the write.
        SetVariable(u"R", u"stale", u"Test");
        RunStatement(u"Mathematics", {u"$A$", u"$B$", c.op, u"R"});
        EXPECT_EQ(GetVariable(u"R"), c.result) << ToUtf8(c.a) << " op " << ToUtf8(c.op) << " " << ToUtf8(c.b);
    }
}

TEST_F(VariableStatementsTest, MathematicsResultVariable) {
    // The result variable is made before the computation, even when that fails.
    RunStatement(u"Mathematics", {u"1", u"0", u"3", u"quotient"});
    EXPECT_TRUE(IsVariableDefined(u"QUOTIENT"));
    EXPECT_EQ(GetVariable(u"QUOTIENT"), u"");
    // Without a result name nothing is written, the generator still moves.
    RunStatement(u"Mathematics", {u"5", u"", u"14", u""});
    // Operation 14 seeds the generator with its first operand, which happens whether or not the
    // result has a name to go to.
    EXPECT_EQ(MathematicsRandom().State, 5);
}

TEST_F(VariableStatementsTest, MathematicsGenerator) {
    // Before any seed every draw is 0; a range of 0 gives the empty text.
    EXPECT_EQ(ComputeMathematics(u"15", u"10", u""), u"0");
    EXPECT_EQ(ComputeMathematics(u"15", u"0", u""), u"");

    // Operation 13 sets the multiplier and the increment and answers with their sum.
    EXPECT_EQ(ComputeMathematics(u"13", u"1103515245", u"12345"), u"1103527590");
    EXPECT_EQ(ComputeMathematics(u"14", u"42", u""), u"42");
    int32_t state = 42;
    for (int i = 0; i < 5; ++i) {
        // Repeats the generator's step. The product is formed unsigned, where overflow wraps by
        // definition, and is then read as signed. From 42 the first value is -896987621, so the
        // draw below 100 is -21 and the next state is -23763: the remainder keeps the sign, and
        // draws can be negative.
        const int32_t r = static_cast<int32_t>(1103515245u * static_cast<uint32_t>(state) + 12345u);
        EXPECT_EQ(ComputeMathematics(u"15", u"100", u""), IntToText(static_cast<int64_t>(r) % 100)) << i;
        // The remainder, not the full value, feeds the next step.
        state = r % 32767;
        EXPECT_EQ(MathematicsRandom().State, state) << i;
    }
    // The seed keeps its low 32 bits.
    EXPECT_EQ(ComputeMathematics(u"14", u"4294967297", u""), u"1");
    // Seeding again changes only the state. The multiplier and the increment stay as operation 13
    // set them.
    EXPECT_EQ(MathematicsRandom().Multiplier, 1103515245);
    EXPECT_EQ(MathematicsRandom().Increment, 12345);
}

TEST_F(VariableStatementsTest, EvaluateExpressionQuotesVariableValues) {
    SetVariable(u"NAME", u"a b", u"Test");
    SetVariable(u"N", u"12", u"Test");
    // The value goes into the expression inside quotes, so "a b" stays one operand despite its
    // blank. A missing variable stays as a bare reference, which the expression cannot read, hence
    // ERROR. The texts 12 and 9 compare as numbers; by their characters 12 would come first.
    const struct {
        Text expression, result;
    } cases[] = {
        {u"$NAME$ = \"a b\"", u"TRUE"},
        {u"$N$ > \"9\"", u"TRUE"},
        {u"$N$ > \"9\" and $NAME$ = \"x\"", u"FALSE"},
        {u"$N$ >", u"ERROR"},
        {u"$MISSING$ = \"1\"", u"ERROR"},
    };
    for (const auto& c : cases) {
        RunStatement(u"Evaluate Expression", {c.expression, u"result"});
        EXPECT_EQ(GetVariable(u"RESULT"), c.result) << ToUtf8(c.expression);
    }
}

// ---- System-facing statements ------------------------------------------

TEST_F(VariableStatementsTest, GenerateGuid) {
    RunStatement(u"Generate GUID", {u"$G1$"});
    RunStatement(u"Generate GUID", {u"g2"});
    // Braces around five groups of upper-case hexadecimal digits, 8-4-4-4-12.
    const std::regex form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    EXPECT_TRUE(std::regex_match(ToUtf8(GetVariable(u"G1")), form)) << ToUtf8(GetVariable(u"G1"));
    EXPECT_TRUE(std::regex_match(ToUtf8(GetVariable(u"G2")), form)) << ToUtf8(GetVariable(u"G2"));
    // Guards against a constant or repeated value, which would still match the form.
    EXPECT_NE(GetVariable(u"G1"), GetVariable(u"G2"));
}

TEST_F(VariableStatementsTest, GetTemporaryFileMakesAnEmptyFileThatStays) {
    TempFolder folder;
    // The base folder carries its trailing backslash, and the file name is appended to it
    // directly.
    ScopedValue<Text> temp(qiv::Run().TempBaseDir, folder.TextForm() + u"\\");
    RunStatement(u"Get Temporary File", {u"TMP1"});
    RunStatement(u"Get Temporary File", {u"TMP2"});
    const Text first = GetVariable(u"TMP1");
    // The name must begin with the base folder; the remainder is then checked on its own.
    ASSERT_EQ(first.rfind(qiv::Run().TempBaseDir, 0), 0u) << ToUtf8(first);
    const std::string name = ToUtf8(first.substr(qiv::Run().TempBaseDir.size()));
    EXPECT_TRUE(std::regex_match(name, std::regex("^qiv[0-9A-Fa-f]+\\.tmp$"))) << name;
    EXPECT_TRUE(fs::is_regular_file(FsPath(first)));
    EXPECT_EQ(fs::file_size(FsPath(first)), 0u);
    // The first file is still there, so the second call must choose another name.
    EXPECT_NE(first, GetVariable(u"TMP2"));
    EXPECT_TRUE(fs::is_regular_file(FsPath(GetVariable(u"TMP2"))));
}

TEST_F(VariableStatementsTest, GetEnvironment) {
    RunStatement(u"Get Environment", {u"NO_SUCH_VARIABLE", u"E"});
    // An unknown name comes back as the unexpanded reference between percent signs, not as empty
    // text.
    EXPECT_EQ(GetVariable(u"E"), u"%NO_SUCH_VARIABLE%");
    RunStatement(u"Get Environment", {u"PATH", u"$E$"});
    EXPECT_FALSE(GetVariable(u"E").empty());
    EXPECT_NE(GetVariable(u"E"), u"%PATH%");
    // The whole environment, one entry per escaped line break.
    RunStatement(u"Get Environment", {u"", u"ALL"});
    // Upper-cased before the search because Windows usually spells the name Path.
    const Text all = UpperCase(GetVariable(u"ALL"));
    EXPECT_NE(all.find(u"PATH="), Text::npos);
    // The line breaks stand as the text $NEWLINE$ in the value, not as real characters.
    EXPECT_NE(all.find(u"$NEWLINE$"), Text::npos);
}

TEST_F(VariableStatementsTest, ConvertPathAgainstTheSetupFolder) {
    TempFolder folder;
    fs::create_directories(folder.Path() / "sub");
    { std::ofstream(folder.Path() / "sub" / "file.txt") << "x"; }
    // A relative path is taken from this folder, not from the working directory of the process.
    SetVariable(u"SETUPPATH", folder.TextForm(), u"Test");

    SetVariable(u"P", u"sub\\file.txt", u"Test");
    RunStatement(u"Convert Path", {u"P", u"FALSE"});
    ASSERT_FALSE(GetVariable(u"P").empty());
    // Compares the files and not the texts, since the same file can be spelled in a long or a
    // short form.
    EXPECT_TRUE(fs::equivalent(FsPath(GetVariable(u"P")), folder.Path() / "sub" / "file.txt"));

    SetVariable(u"P", u"sub\\missing.txt", u"Test");
    RunStatement(u"Convert Path", {u"P", u"TRUE"});
    EXPECT_EQ(GetVariable(u"P"), u"");
    // A path that does not exist empties the variable but does not delete it.
    EXPECT_TRUE(IsVariableDefined(u"P"));
}

TEST_F(VariableStatementsTest, ConvertPathChoosesTheForm_ViaSeam) {
    VariableStatementSystemFunctions& system = VariableStatementSystem();
    std::vector<Text> fullPathInputs;
    int disabled = 0;
    int reverted = 0;
    // The replaced functions know just the paths of this test and mark what they return, so the
    // result shows which one was called last.
    system.ExpandEnvironment = [](const Text& text) {
        return text == u"%APPDIR%\\x.dll" ? Text(u"D:\\app\\x.dll") : text;
    };
    system.FullPathName = [&](const Text& path) {
        // Records the path as it arrives, after the environment is expanded and the setup folder
        // is joined on.
        fullPathInputs.push_back(path);
        return path == u"C:\\setup\\sub\\..\\f.txt" ? Text(u"C:\\setup\\f.txt") : path;
    };
    system.PathExists = [](const Text& path) { return path == u"C:\\setup\\f.txt" || path == u"D:\\app\\x.dll"; };
    system.ShortPath = [](const Text& path) { return u"short:" + path; };
    system.LongPath = [](const Text& path) { return u"long:" + path; };
    system.DisableFsRedirection = [&] { ++disabled; };
    system.RevertFsRedirection = [&] { ++reverted; };
    // Doubled after the drive and single at the end: the folder must be path-expanded and joined
    // without another separator.
    SetVariable(u"SETUPPATH", u"C:\\\\setup\\", u"Test");

    // The first row becomes C:\setup\sub\..\f.txt, is resolved to C:\setup\f.txt, exists, and gets
    // the short form. The third is already absolute once its environment reference is expanded, so
    // no folder is put before it, and its empty flag selects the long form. The last does not
    // exist and gives empty text.
    const struct {
        Text value, shortForm, result;
    } cases[] = {
        {u"sub\\..\\f.txt", u"TRUE", u"short:C:\\setup\\f.txt"},
        {u"sub\\..\\f.txt", u"FALSE", u"long:C:\\setup\\f.txt"},
        {u"%APPDIR%\\x.dll", u"", u"long:D:\\app\\x.dll"},
        {u"C:\\elsewhere\\f.txt", u"TRUE", u""},
    };
    for (const auto& c : cases) {
        SetVariable(u"P", c.value, u"Test");
        RunStatement(u"Convert Path", {u"P", c.shortForm});
        EXPECT_EQ(GetVariable(u"P"), c.result) << ToUtf8(c.value);
    }
    // One call per case, in order. The two absolute paths arrive without the setup folder in
    // front.
    EXPECT_EQ(fullPathInputs,
              (std::vector<Text>{u"C:\\setup\\sub\\..\\f.txt", u"C:\\setup\\sub\\..\\f.txt", u"D:\\app\\x.dll",
                                 u"C:\\elsewhere\\f.txt"}));

    // The redirection comes back also when the statement fails.
    system.ShortPath = [](const Text&) -> Text { throw EOSError(u"no short name"); };
    SetVariable(u"P", u"sub\\..\\f.txt", u"Test");
    OneStatement failing(u"Convert Path", {u"P", u"TRUE"});
    EXPECT_THROW(DispatchStatement(failing.run), EOSError);
    // Four cases and the failing one make five. Equal counts show that each switch-off was
    // followed by its return.
    EXPECT_EQ(disabled, 5);
    EXPECT_EQ(reverted, 5);
}

TEST_F(VariableStatementsTest, ExtractPath) {
    // The part number selects the file name, the name without its last extension, the extension,
    // the folder, the folder above it, the root, or the path with its backslashes doubled; 7
    // leaves the path unchanged. Only the last dot of the file name counts: c.tar.gz gives c.tar
    // and gz, and the dot in dir.d gives no extension. For a network path the root includes the
    // share.
    const struct {
        Text path, part, result;
    } cases[] = {
        {u"C:\\a\\b\\c.tar.gz", u"0", u"c.tar.gz"},
        {u"C:\\a\\b\\c.tar.gz", u"1", u"c.tar"},
        {u"C:\\a\\b\\c.tar.gz", u"2", u"gz"},
        {u"C:\\a\\b\\c.tar.gz", u"3", u"C:\\a\\b\\"},
        {u"C:\\a\\b\\c.tar.gz", u"4", u"C:\\a\\"},
        {u"C:\\a\\b\\c.tar.gz", u"5", u"C:\\"},
        {u"C:\\a\\b\\c.tar.gz", u"6", u"C:\\\\a\\\\b\\\\c.tar.gz"},
        {u"C:\\a\\b\\c.tar.gz", u"7", u"C:\\a\\b\\c.tar.gz"},
        {u"C:\\\\a\\\\b.txt", u"0", u"b.txt"},           // the value is path-expanded first
        {u"\\\\srv\\share\\d\\f.txt", u"5", u"\\\\srv\\share\\"},
        {u"C:\\dir.d\\file", u"2", u""},
        {u"C:\\dir.d\\file", u"1", u"file"},
        {u"C:file.txt", u"0", u"file.txt"},
        {u"file.txt", u"3", u""},
        {u"file.txt", u"5", u""},
    };
    for (const auto& c : cases) {
        // The result replaces the path in the same variable, so it is set again for each case.
        SetVariable(u"P", c.path, u"Test");
        RunStatement(u"Extract Path", {u"P", c.part});
        EXPECT_EQ(GetVariable(u"P"), c.result) << ToUtf8(c.path) << " part " << ToUtf8(c.part);
    }
    OneStatement bad(u"Extract Path", {u"P", u"name"});
    EXPECT_THROW(DispatchStatement(bad.run), EConvertError);
}

// ---- Through the executor ---------------------------------------------

TEST(VariableStatementsScriptTest, ComputesWithMathematicsParseAndFormat) {
    // The statements feed each other: 7 * 6 = 42, and 42 * 0.5 = 21, written without a decimal
    // part although computed in floating point. The sixth parameter of "Parse String" trims the
    // pieces to name and widget, while SplitForParseString takes that flag last. The last
    // statement expands its joined values into five arguments.
    ExecutorRunner runner(
        "> Set Variable \"PRICE\" \"7\"\n"
        "> Set Variable \"COUNT\" \"6\"\n"
        "> Mathematics \"$PRICE$\" \"$COUNT$\" \"2\" \"TOTAL\"\n"
        "> Mathematics \"$TOTAL$\" \"0.5\" \"2\" \"HALF\"\n"
        "> Parse String \"  name = widget \" \"=\" \"KEY\" \"VALUE\" \"0\" \"TRUE\" \"FALSE\"\n"
        "> Format String \"LINE\" \"{0}: {1} x {2} = {3} (half {4})\" "
        "\"$VALUE$$NEWLINE$$PRICE$$NEWLINE$$COUNT$$NEWLINE$$TOTAL$$NEWLINE$$HALF$\"\n");
    ASSERT_TRUE(runner.Run());
    // The first text is added to the failure output only when there is one, since index 0 of an
    // empty list must not be read.
    EXPECT_TRUE(runner.Boxes().empty()) << ToUtf8(runner.Boxes().empty() ? Text() : runner.Boxes()[0]);
    EXPECT_EQ(GetVariable(u"TOTAL"), u"42");
    EXPECT_EQ(GetVariable(u"HALF"), u"21");
    EXPECT_EQ(GetVariable(u"KEY"), u"name");
    EXPECT_EQ(GetVariable(u"LINE"), u"widget: 7 x 6 = 42 (half 21)");
}

}  // namespace
}  // namespace qiv
