// The control flow of a run: conditions, the If / Else If / Else chain,
// the loops with Break and Continue, labels, wizard loops and included
// scripts, each observed as the order in which statements ran. "X" is a
// statement that does nothing (an unknown name).
#include "executor/control_flow.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "tests/support/executor_runner.h"

namespace qiv {
namespace {

// Short scripts run through ExecutorRunner, and the tests compare the statement indexes it
// recorded with the order that conditions, jumps and loops should give. A table row holds a label,
// the script, the expected order and the scripts it may include. RunCases puts the preamble in
// front, installs the double for Set Variable and only then runs. Tests that must change or read a
// variable in mid-run drive a runner themselves and hook a statement by its index. LoopStack and
// ForEachState are global, so a loop left open would show as a count above 0.
struct FlowCase {
    const char* what;
    std::string script;
    std::vector<int> order;
    std::map<std::string, std::string> includes = {};
};

// The variables the cases test, set by the first statements of each script.
constexpr const char* kPreamble =
    "> Set Variable \"A\" \"1\"\n> Set Variable \"NUM\" \"10\"\n> Set Variable \"TXT\" \"A123\"\n"
    "> Set Variable \"LIST\" \"a,,b\"\n";
// Must equal the number of statements in kPreamble. The expected orders and the hook indexes are
// both shifted by it, so a variable added there without raising this count puts every order off by
// one.
constexpr int kPreambleStatements = 4;

// The order of the statements after the preamble, numbered from 1.
std::vector<int> OrderAfterPreamble(const ExecutorRunner& runner) {
    std::vector<int> order;
    // With four preamble statements a recorded order of 1, 2, 3, 4, 5, 8 becomes 1, 4. Repeats are
    // kept, so a loop shows each of its passes.
    for (int index : runner.Order())
        if (index > kPreambleStatements) order.push_back(index - kPreambleStatements);
    return order;
}

void RunCases(const std::vector<FlowCase>& cases) {
    for (const FlowCase& c : cases) {
        ExecutorRunner runner(kPreamble + c.script, c.includes);
        // Has to come before Run, because the preamble itself consists of Set Variable statements.
        runner.DoubleSetVariable();
        EXPECT_TRUE(runner.Run()) << c.what;
        EXPECT_EQ(OrderAfterPreamble(runner), c.order) << c.what;
        // The conditional in the message keeps it from indexing an empty list of boxes.
        EXPECT_TRUE(runner.Boxes().empty()) << c.what << ": " << ToUtf8(runner.Boxes().empty() ? Text() : runner.Boxes()[0]);
        // Both counts must be back at 0 however the loop was left: by its own test, by Break, by
        // GoTo or by a return from an include.
        EXPECT_EQ(Globals().LoopStack.Count(), 0) << c.what;
        EXPECT_EQ(Globals().ForEachState.Count(), 0) << c.what;
    }
}

TEST(ControlFlowTest, Conditions) {
    // Statement 1 is the If, 2 the X inside it and 3 the End, so 1, 2, 3 means true and 1, 3 means
    // false: a false If lands on the End, which still runs. "10" against "0" with operator 1 is
    // false although the text contains it, because two integers are compared as numbers. "$A" has
    // a single dollar sign and is therefore hexadecimal 10, not the variable A, whose value is 1.
    // Both "TRUE" and "-1" in the last operand turn the result round.
    RunCases({
        {"numbers: 10 > 9", "> If \"$NUM$\" \"2\" \"9\" \"\"\n> X\n> End\n> X\n", {1, 2, 3, 4}},
        {"texts: 10 does not sort after 9x", "> If \"$NUM$\" \"2\" \"9x\" \"\"\n> X\n> End\n> X\n", {1, 3, 4}},
        {"hex with $ equals decimal", "> If \"$NUM$\" \"0\" \"$A\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"hex with 0x equals decimal", "> If \"$NUM$\" \"4\" \"0xA\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"operator 1 on integers is equality", "> If \"$NUM$\" \"1\" \"0\" \"\"\n> X\n> End\n", {1, 3}},
        {"operator 1 on texts is containment", "> If \"$TXT$\" \"1\" \"12\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"operator 1 is case-sensitive", "> If \"$TXT$\" \"1\" \"a1\" \"\"\n> X\n> End\n", {1, 3}},
        {"operator 3 ignores case", "> If \"$TXT$\" \"3\" \"a1\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"an empty right operand is never contained", "> If \"$TXT$\" \"3\" \"\" \"\"\n> X\n> End\n", {1, 3}},
        {"operator 4 ignores ASCII case", "> If \"$TXT$\" \"4\" \"a123\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"operator 0 is exact", "> If \"$TXT$\" \"0\" \"a123\" \"\"\n> X\n> End\n", {1, 3}},
        {"a bare name is the variable", "> If \"TXT\" \"0\" \"A123\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"defined: name as written", "> If \"A\" \"5\" \"\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"defined: a reference names a variable with dollar signs", "> If \"$A$\" \"5\" \"\" \"\"\n> X\n> End\n", {1, 3}},
        {"newer version", "> If \"$NUM$\" \"6\" \"9.9\" \"\"\n> X\n> End\n", {1, 2, 3}},
        {"unknown operator is false", "> If \"$A$\" \"9\" \"1\" \"\"\n> X\n> End\n", {1, 3}},
        {"unknown operator with NOT is true", "> If \"$A$\" \"9\" \"1\" \"TRUE\"\n> X\n> End\n", {1, 2, 3}},
        {"NOT inverts", "> If \"$A$\" \"0\" \"1\" \"-1\"\n> X\n> End\n", {1, 3}},
    });
}

TEST(ControlFlowTest, ConditionalChains) {
    // A false If lands on an Else If, which runs to test its condition, but behind an Else, which
    // does not run: 1, 3, 6, 7 lacks the Else at 5. A branch that was taken does reach the next
    // Else If or Else, and that statement jumps to the End: 1, 2, 3, 5, 6 has the Else If at 3 but
    // not its X at 4. Skipping must count nested blocks, or the inner Else at 4 would be taken for
    // the outer one at 7.
    RunCases({
        {"If true, Else If true: only the first branch",
         "> If \"$A$\" \"0\" \"1\" \"\"\n> X\n> Else If \"$A$\" \"0\" \"1\" \"\"\n> X\n> End\n> X\n",
         {1, 2, 3, 5, 6}},
        {"If false, Else If false, Else: the Else branch",
         "> If \"$A$\" \"0\" \"2\" \"\"\n> X\n> Else If \"$A$\" \"0\" \"3\" \"\"\n> X\n> Else\n> X\n> End\n",
         {1, 3, 6, 7}},
        {"If false, Else If true", "> If \"$A$\" \"0\" \"2\" \"\"\n> X\n> Else If \"$A$\" \"0\" \"1\" \"\"\n> X\n> Else\n> X\n> End\n",
         {1, 3, 4, 5, 7}},
        {"a nested If with its own Else inside a skipped branch",
         "> If \"$A$\" \"0\" \"2\" \"\"\n> If \"$A$\" \"0\" \"1\" \"\"\n> X\n> Else\n> X\n> End\n> Else\n> X\n> End\n",
         {1, 8, 9}},
        {"a disabled Else does not count",
         "> If \"$A$\" \"0\" \"2\" \"\"\n> [disabled] Else\n> X\n> Else\n> X\n> End\n> X\n",
         {1, 5, 6, 7}},
        {"a wizard loop inside a skipped branch opens a block",
         "> If \"$A$\" \"0\" \"2\" \"\"\n> Wizard Loop\n> Display Dialog \"D\" \"\" \"\" \"\"\n> End\n> Else\n> X\n> End\n",
         {1, 6, 7}},
    });
}

TEST(ControlFlowTest, Loops) {
    // For Each runs once more than it has elements, since the last visit finds the list used up
    // and jumps behind the Next: two elements give 1, 2, 3, 1, 2, 3, 1, 4. Break lands behind the
    // closing statement, so the Wend or Next is missing from the order, while Continue goes
    // straight back to the For Each. In the nested case the inner loop must forget its position
    // when it ends, because the second outer pass walks its single element again.
    RunCases({
        {"While false skips its body", "> While \"$A$\" \"0\" \"2\" \"\"\n> X\n> Wend\n> X\n", {1, 4}},
        {"Break leaves a While", "> While \"$A$\" \"0\" \"1\" \"\"\n> X\n> Break\n> X\n> Wend\n> X\n", {1, 2, 3, 6}},
        {"For Each over a,,b runs twice", "> For Each \"$V$\" \",\" \"$LIST$\"\n> X\n> Next\n> X\n",
         {1, 2, 3, 1, 2, 3, 1, 4}},
        {"For Each over an empty list never runs", "> For Each \"V\" \",\" \"\"\n> X\n> Next\n> X\n", {1, 4}},
        {"an empty separator makes one element", "> For Each \"V\" \"\" \"a,b\"\n> X\n> Next\n> X\n",
         {1, 2, 3, 1, 4}},
        {"leading separators are dropped", "> For Each \"V\" \"-\" \"--x\"\n> X\n> Next\n", {1, 2, 3, 1}},
        {"Break in a For Each", "> For Each \"V\" \",\" \"a,b\"\n> Break\n> Next\n> X\n", {1, 2, 4}},
        {"Continue in a For Each takes the next element",
         "> For Each \"V\" \",\" \"a,b\"\n> Continue\n> X\n> Next\n> X\n", {1, 2, 1, 2, 1, 5}},
        {"Repeat until true runs once", "> Repeat\n> X\n> Until \"$A$\" \"0\" \"1\" \"\"\n> X\n", {1, 2, 3, 4}},
        {"a Break inside a Repeat inside a While leaves the Repeat",
         "> While \"$A$\" \"0\" \"1\" \"\"\n> Repeat\n> Break\n> Until \"$A$\" \"0\" \"1\" \"\"\n> Break\n> Wend\n> X\n",
         {1, 2, 3, 5, 7}},
        {"Break over a nested loop lands after the outer end",
         "> While \"$A$\" \"0\" \"1\" \"\"\n> Break\n> While \"$A$\" \"0\" \"2\" \"\"\n> X\n> Wend\n> Wend\n> X\n",
         {1, 2, 7}},
        {"Wend goes back over a nested For Each",
         "> For Each \"V\" \",\" \"a,b\"\n> For Each \"W\" \",\" \"c\"\n> X\n> Next\n> Next\n",
         {1, 2, 3, 4, 2, 5, 1, 2, 3, 4, 2, 5, 1}},
        {"disabled loop statements are stepped over",
         "> While \"$A$\" \"0\" \"1\" \"\"\n> [disabled] Wend\n> Break\n> Wend\n> X\n", {1, 3, 5}},
    });
}

TEST(ControlFlowTest, RepeatThreeTimesThenBreakInAWhile) {
    // Three passes: the action before statement 2 counts them in N.
    ExecutorRunner runner(std::string(kPreamble) + "> Set Variable \"N\" \"0\"\n> Repeat\n> X\n> Until \"$N$\" \"0\" \"3\" \"\"\n"
                          "> While \"$A$\" \"0\" \"1\" \"\"\n> Break\n> Wend\n> X\n");
    runner.DoubleSetVariable();
    int passes = 0;
    // The hook sits on the X in the Repeat, the third statement after the preamble. N becomes 1, 2
    // and 3 on the passes, and the Until ends the loop when it reads 3.
    runner.Before(kPreambleStatements + 3, [&] { SetVariable(u"N", IntToText(++passes), u"Test"); });
    ASSERT_TRUE(runner.Run());
    // Each failed Until goes back to the Repeat itself, hence 2, 3, 4 three times. The Break at 6
    // then passes over the Wend at 7.
    EXPECT_EQ(OrderAfterPreamble(runner), (std::vector<int>{1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(Globals().LoopStack.Count(), 0);
}

TEST(ControlFlowTest, ContinueInRepeatSkipsTheUntilTest) {
    // Continue runs on the first pass only; the Until ends the loop on
    // every pass that reaches it.
    ExecutorRunner runner(std::string(kPreamble) + "> Set Variable \"C\" \"1\"\n> Repeat\n> If \"$C$\" \"0\" \"1\" \"\"\n"
                          "> Continue\n> End\n> Until \"$A$\" \"0\" \"1\" \"\"\n> X\n");
    runner.DoubleSetVariable();
    // Runs just before the Continue, which is statement 4. The first pass has already tested C as
    // 1, and the second finds 0 and goes on to the Until; without this change the loop would never
    // end.
    runner.Before(kPreambleStatements + 4, [] { SetVariable(u"C", u"0", u"Test"); });
    ASSERT_TRUE(runner.Run());
    // The 2 right after the 4 is the point: the Until's condition is true from the start, so a
    // Continue that tested it would have ended the loop after one pass.
    EXPECT_EQ(OrderAfterPreamble(runner), (std::vector<int>{1, 2, 3, 4, 2, 3, 5, 6, 7}));
}

TEST(ControlFlowTest, ForEachSetsItsVariableAndDeletesItAtTheEnd) {
    // The first script ends by using up its list, the second by a Break at "b", so "c" is never
    // seen. Both must leave the same two values in seen and no variable V.
    for (const char* script : {"> For Each \"$V$\" \",\" \"$LIST$\"\n> X\n> Next\n> X\n",
                               "> For Each \"V\" \",\" \"a,b,c\"\n> X\n> If \"$V$\" \"0\" \"b\" \"\"\n> Break\n> End\n> Next\n> X\n"}) {
        ExecutorRunner runner(kPreamble + std::string(script));
        runner.DoubleSetVariable();
        std::vector<Text> seen;
        runner.Before(kPreambleStatements + 2, [&] { seen.push_back(GetVariable(u"V")); });
        // Starts as true, so the test also fails if neither hook below runs.
        bool existsAtEnd = true;
        // In the first script this is the X after the loop. In the second it is the Break, where V
        // still exists, and the hook on statement 7 then overwrites the value at the final X.
        runner.Before(kPreambleStatements + 4, [&] { existsAtEnd = IsVariableDefined(u"V"); });
        runner.Before(kPreambleStatements + 7, [&] { existsAtEnd = IsVariableDefined(u"V"); });
        ASSERT_TRUE(runner.Run());
        EXPECT_EQ(seen, (std::vector<Text>{u"a", u"b"})) << script;
        EXPECT_FALSE(existsAtEnd) << script;
    }
}

TEST(ControlFlowTest, LabelsAndGoTo) {
    // Label names match without regard to case, and an enabled label counts as a statement that
    // ran. In the last case the GoTo leaves a true branch, so the Else at 3 is never reached and
    // nothing may be skipped after the label at 6.
    RunCases({
        {"GoTo forward", "> GoTo Label \"Later\"\n> X\n> Label \"later\"\n> X\n", {1, 3, 4}},
        {"GoTo a disabled label steps over it", "> GoTo Label \"L\"\n> X\n> [disabled] Label \"L\"\n> X\n", {1, 4}},
        {"GoTo out of a skipped chain clears the pending skip",
         "> If \"$A$\" \"0\" \"1\" \"\"\n> GoTo Label \"L\"\n> Else\n> X\n> End\n> Label \"L\"\n> X\n",
         {1, 2, 6, 7}},
    });
}

TEST(ControlFlowTest, WizardLoops_ViaSeam) {
    struct Case {
        const char* what;
        // A dialog without an entry answers 6, which is Next; 7 is Back and 2 is Cancel. These
        // scripts have no preamble, so the indexes are those of the script itself.
        std::map<int, int> results;  // statement index -> dialog result
        std::vector<int> order;
    } cases[] = {
        {"Next through three dialogs", {}, {1, 2, 3, 4, 5, 6}},
        {"Back on the first dialog leaves forward", {{2, 7}}, {1, 2, 5, 6}},
        {"Back from the second dialog", {{3, 7}}, {1, 2, 3, 2, 3, 4, 5, 6}},
        {"Cancel leaves the loop", {{3, 2}}, {1, 2, 3, 5, 6}},
    };
    for (const Case& c : cases) {
        ExecutorRunner runner(
            "> Wizard Loop\n> Display Dialog \"A\" \"\" \"\" \"\"\n> Display Dialog \"B\" \"\" \"\" \"\"\n> Display Dialog \"C\" \"\" \"\" \"\"\n> End\n> X\n");
        // A copy for each case, because the double removes the answers it has used. The double
        // holds it by reference, so it must live until Run returns.
        std::map<int, int> results = c.results;
        // The dialog statement is not part of this build: its double sets
        // the direction from the answer a dialog would give.
        runner.Double(u"Display Dialog", [&results](ExecutorRun& run) {
            const auto found = results.find(run.StatementIndex);
            int result = 6;
            if (found != results.end()) {
                result = found->second;
                // An answer counts once. Otherwise Back on statement 3 would be given again on
                // every visit, and the loop would go between 2 and 3 without end.
                results.erase(found);
            }
            SetWizardDirection(run, result);
            // The double does not jump by itself: Back and Cancel work only through the direction
            // set above, which the loop reads when it picks the next statement.
            return StatementOutcome::Next;
        });
        ASSERT_TRUE(runner.Run()) << c.what;
        EXPECT_EQ(runner.Order(), c.order) << c.what;
    }
}

TEST(ControlFlowTest, IncludedScripts) {
    const std::map<std::string, std::string> inc = {
        {"inc.txt", "> X\n> Return from Include Script \"$A$-done\"\n> X\n"},
        {"loop.txt", "> While \"$A$\" \"0\" \"1\" \"\"\n> Break\n> Wend\n"},
    };
    // Statements of an included script are numbered in place, as if they stood at the include
    // line: in the second case X is 1, the included ones are 2 to 4 and the last X is 5. The
    // Return at 3 passes over 4.
    RunCases({
        {"Return in the main script does nothing", "> Return from Include Script \"x\"\n> X\n", {1, 2}},
        {"Return skips the rest of the included script", "> X\ninclude \"inc.txt\" R\n> X\n", {1, 2, 3, 5}, inc},
        {"a loop inside an included script", "> X\ninclude \"loop.txt\"\n> X\n", {1, 2, 3, 5}, inc},
        {"Return as the last part of the script ends the run", "> X\ninclude \"inc.txt\" R\n", {1, 2, 3}, inc},
    });
    // A is changed from 1 to 7 before the include, so "7-done" shows that the returned text is
    // expanded when the Return runs and reaches the variable named after the file.
    ExecutorRunner runner(std::string(kPreamble) + "> Set Variable \"A\" \"7\"\ninclude \"inc.txt\" R\n> X\n", inc);
    runner.DoubleSetVariable();
    ASSERT_TRUE(runner.Run());
    EXPECT_EQ(GetVariable(u"R"), u"7-done");
}

TEST(ControlFlowTest, IncludeLevelsSaveAndRestoreTheLoopState) {
    // A loop of the main script stays open while an included script runs
    // a loop of its own and returns from inside it.
    const std::map<std::string, std::string> inc = {
        {"inc.txt", "> Repeat\n> Return from Include Script \"\"\n> Until \"$A$\" \"0\" \"1\" \"\"\n"}};
    ExecutorRunner runner(std::string(kPreamble) + "> While \"$A$\" \"0\" \"1\" \"\"\ninclude \"inc.txt\"\n> Break\n> Wend\n> X\n", inc);
    runner.DoubleSetVariable();
    ASSERT_TRUE(runner.Run());
    // The Return at 3 leaves while the Repeat at 2 is still open. The Break at 5 must then find
    // the While of the main script and land behind its Wend, on 7.
    EXPECT_EQ(OrderAfterPreamble(runner), (std::vector<int>{1, 2, 3, 5, 7}));
    EXPECT_EQ(Globals().LoopStack.Count(), 0);
}

}  // namespace
}  // namespace qiv
