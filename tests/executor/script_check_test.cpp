// The script check: block structure, labels, variables that statements
// need or write, required parameters, wizard loops, and the run state that
// the check leaves behind (predefined variables, label table, installation
// flags). Every script below is a setup description, one statement a line.
#include "executor/script_check.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "tools/lib/setup_description.h"
#include "core/string_list.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"

namespace qiv {
namespace {

// Turns a text into UTF-8 so that a failure message can be read.
std::string Show(TextView t) { return ToUtf8(t); }

// What one check returns. The result is the zero-based position of the statement that failed, or
// one of the two special values kPassed and kTotals; the message is filled on success too.
struct Outcome {
    int result;
    Text message;
};

// The check works on the process-wide store and run state: every test
// starts and ends with them empty.
class ScriptCheckTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Clears the three pieces of process-wide state that these tests inspect. Tests that run
    // several checks and look at the store call it in between, so that a name declared by one row
    // cannot make the next row pass.
    static void Reset() {
        ClearVariables();
        qiv::Run().LabelTable.Clear();
        qiv::Run().InstallStatementFlags.Clear();
    }

    // Reads `statements` (description lines) into a fresh script model and
    // checks it through the executor's entry.
    static Outcome Check(const std::string& statements) {
        // The model lives only as long as this call. Tests therefore judge a check by its outcome
        // and by the process-wide state it leaves, which is not cleared on return so that Store()
        // and the label table can still be read.
        ScriptModel model;
        // Counting starts again for each script, so the same script gets the same identifiers
        // every time.
        int guids = 0;
        // The reader callback ignores the file name it is asked for and returns the text in
        // memory, so no script.txt has to exist on disk.
        ParseSetupDescription(
            u"script.txt", [&](const Text&) { return TextReader(statements); },
            [&] {
                // The counter is padded with zeros to the 12 digits of the last group: the first
                // identifier ends in 000000000001. An int has at most 10 digits, so the padding
                // length cannot fall below zero.
                const Text n = IntToText(++guids);
                return u"{00000000-0000-4000-8000-" + Text(12 - n.size(), u'0') + n + u"}";
            },
            model);
        // A marker that no expected message equals. If the check returned without writing its
        // message, the comparison would fail and show this text, whereas an empty start value
        // could be taken for an empty message.
        Outcome out{0, u"(not set)"};
        out.result = RunScriptCheck(model.Statements(), out.message);
        return out;
    }

    // The store as name -> value.
    static std::map<Text, Text> Store() {
        // The listing alternates names and values, so entry 0 is a name and entry 1 its value. The
        // loop moves in steps of two and stops before a name that has no value after it.
        TStringList list;
        ScriptVariables().ListVariables(list);
        std::map<Text, Text> store;
        for (int i = 0; i + 1 < list.Count(); i += 2) store[list[i]] = list[i + 1];
        return store;
    }
};

// Zero cannot mean success, because it is the position of the first statement.
constexpr int kPassed = -1;
// Returned when blocks are left open at the end of the script. Such a fault belongs to no single
// statement, so the result is a number far beyond the position of any statement in these scripts.
constexpr int kTotals = 2147483644;
const Text kSuccess = u"Script compiled successfully";
const Text kSyntaxError =
    u"Syntax error in expression. Please review the help topic \"Evaluate Expression\" for the correct syntax.";

// One row of a table. In the script each line is one statement and positions count from zero,
// disabled statements included: in "Repeat, Until, Continue" the Continue is statement 2. The name
// is used only in failure messages.
struct Case {
    const char* what;
    std::string script;
    int result;
    Text message;
};

// Check is a protected member of the fixture, so it comes in as a function pointer that each test
// passes from inside its class. The expectations do not stop at a failure, so one run reports
// every row that is wrong.
void ExpectCases(const std::vector<Case>& cases, Outcome (*check)(const std::string&)) {
    for (const Case& c : cases) {
        // Nothing is reset between rows. Each check has to start from its own clean state, or a
        // variable or label from an earlier row would change a later result.
        const Outcome out = check(c.script);
        EXPECT_EQ(out.result, c.result) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what << ": " << Show(out.message);
    }
}

// ---- Block structure and totals ---------------------------------------------

TEST_F(ScriptCheckTest, BlockStructure) {
    // The conditions use TARGETDIR, which is predefined, with operator 5, which needs no value to
    // compare with, so only the block structure can fail. A closer is accepted only when the
    // innermost open block is of its own kind: with While at 0 and If at 1, the Wend at 2 fails. A
    // missing closer is noticed only after the last statement and gives kTotals. The last row
    // opens the While first and still gets the END message, so the order of the totals is fixed
    // and does not follow the script.
    const std::vector<Case> cases = {
        {"End without any If", "> End\n", 0, u"IF conditional closed outside of IF conditional scope"},
        {"End closing an If across an open While",
         "> If \"TARGETDIR\" \"5\" \"\"\n> While \"TARGETDIR\" \"5\" \"\"\n> End\n> Wend\n",
         2, u"IF conditional closed outside of LOOP scope"},
        {"Break outside every loop", "> Break\n", 0, u"Break not allowed outside of LOOP scope"},
        {"Continue after the only loop closed", "> Repeat\n> Until \"TARGETDIR\" \"5\" \"\"\n> Continue\n", 2,
         u"Continue not allowed outside of LOOP scope"},
        {"Wend without While", "> Wend\n", 0, u"WHILE loop closed outside of WHILE loop scope"},
        {"Wend inside an If opened in the loop",
         "> While \"TARGETDIR\" \"5\" \"\"\n> If \"TARGETDIR\" \"5\" \"\"\n> Wend\n",
         2, u"WHILE loop closed outside of CONDITIONAL or REPEAT or FOR EACH loop scope"},
        {"Until without Repeat", "> Until \"TARGETDIR\" \"5\" \"\"\n", 0,
         u"REPEAT loop closed outside of REPEAT loop scope"},
        {"Until across an open While", "> Repeat\n> While \"TARGETDIR\" \"5\" \"\"\n> Until \"TARGETDIR\" \"5\" \"\"\n",
         2, u"REPEAT loop closed outside of CONDITIONAL or WHILE or FOR EACH loop scope"},
        {"Next without For Each", "> Next\n", 0, u"FOR EACH loop closed outside of FOR EACH loop scope"},
        {"Next across an open Repeat", "> For Each \"ITEM\" \"a,b\" \",\"\n> Repeat\n> Next\n", 2,
         u"FOR EACH loop closed outside of CONDITIONAL or REPEAT or WHILE loop scope"},
        {"nested For Each over the same variable (letter case aside)",
         "> For Each \"Item\" \"a\" \",\"\n> For Each \"ITEM\" \"b\" \",\"\n> Next\n> Next\n", 1,
         u"FOR EACH variable re-used inside nested FOR EACH loop"},
        {"If without End", "> If \"TARGETDIR\" \"5\" \"\"\n", kTotals, u"Insufficient END statements"},
        {"Wizard Loop without End", "> Wizard Loop\n> Display Dialog \"Welcome\" \"\" \"\" \"\"\n", kTotals,
         u"Insufficient END statements"},
        {"While without Wend", "> While \"TARGETDIR\" \"5\" \"\"\n", kTotals, u"Insufficient WEND statements"},
        {"Repeat without Until", "> Repeat\n", kTotals, u"Insufficient UNTIL statements"},
        {"For Each without Next", "> For Each \"ITEM\" \"a\" \",\"\n", kTotals, u"Insufficient NEXT statements"},
        {"open If reported before open While",
         "> While \"TARGETDIR\" \"5\" \"\"\n> If \"TARGETDIR\" \"5\" \"\"\n", kTotals,
         u"Insufficient END statements"},
    };
    ExpectCases(cases, Check);
}

// Each closing statement either closes an open block or fails with one of
// the messages above, so the "Too many" totals texts are never reached by a
// script; a surplus closer always fails at the closer itself.
TEST_F(ScriptCheckTest, SurplusClosersFailAtTheCloser) {
    // A wizard loop is closed by the same End as an If. In the second row the End at 2 closes the
    // loop, so the one at 3 finds nothing open and fails with the message for an If.
    const std::vector<Case> cases = {
        {"second End", "> If \"TARGETDIR\" \"5\" \"\"\n> End\n> End\n", 2,
         u"IF conditional closed outside of IF conditional scope"},
        {"End after a wizard loop's End",
         "> Wizard Loop\n> Display Dialog \"A\" \"\" \"\" \"\"\n> End\n> End\n", 3,
         u"IF conditional closed outside of IF conditional scope"},
        {"second Next", "> For Each \"I\" \"a\" \",\"\n> Next\n> Next\n", 2,
         u"FOR EACH loop closed outside of FOR EACH loop scope"},
    };
    ExpectCases(cases, Check);
}

TEST_F(ScriptCheckTest, BlocksThatPass) {
    // Counterparts of the failing rows, to show that the rules are not too strict. Break and
    // Continue look past an enclosing If or an inner loop of another kind as long as some loop is
    // open. A For Each variable may be used again once its Next has passed, because only nested
    // reuse is refused. In the row of disabled statements, the End at 0 would fail at once if it
    // were counted.
    const std::vector<Case> cases = {
        {"wizard loop inside an If",
         "> If \"TARGETDIR\" \"5\" \"\"\n> Wizard Loop\n> Display Dialog \"Welcome\" \"\" \"\" \"\"\n> End\n> End\n",
         kPassed, kSuccess},
        {"wizard loop inside an If inside a While",
         "> While \"TARGETDIR\" \"5\" \"\"\n> If \"TARGETDIR\" \"5\" \"\"\n> Wizard Loop\n"
         "> Display Dialog \"Welcome\" \"\" \"\" \"\"\n> End\n> End\n> Wend\n",
         kPassed, kSuccess},
        {"Break inside an If inside a While",
         "> While \"TARGETDIR\" \"5\" \"\"\n> If \"TARGETDIR\" \"5\" \"\"\n> Break\n> End\n> Wend\n", kPassed,
         kSuccess},
        {"Continue inside Repeat and For Each",
         "> Repeat\n> For Each \"I\" \"a\" \",\"\n> Continue\n> Next\n> Until \"TARGETDIR\" \"5\" \"\"\n", kPassed,
         kSuccess},
        {"two For Each loops one after the other over the same variable",
         "> For Each \"ITEM\" \"a\" \",\"\n> Next\n> For Each \"item\" \"b\" \",\"\n> Next\n", kPassed, kSuccess},
        {"If closed inside the loops it opened in",
         "> If \"TARGETDIR\" \"5\" \"\"\n> While \"TARGETDIR\" \"5\" \"\"\n> Repeat\n> For Each \"I\" \"a\" \",\"\n"
         "> Next\n> Until \"TARGETDIR\" \"5\" \"\"\n> Wend\n> End\n",
         kPassed, kSuccess},
        {"disabled statements are outside the structure",
         "> [disabled] End\n> [disabled] If \"\" \"\" \"\"\n> [disabled] Break\n> [disabled] Next\n"
         "> [disabled] While\n",
         kPassed, kSuccess},
        {"the empty script", "", kPassed, kSuccess},
    };
    ExpectCases(cases, Check);
}

// ---- Labels ------------------------------------------------------------------

TEST_F(ScriptCheckTest, Labels) {
    // Label names are compared without regard to letter case, but the message repeats the spelling
    // of the statement that failed: Start followed by START reports START at position 2. A
    // disabled label takes its name and can be jumped to, while a disabled jump is ignored. Since
    // a forward jump passes, the labels must all be known before the first jump is judged.
    const std::vector<Case> cases = {
        {"names that differ only in letter case", "> Label \"Start\"\n> Comment \"\"\n> Label \"START\"\n", 2,
         u"LABEL re-defined: START"},
        {"a disabled label still takes its name", "> [disabled] Label \"again\"\n> Label \"Again\"\n", 1,
         u"LABEL re-defined: Again"},
        {"jump to a missing label", "> Label \"There\"\n> GoTo Label \"Nowhere\"\n", 1, u"LABEL undefined: Nowhere"},
        {"jump to a label that only a disabled statement has", "> GoTo Label \"later\"\n> [disabled] Label \"Later\"\n",
         kPassed, kSuccess},
        {"jump forward", "> GoTo Label \"End Of Script\"\n> Comment \"\"\n> Label \"end of script\"\n", kPassed,
         kSuccess},
        {"a disabled jump is not checked", "> [disabled] GoTo Label \"Nowhere\"\n", kPassed, kSuccess},
    };
    ExpectCases(cases, Check);
}

TEST_F(ScriptCheckTest, LabelTableHoldsEveryLabelUpperCased) {
    // An entry left from before must disappear, which shows that the check rebuilds the table and
    // does not append to it.
    qiv::Run().LabelTable.Add(u"STALE");
    const Outcome out = Check("> Label \"Start\"\n> [disabled] Label \"skipped one\"\n> Label \"done\"\n");
    EXPECT_EQ(out.result, kPassed);
    // The order is that of the script, the disabled label included, and inner spaces are kept:
    // "skipped one" becomes SKIPPED ONE.
    EXPECT_EQ(qiv::Run().LabelTable.Lines(), (std::vector<Text>{u"START", u"SKIPPED ONE", u"DONE"}));
}

// ---- Statements ----------------------------------------------------------------

TEST_F(ScriptCheckTest, StatementMessages) {
    // Several rows hold two faults to fix the order inside one rule. The If with two undefined
    // references names its third parameter, so that one is looked up before the first. Read from
    // Binary File asks for its path before its variable, Web Media Block for its URL before the
    // legality of its name, and Evaluate Expression for its variable before the syntax. Undefined
    // variables are reported as written, dollar signs included. A doubled quote inside a parameter
    // stands for one quote.
    const std::vector<Case> cases = {
        {"Set Variable without a name", "> Set Variable \"\" \"value\"\n", 0, u"Variable required"},
        {"Set Variable with only the keep marker", "> Set Variable \"$QUAV$QUAV$TRUE\" \"value\"\n", 0,
         u"Variable required"},
        {"Read Registry with only a bar part", "> Read Registry \"|HKLM\" \"\"\n", 0, u"Variable required"},
        {"Convert Path on a variable written later",
         "> Convert Path \"LATER\" \"\"\n> Set Variable \"LATER\" \"x\"\n", 0, u"Variable not defined: LATER"},
        {"Replace String on an undefined variable", "> Replace String \"$TARGETDIR$\" \"\"\n", 0,
         u"Variable not defined: $TARGETDIR$"},
        {"If on text that names no variable", "> If \"NOPE\" \"0\" \"literal\"\n> End\n", 0,
         u"Variable not defined: NOPE"},
        {"If comparing with an undefined reference", "> If \"TARGETDIR\" \"0\" \"$NOPE$\"\n> End\n", 0,
         u"Variable not defined: $NOPE$"},
        {"If with both bad: the third parameter is named",
         "> If \"$FIRST$\" \"0\" \"$SECOND$\"\n> End\n", 0, u"Variable not defined: $SECOND$"},
        {"If without a subject", "> If \"\" \"5\" \"\"\n> End\n", 0, u"Variable required"},
        {"Else If on an undefined variable",
         "> If \"TARGETDIR\" \"5\" \"\"\n> Else If \"NOPE\" \"1\" \"x\"\n> End\n", 1, u"Variable not defined: NOPE"},
        {"While on an undefined reference", "> While \"$NOPE$\" \"0\" \"x\"\n> Wend\n", 0,
         u"Variable not defined: $NOPE$"},
        {"Until without a subject", "> Repeat\n> Until \"\" \"0\" \"x\"\n", 1, u"Variable required"},
        {"Get File Size without a path", "> Get File Size \"SIZE\" \"\"\n", 0, u"File or folder path required"},
        {"Read from Binary File without a path (and without a variable)", "> Read from Binary File \"\" \"\"\n", 0,
         u"File or folder path required"},
        {"Read from Binary File without a variable", "> Read from Binary File \"C:\\a.bin\" \"\"\n", 0,
         u"Variable required"},
        {"Set File Attributes without a path", "> Set File Attributes \"\"\n", 0, u"File or folder path required"},
        {"Set File Compression without a path", "> Set File Compression \"\"\n", 0, u"File or folder path required"},
        {"Display Dialog without a name", "> Display Dialog \"\" \"\" \"\" \"\"\n", 0, u"Dialog name not specified"},
        {"Display Dialog with an undefined window variable", "> Display Dialog \"Welcome\" \"\" \"\" \"$NOPE$\"\n", 0,
         u"Variable not defined: $NOPE$"},
        {"Web Media Block with an illegal name", "> Web Media Block \"C:\\media\\a|b\" \"http://host/a\"\n", 0,
         u"Web Media Block name must be a legal file name"},
        {"Web Media Block without a URL", "> Web Media Block \"Media\" \"\"\n", 0,
         u"Web Media Block must have at least one download URL"},
        {"Web Media Block with an illegal name and no URL", "> Web Media Block \"a?b\" \"\"\n", 0,
         u"Web Media Block must have at least one download URL"},
        {"Halt Compilation without a text", "> Halt Compilation \"\"\n", 0, u"Aborted by Halt Compilation"},
        {"Halt Compilation with a two-line text", "> Comment \"\"\n> Halt Compilation \"a$NEWLINE$b\"\n", 1,
         u"Aborted by Halt Compilation: a\r\nb"},
        {"Halt Compilation decodes only the exact escape", "> Halt Compilation \"a$NewLine$b$NEWLINE$\"\n", 0,
         u"Aborted by Halt Compilation: a$NewLine$b\r\n"},
        {"Delete Files without a mode", "> Delete Files \"C:\\app\" \"*.*\" \"FALSE\" \"1\"\n", 0,
         u"At least one delete mode must be selected"},
        {"Install Files without a target folder", "> Install Files \"Main\" \"*.*\" \"\"\n", 0,
         u"A target folder must be specified for files that are being installed.\r"
         u"The value $TARGETDIR$ represents the destination folder chosen by the user."},
        {"Evaluate Expression with an unknown operator", "> Evaluate Expression \"\"\"a\"\" ~ \"\"b\"\"\" \"R\"\n",
         0, kSyntaxError},
        {"Evaluate Expression with an unquoted operand", "> Evaluate Expression \"TARGETDIR = \"\"x\"\"\" \"R\"\n",
         0, kSyntaxError},
        {"Evaluate Expression that is empty", "> Evaluate Expression \"\" \"R\"\n", 0, kSyntaxError},
        {"Evaluate Expression without a variable (the syntax is not reached)", "> Evaluate Expression \"\" \"\"\n",
         0, u"Variable required"},
        {"For Each without a variable", "> For Each \"\" \"a\" \",\"\n> Next\n", 0, u"Variable required"},
        {"For Each over a predefined variable", "> For Each \"TargetDir\" \"a\" \",\"\n> Next\n", 0,
         u"FOR EACH variable previously defined outside FOR EACH loop"},
        {"For Each over a variable written before",
         "> Set Variable \"ITEM\" \"x\"\n> For Each \"ITEM\" \"a\" \",\"\n> Next\n", 1,
         u"FOR EACH variable previously defined outside FOR EACH loop"},
        {"loop variable gone after its Next",
         "> For Each \"ITEM\" \"a\" \",\"\n> Convert Case \"ITEM\" \"\"\n> Next\n> Convert Case \"ITEM\" \"\"\n", 3,
         u"Variable not defined: ITEM"},
        {"Set Variable inside a wizard loop",
         "> Wizard Loop\n> Display Dialog \"A\" \"\" \"\" \"\"\n> Set Variable \"X\" \"1\"\n> End\n", 2,
         u"Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
        {"an If inside a wizard loop ends it, so the last End is surplus",
         "> Wizard Loop\n> If \"TARGETDIR\" \"5\" \"\"\n> End\n> End\n", 3,
         u"IF conditional closed outside of IF conditional scope"},
    };
    // The position is that of the statement breaking the rule, not of the block around it. In the
    // For Each row the first Convert Case at 1 passes and the second at 3 fails, because the Next
    // at 2 has taken the loop variable away.
    ExpectCases(cases, Check);
}

TEST_F(ScriptCheckTest, StatementsThatPass) {
    // Many rows differ from a failing one by a single detail. With operator 5 the If accepts a
    // subject and a comparison value that are both undefined. A Web Media Block with neither name
    // nor URL passes, though a name alone does not. A delete mode counts as selected when it is
    // "true" in any letter case or -1, while 1 and FALSE in the failing table did not count. The
    // Set Variable inside the wizard loop passes because it is disabled, and the enabled one
    // passes because it follows the End.
    const std::vector<Case> cases = {
        {"If whose operator is 5 needs only a subject", "> If \"not a variable\" \"5\" \"$NOPE$\"\n> End\n", kPassed,
         kSuccess},
        {"If on a reference, compared with a literal", "> If \"$TARGETDIR$\" \"0\" \"C:\\\"\n> End\n", kPassed,
         kSuccess},
        {"If comparing two variables",
         "> If \"TARGETDIR\" \"0\" \"$DATADIR$\"\n> Else If \"$DATADIR$\" \"1\" \"\"\n> End\n", kPassed, kSuccess},
        {"an output used by a later statement",
         "> Get Folder Location \"myDir\" \"\"\n> Convert Path \"MYDIR\" \"\"\n> Extract Path \"mydir\" \"\"\n",
         kPassed, kSuccess},
        {"the loop variable inside its loop",
         "> For Each \"ITEM\" \"a\" \",\"\n> Replace String \"Item\" \"\"\n> Next\n", kPassed, kSuccess},
        {"Display Dialog with a defined window variable",
         "> Display Dialog \"Welcome\" \"RESULT\" \"\" \"WINDOWHANDLE\"\n> Convert Case \"RESULT\" \"\"\n", kPassed,
         kSuccess},
        {"Evaluate Expression on a stored reference",
         "> Evaluate Expression \"$TARGETDIR$ = \"\"C:\\\"\" and (\"\"1\"\" < \"\"2\"\")\" \"Result\"\n"
         "> Convert Case \"RESULT\" \"\"\n",
         kPassed, kSuccess},
        {"Web Media Block without a name or URL", "> Web Media Block \"\" \"\"\n", kPassed, kSuccess},
        {"Web Media Block with a folder in its name", "> Web Media Block \"C:\\a/b\\media\" \"http://host/a\"\n",
         kPassed, kSuccess},
        {"Delete Files with the third mode", "> Delete Files \"C:\\app\" \"*.*\" \"true\" \"\"\n", kPassed, kSuccess},
        {"Delete Files with the fourth mode as -1", "> Delete Files \"C:\\app\" \"*.*\" \"\" \"-1\"\n", kPassed,
         kSuccess},
        {"a wizard loop holding dialogs, comments and ignored statements",
         "> Wizard Loop\n> Display Dialog \"A\" \"\" \"\" \"\"\n> Comment \"x\"\n> Ignore\n"
         "> [disabled] Set Variable \"X\" \"1\"\n> End\n> Set Variable \"X\" \"1\"\n",
         kPassed, kSuccess},
        {"disabled statements are not checked",
         "> [disabled] Halt Compilation \"stop\"\n> [disabled] Set Variable \"\" \"\"\n"
         "> [disabled] Install Files \"\" \"\" \"\"\n",
         kPassed, kSuccess},
        {"commands without a rule", "> Unknown Command \"\"\n> Play Sound \"\"\n", kPassed, kSuccess},
    };
    ExpectCases(cases, Check);
}

// The steps run one after the other over the whole script: the structure
// first, then the totals, the labels and the single statements, and the
// wizard loops last. The first failing rule ends the check.
TEST_F(ScriptCheckTest, EarlierStepsWin) {
    // Each row breaks two rules, and mostly the rule of the later step is broken by the earlier
    // statement. In the first row Halt Compilation at 0 would stop the statement step, yet the End
    // at 1 is reported because the structure is checked first. In the wizard loop row the
    // forbidden statement is at 1, but the empty name at 3 wins. Position decides only within one
    // step, as the last row shows.
    const std::vector<Case> cases = {
        {"structure before a statement rule", "> Halt Compilation \"\"\n> End\n", 1,
         u"IF conditional closed outside of IF conditional scope"},
        {"totals before labels", "> Label \"A\"\n> Label \"a\"\n> Repeat\n", kTotals,
         u"Insufficient UNTIL statements"},
        {"labels before statement rules", "> Halt Compilation \"\"\n> Label \"A\"\n> Label \"a\"\n", 2,
         u"LABEL re-defined: a"},
        {"statement rules before wizard loops",
         "> Wizard Loop\n> Set Variable \"A\" \"1\"\n> End\n> Set Variable \"\" \"1\"\n", 3, u"Variable required"},
        {"the first failing statement", "> Set Variable \"\" \"\"\n> Halt Compilation \"\"\n", 0,
         u"Variable required"},
    };
    ExpectCases(cases, Check);
}

// Declared outputs: with the output parameter empty a required output fails
// and an optional one passes; with it filled the upper-cased name is
// declared, empty.
TEST_F(ScriptCheckTest, OutputParameters) {
    // The parameter number counts from 1, as the statement builder below does. A command with
    // several outputs has one row for each of them.
    struct Rule {
        const char* command;
        int param;
        bool required;
    };
    // Only outputs that depend on nothing but their own parameter are listed here; those tied to
    // another parameter are in OutputsWithConditions. Read from Text File appears twice because
    // its second parameter is required and its third optional, and Task Dialog has four optional
    // outputs.
    const Rule rules[] = {
        {"Get Folder Location", 1, true},   {"Get INI File Settings", 1, true},
        {"Get XML File Settings", 1, true}, {"Check File Version", 1, true},
        {"Get System Settings", 1, true},   {"Get OS or SP Level", 1, true},
        {"Find All Registry", 1, true},     {"Find All Computers", 1, true},
        {"Does File/Folder Exist", 1, true}, {"Localization Variable", 1, true},
        {"Get Temporary File", 1, true},    {"Generate System ID", 1, true},
        {"Generate GUID", 1, true},         {"Get IIS Property", 1, true},
        {"Get IIS Site List", 1, true},     {"Find All Hotfixes", 1, true},
        {"Check Disk Space", 1, true},      {"Get String Position", 1, true},
        {"Match Regular Expression", 1, true}, {"Format String", 1, true},
        {"Evaluate Expression", 2, true},
        {"IIS Anonymous User", 1, true},    {"Read Registry", 1, true},
        {"Check Registry", 1, true},        {"Set Variable", 1, true},
        {"Is MSI Setup Installed", 2, true}, {"Is Native Setup Installed", 2, true},
        {"Is Hotfix Installed", 2, true},   {"Is File Locked", 2, true},
        {"Prompt for Text", 2, true},       {"Get File Version", 2, true},
        {"Get Environment", 2, true},       {"Get String Length", 2, true},
        {"Get IIS Site Index", 2, true},    {"Check Process", 2, true},
        {"Check Computer", 2, true},        {"Get Component State", 2, true},
        {"Get Component Space", 2, true},   {"Verify Code Signature", 3, true},
        {"Evaluate XPath Query", 3, true},  {"Browse for Folder", 3, true},
        {"Check Service", 3, true},         {"Browse for File", 4, true},
        {"Find All Files", 4, true},        {"Mathematics", 4, true},
        {"Read from Text File", 2, true},   {"Read from Text File", 3, false},
        {"Extract 7Zip Archive", 3, false}, {"Compress 7Zip Archive", 10, false},
        {"Delete 7Zip Archive", 4, false},  {"Test 7Zip Archive", 3, false},
        {"List 7Zip Archive", 3, false},    {"Run Light Mode Setup", 2, false},
        {"Remote Run Program", 6, false},   {"Run Program", 5, false},
        {"Run Script", 6, false},           {"Restart Applications", 5, false},
        {"Run Program As", 8, false},       {"MessageBox", 5, false},
        {"Terminate Process", 2, false},    {"Register Library", 3, false},
        {"Apply Changes", 2, false},        {"Apply Patch", 1, false},
        {"Task Dialog", 15, false},         {"Task Dialog", 6, false},
        {"Task Dialog", 8, false},          {"Task Dialog", 12, false},
        {"Get File Size", 1, false},        {"Display Dialog", 2, false},
    };
    // Parameters that must hold something for the rule to reach the output.
    const std::map<std::string, std::map<int, std::string>> fixed = {
        {"Read from Text File", {{2, "LINE"}}},
        {"Get File Size", {{2, "C:\\a.txt"}}},
        {"Display Dialog", {{1, "Welcome"}}},
        {"Evaluate Expression", {{1, "\"\"a\"\" = \"\"a\"\""}}},
    };
    // Each rule is checked twice, once with its output empty and once with it filled, while the
    // other parameters stay the same. Only the output can then account for a different result.
    for (const Rule& r : rules) {
        // Writes a one-statement script in which the parameter under test holds the given output,
        // the parameters from the fixed table hold their values, and the rest are empty.
        auto statement = [&](const std::string& output) {
            std::string line = std::string("> ") + r.command;
            // Sixteen parameters reach past the highest number in the table, which is 15 for Task
            // Dialog. Shorter commands simply receive extra empty ones.
            for (int n = 1; n <= 16; ++n) {
                std::string value = n == r.param ? output : "";
                // The parameter under test must win over its fixed value. For parameter 2 of Read
                // from Text File, LINE would otherwise fill the gap and the missing output would
                // never be noticed; for its parameter 3, LINE is needed so that the check gets
                // past parameter 2.
                if (auto f = fixed.find(r.command); f != fixed.end() && f->second.count(n) && n != r.param)
                    value = f->second.at(n);
                line += " \"" + value + "\"";
            }
            return line + "\n";
        };
        const std::string where = std::string(r.command) + " parameter " + std::to_string(r.param);

        Reset();
        const Outcome empty = Check(statement(""));
        if (r.required) {
            // The script has a single statement, so a failure can only be at position 0.
            EXPECT_EQ(empty.result, 0) << where;
            EXPECT_EQ(empty.message, u"Variable required") << where;
        } else {
            EXPECT_EQ(empty.result, kPassed) << where << ": " << Show(empty.message);
        }

        Reset();
        // The mixed letter case makes the conversion visible: the store must contain OUT_VAR and
        // must not contain Out_Var beside it.
        const Outcome filled = Check(statement("Out_Var"));
        EXPECT_EQ(filled.result, kPassed) << where << ": " << Show(filled.message);
        // Taken before the next Reset, as the store is shared by the whole process.
        const auto store = Store();
        EXPECT_EQ(store.count(u"OUT_VAR"), 1u) << where << " declares the upper-cased name";
        EXPECT_EQ(store.count(u"Out_Var"), 0u) << where;
        // The lookup would throw for a missing name and end the test, so the value is compared
        // only if the name is there. It is empty because the check declares variables and does not
        // run the statement.
        if (store.count(u"OUT_VAR")) EXPECT_EQ(store.at(u"OUT_VAR"), u"") << where;
    }
}

TEST_F(ScriptCheckTest, OutputsWithConditions) {
    // The names in both lists are upper-cased, the form in which the check stores them. A failing
    // row leaves both lists empty and is judged by its result and message alone.
    struct OutputCase {
        const char* what;
        std::string script;
        int result;
        Text message;
        std::vector<Text> declared;
        std::vector<Text> notDeclared;
    };
    // Here another parameter or a suffix decides whether an output is needed and what it is
    // called. Mathematics needs none for operation 13, but operation 14 still declares one that is
    // given. System Restore counts as switched on for TRUE and -1, while 1 counts as off, so its
    // output name is then ignored. Parse String needs at least one of its two outputs. Read
    // Registry cuts "Reg|HKLM\Soft" at the bar and declares REG.
    const OutputCase cases[] = {
        {"Read Registry names the variable before the bar", "> Read Registry \"Reg|HKLM\\Soft\" \"\"\n", kPassed,
         kSuccess, {u"REG"}, {u"REG|HKLM\\SOFT"}},
        {"Check Registry without a bar", "> Check Registry \"Found\" \"\"\n", kPassed, kSuccess, {u"FOUND"}, {}},
        {"Set Variable names the variable before the keep marker",
         "> Set Variable \"Kept$QUAV$QUAV$FALSE\" \"1\"\n", kPassed, kSuccess, {u"KEPT"}, {}},
        {"Mathematics operation 13 needs no output",
         "> Mathematics \"1\" \"2\" \"13\" \"\"\n", kPassed, kSuccess, {}, {}},
        {"Mathematics operation 14 with an output", "> Mathematics \"1\" \"2\" \"14\" \"Sum\"\n", kPassed, kSuccess,
         {u"SUM"}, {}},
        {"Mathematics operation 1 needs an output", "> Mathematics \"1\" \"2\" \"1\" \"\"\n", 0,
         u"Variable required", {}, {}},
        {"System Restore switched on needs an output", "> System Restore \"TRUE\" \"desc\" \"\"\n", 0,
         u"Variable required", {}, {}},
        {"System Restore switched on with -1", "> System Restore \"-1\" \"desc\" \"Point\"\n", kPassed, kSuccess,
         {u"POINT"}, {}},
        {"System Restore switched off declares nothing", "> System Restore \"1\" \"desc\" \"Point\"\n", kPassed,
         kSuccess, {}, {u"POINT"}},
        {"Parse String without either output", "> Parse String \"a,b\" \",\" \"\" \"\"\n", 0, u"Variable required",
         {}, {}},
        {"Parse String with the first output", "> Parse String \"a,b\" \",\" \"Left\" \"\"\n", kPassed, kSuccess,
         {u"LEFT"}, {}},
        {"Parse String with the second output", "> Parse String \"a,b\" \",\" \"\" \"Right\"\n", kPassed, kSuccess,
         {u"RIGHT"}, {}},
        {"Parse String with both", "> Parse String \"a,b\" \",\" \"L\" \"R\"\n", kPassed, kSuccess, {u"L", u"R"},
         {}},
        {"For Each declares its variable until its Next",
         "> For Each \"Item\" \"a\" \",\"\n> Next\n", kPassed, kSuccess, {}, {u"ITEM"}},
    };
    for (const OutputCase& c : cases) {
        // Needed here because names declared by one row, such as L or LEFT, must not be found
        // after the next.
        Reset();
        const Outcome out = Check(c.script);
        EXPECT_EQ(out.result, c.result) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what << ": " << Show(out.message);
        const auto store = Store();
        for (const Text& name : c.declared) EXPECT_EQ(store.count(name), 1u) << c.what << ": " << Show(name);
        // Asks the store directly and not through the copy. For the For Each row this proves that
        // Next removes the loop variable, since a name that was only emptied would still be
        // defined.
        for (const Text& name : c.notDeclared) EXPECT_FALSE(IsVariableDefined(name)) << c.what << ": " << Show(name);
    }
}

// ---- Variables kept between runs -------------------------------------------

TEST_F(ScriptCheckTest, KeptVariablesAreDefinedFromTheStart) {
    // In each script the variable is used at 0, before the statement at 1 that writes it. That
    // passes only if kept variables are declared ahead of the pass over the statements. A disabled
    // Set Variable is enough, but the flag after the marker must be exactly TRUE: true and -1,
    // which switch on a delete mode, fail here. The same marker in a Comment has no effect.
    const std::vector<Case> cases = {
        {"kept", "> Convert Path \"KEPT\" \"\"\n> Set Variable \"kept$QUAV$QUAV$TRUE\" \"1\"\n", kPassed, kSuccess},
        {"kept by a disabled statement",
         "> Convert Path \"KEPT\" \"\"\n> [disabled] Set Variable \"Kept$QUAV$QUAV$TRUE\" \"1\"\n", kPassed, kSuccess},
        {"keep flag in lower case",
         "> Convert Path \"KEPT\" \"\"\n> Set Variable \"KEPT$QUAV$QUAV$true\" \"1\"\n", 0,
         u"Variable not defined: KEPT"},
        {"keep flag FALSE", "> Convert Path \"KEPT\" \"\"\n> Set Variable \"KEPT$QUAV$QUAV$FALSE\" \"1\"\n", 0,
         u"Variable not defined: KEPT"},
        {"keep flag -1", "> Convert Path \"KEPT\" \"\"\n> Set Variable \"KEPT$QUAV$QUAV$-1\" \"1\"\n", 0,
         u"Variable not defined: KEPT"},
        {"no marker", "> Convert Path \"KEPT\" \"\"\n> Set Variable \"KEPT\" \"1\"\n", 0,
         u"Variable not defined: KEPT"},
        {"marker in another statement", "> Convert Path \"KEPT\" \"\"\n> Comment \"KEPT$QUAV$QUAV$TRUE\"\n", 0,
         u"Variable not defined: KEPT"},
    };
    ExpectCases(cases, Check);
}

// The marker is cut off before the name is stored, and the space inside the name stays. The value
// in the statement is not taken over, because nothing is run during the check.
TEST_F(ScriptCheckTest, KeptVariableIsDeclaredUpperCasedAndEmpty) {
    const Outcome out = Check("> Set Variable \"Remember Me$QUAV$QUAV$TRUE\" \"value\"\n");
    EXPECT_EQ(out.result, kPassed);
    const auto store = Store();
    ASSERT_EQ(store.count(u"REMEMBER ME"), 1u);
    EXPECT_EQ(store.at(u"REMEMBER ME"), u"");
    EXPECT_EQ(store.count(u"Remember Me"), 0u);
}

// ---- Installation flags ------------------------------------------------------

TEST_F(ScriptCheckTest, InstallStatementFlagsForAMixedScript) {
    // The old entry must be gone afterwards; if the list were only extended, every flag would
    // stand one place too far from its statement.
    qiv::Run().InstallStatementFlags.Add(u"STALE");
    const Outcome out = Check(
        "> Comment \"start\"\n"
        "> Install Files \"Main\" \"*.*\" \"$TARGETDIR$\"\n"
        "> [disabled] Write Registry \"HKLM\"\n"
        "> Write Registry \"HKLM\"\n"
        "> Delete Files \"C:\\old\" \"*.*\" \"TRUE\" \"\"\n"
        "> Set Variable \"X\" \"1\"\n"
        "> [disabled] Install Files \"Main\" \"*.*\" \"\"\n"
        "> Create Folder \"C:\\new\"\n");
    // Stops the test here, because the flags of a check that ended early could not be compared
    // with the full list.
    ASSERT_EQ(out.result, kPassed) << Show(out.message);
    // There is one entry for each of the eight statements, so the position in this list is the
    // position in the script. Statements that install nothing and disabled ones get SKIP. The
    // disabled Install Files has no target folder, which would have failed the check had it been
    // enabled.
    EXPECT_EQ(qiv::Run().InstallStatementFlags.Lines(),
              (std::vector<Text>{u"SKIP", u"FALSE", u"SKIP", u"FALSE", u"FALSE", u"SKIP", u"SKIP", u"FALSE"}));
}

TEST_F(ScriptCheckTest, EveryInstallationStatementStartsFalse) {
    // These commands have no parameter rule that the dummy values below could break, so they can
    // share one line format.
    const char* commands[] = {
        "Copy/Move Local Files", "Create Folder",    "Create Shortcut",     "Advertised Shortcut",
        "Edit INI File",         "Install Assembly", "Set Environment",     "Install Service",
        "Install ODBC Driver",   "Create ODBC DSN",  "Control Service",     "Configure Service",
        "Configure Service Failure", "Write Registry", "Create File Type", "Advertised File Type",
    };
    std::string script;
    for (const char* c : commands) script += std::string("> ") + c + " \"a\" \"b\" \"c\" \"d\"\n";
    // These two do have rules: Install Files needs its third parameter, the target folder, and
    // Delete Files needs one of its modes, here TRUE in the fourth. They are therefore written out
    // separately.
    script += "> Install Files \"a\" \"b\" \"c\"\n> Delete Files \"a\" \"b\" \"\" \"TRUE\"\n";
    const Outcome out = Check(script);
    ASSERT_EQ(out.result, kPassed) << Show(out.message);
    const auto& flags = qiv::Run().InstallStatementFlags.Lines();
    // The 16 commands and the two added lines make 18 flags. The loop runs over the flags that
    // exist, so a short list would go unnoticed without this check.
    ASSERT_EQ(flags.size(), std::size(commands) + 2);
    for (size_t i = 0; i < flags.size(); ++i)
        EXPECT_EQ(flags[i], u"FALSE") << (i < std::size(commands) ? commands[i] : "Install/Delete Files");
}

// ---- Predefined variables ------------------------------------------------------

// The predefined variables as a setup author reads them: name, and "= value"
// where the value is not empty.
constexpr char16_t kPredefinedText[] =
    u"CHARSET_OVERRIDE, QUAV_TIMEOUT = \"FALSE\", GPOPATH = \"FALSE\", SETUPPATH = \"FALSE\", "
    u"NATIVE_ENGINE = \"FALSE\", NATIVE_OLDLOG, NATIVE_LOGGING, NATIVE_ROLLBACK = \"TRUE\", "
    u"NATIVE_HARDLINK = \"TRUE\", NATIVE_ERROR = \"PROMPT\", NATIVE_OVERWRITE = \"PROMPT\", "
    u"NATIVE_OVERWRITE_OLDER = \"FALSE\", NATIVE_OVERRIDE_PERMISSIONS = \"FALSE\", "
    u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS = \"FALSE\", NATIVE_PROGRESS = \"0\", "
    u"DELAYUNTIL_APPLYCHANGES = \"FALSE\", QUAV_COMPRESSCACHE, QUAV_DISABLEROLLBACK, "
    u"QUAV_DISABLEVISTARESTARTMANAGER, IISHOST, OVERRIDECACHE, QUAVLOGO, TIME, DATE, DATESEPARATOR, "
    u"TIMESEPARATOR, DATEFORMAT, TIMEFORMAT, NEWINSTANCE, SELECTED, WINDOWHANDLE, EXEDIR, EXEFILE, "
    u"UNINSTALLLINK, ENGINECACHE, COPYWEBLOCK, ABORT, SILENT, LOGGED, CMDLINE, REBOOTNOW, SFXPATH, SFXFILE, "
    u"LASTERROR, PROGRESSMODE, CUSTOM_TASKBAR_PROGRESS_ENABLED, CUSTOM_TASKBAR_PROGRESS_PERCENT, "
    u"CUSTOM_TASKBAR_PROGRESS_MAX, PROGRESSTEXT, PROGRESS, LICENSE, USERNAME, USERCOMPANY, REBOOTCOMPUTER, "
    u"RUNAPP, WIZARD, FX, FXGROUND, FXTIME, VERSION, TARGETDIR, STARTMENU, ADVERTISE, ALLUSERS, COMPLETE, "
    u"MINIMUM, PERSONALIZED, GLASS, MODIFY, REPAIR, REMOVE, DATADIR, PRODUCTCODE, REVISIONCODE, ROOTDIR, "
    u"MAINTENANCE, NEWLINE, NEEDSUPGRADE, RECOMMENDEDUPGRADE, TITLE, COMPANY, TEMPDIR, SUPPORTDIR, MSIFILE, "
    u"LANGUAGE, ABORTONERROR, ABORTEDONERROR, SAVEDATA, QZ_VERSION";

// Turns the readable list into the same shape as Store(), so that the two can be compared as a
// whole. Names without a value get an empty text.
std::map<Text, Text> PredefinedFromText() {
    std::map<Text, Text> out;
    TextView rest = kPredefinedText;
    while (!rest.empty()) {
        // For the last item no separator is found, and the cut then takes everything that is left.
        // No value in the list may contain a comma followed by a space, because it would be split
        // there.
        const size_t comma = rest.find(u", ");
        TextView item = rest.substr(0, comma);
        rest = comma == TextView::npos ? TextView() : rest.substr(comma + 2);
        Text value;
        if (const size_t eq = item.find(u" = \""); eq != TextView::npos) {
            // The opening part, a space, an equals sign, a space and a quote, has 4 characters,
            // and the closing quote is one more. For GPOPATH = "FALSE" the sign part is found at 7
            // and the item has 17 characters, so 17 - 7 - 5 = 5 are taken from position 11. The
            // value has to be copied before the next line shortens the item to its name.
            value = Text(item.substr(eq + 4, item.size() - eq - 5));
            item = item.substr(0, eq);
        }
        out[Text(item)] = value;
    }
    return out;
}

TEST_F(ScriptCheckTest, EmptyScriptLeavesExactlyThePredefinedVariables) {
    const std::map<Text, Text> expected = PredefinedFromText();
    // A name listed twice would collapse into one entry of the map, and a lost separator would
    // join two names. The fixed count catches both before the larger comparison.
    ASSERT_EQ(expected.size(), 89u);
    // Both leftovers must be undone: the unknown name has to vanish, and TARGETDIR, which exists
    // in the predefined list without a value, has to become empty again.
    ScriptVariables().StoreVariable(u"LEFT_FROM_BEFORE", u"x");
    ScriptVariables().StoreVariable(u"TARGETDIR", u"C:\\Old");

    const Outcome out = Check("");
    EXPECT_EQ(out.result, kPassed);
    EXPECT_EQ(out.message, kSuccess);
    const std::map<Text, Text> store = Store();
    // The maps are compared as a whole, so a name too many fails as surely as a missing name or a
    // different value.
    EXPECT_EQ(store, expected);
    // The control variables with underscores belong to the executor's start,
    // not to the check.
    for (const Text& name : {u"QUAV_COMPRESS_INSTALLER_CACHE", u"QUAV_DISABLE_ROLLBACK",
                             u"QUAV_DISABLE_VISTA_RESTART_MANAGER"})
        EXPECT_EQ(store.count(name), 0u) << Show(name);
}

// What a passing script declares lives beside the predefined variables; a
// failing check keeps what it had declared up to the failure.
TEST_F(ScriptCheckTest, DeclaredVariablesJoinThePredefinedOnes) {
    // Halt Compilation stops the statement pass at 2, after the two statements before it have
    // declared their outputs. Those declarations are not taken back.
    const Outcome out = Check("> Generate GUID \"NewId\"\n> Set Variable \"Answer\" \"42\"\n> Halt Compilation \"\"\n");
    EXPECT_EQ(out.result, 2);
    std::map<Text, Text> expected = PredefinedFromText();
    expected[u"NEWID"] = u"";
    // Empty and not 42, because the value is assigned only when the statement is run.
    expected[u"ANSWER"] = u"";
    EXPECT_EQ(Store(), expected);
}

}  // namespace
}  // namespace qiv
