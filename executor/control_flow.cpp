/*
 * Runs the control-flow words of a script by moving run.StatementIndex, which counts statements
 * from 1. Where a landing is one short of a statement, that statement is the next to run.
 * Conditional words only set run.Skip, and SkipConditionalBlock does the walk later; loop words
 * walk themselves where needed and keep LoopStack and ForEachState in step with the open loops.
 * UpdateIncludeLevel saves and restores this state around included scripts, and a jump to a label
 * needs the table that BuildLabelTable fills.
 */
#include "executor/control_flow.h"

#include "core/case_map.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/version_compare.h"
#include "executor/executor_platform.h"
#include "executor/statement_lookups.h"
#include "executor/statement_table.h"
#include "executor/web_media_statements.h"

namespace qiv {

namespace {

// Loop matching pumps the messages once per this many compared statements.
constexpr int kComparesPerPump = 313;

// Reads at run.StatementIndex, so a handler must fetch its parameters before it moves that index.
// The text comes back unexpanded; callers expand it where they need the value.
Text Param(const ExecutorRun& run, int n) { return Lookups(run).Param(run, run.StatementIndex, n); }

// The variable named by a parameter: NAME of a $NAME$ reference, or the
// text itself.
Text NamedVariable(const Text& param) {
    Text name = VariableNameOf(param);
    return name.empty() ? param : name;
}

// An empty part counts as not contained. Without the first test, find would report it at position
// 0 of any text.
bool ContainsText(const Text& text, const Text& part) { return !part.empty() && text.find(part) != Text::npos; }

// Folds only a to z; other letters must match exactly, unlike the "contains" test of operator "3",
// which goes through UpperCase.
bool AsciiEqualIgnoringCase(const Text& a, const Text& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool CompareOperands(const Text& op, const Text& left, const Text& right) {
    int32_t l = 0, r = 0;
    // Operands that both parse as 32-bit integers are compared as numbers: "10" is greater than
    // "9", although as text it sorts before it.
    if (TryStrToInt(left, l) && TryStrToInt(right, r)) {
        if (op == u"2") return l > r;
        return l == r;
    }
    if (op == u"0") return left == right;
    if (op == u"1") return ContainsText(left, right);
    if (op == u"2") return left.compare(right) > 0;  // UTF-16 code units
    if (op == u"3") return ContainsText(UpperCase(left), UpperCase(right));
    // CompareByOperator lets only the codes "0" to "4" through, so this line serves "4".
    return AsciiEqualIgnoringCase(left, right);
}

// --- loops ---------------------------------------------------------------

struct LoopTarget {
    // The walk itself uses only the command and the direction; landBefore is applied afterwards by
    // FindMatchingLoopStatement.
    Text command;
    int direction = 0;  // 0: nothing to do
    bool landBefore = false;
};

Text EndOfLoop(const Text& kind) {
    if (kind == u"While") return u"Wend";
    if (kind == u"Repeat") return u"Until";
    return u"Next";
}

LoopTarget TargetOf(const Text& command, bool loop, bool inner) {
    // "Break" and "Continue" take their loop from the top of LoopStack, so that entry must still
    // be there when they search. The other words name their partner themselves, which lets "Until"
    // and "Wend" pop the stack before searching.
    const TStringList& stack = Globals().LoopStack;
    if (command == u"Break") return {EndOfLoop(stack[stack.Count() - 1]), 1, false};
    if (command == u"Continue") return {stack[stack.Count() - 1], -1, true};
    if (command == u"While" || command == u"Repeat" || command == u"For Each") {
        if (loop) return {};
        return {EndOfLoop(command), 1, inner};
    }
    if (command == u"Until") {
        if (!loop) return {};
        return {u"Repeat", -1, true};
    }
    if (command == u"Wend") return {u"While", -1, true};
    if (command == u"Next") return {u"For Each", -1, true};
    return {};
}

bool IsLoopHead(const Text& command) { return command == u"While" || command == u"Repeat" || command == u"For Each"; }
bool IsLoopEnd(const Text& command) { return command == u"Wend" || command == u"Until" || command == u"Next"; }

// Walks from `from` in the target's direction to the target statement and
// answers its index; nested loops are stepped over as wholes.
int WalkToLoopStatement(ExecutorRun& run, int from, const LoopTarget& target, int& compared) {
    int p = from;
    for (;;) {
        // The start statement itself is never tested, so a loop word does not find itself, and
        // after a nested loop the walk resumes beyond that loop's far end.
        p += target.direction;
        if (run.IsDisabledAt(p)) continue;
        const Text& command = run.CommandAt(p);  // past either end: EStringListError
        // The counter is passed by reference through the recursion, so the pump interval spans
        // nested loops too. Disabled statements do not count.
        if (++compared % kComparesPerPump == 0) ExecutorPlatform().ProcessMessages();
        if (command == target.command) return p;
        if (target.direction > 0 && IsLoopHead(command)) {
            // Going down, an inner head is answered by a search for its own end. In While, While,
            // Wend, Wend the outer search therefore skips the first "Wend" and stops at the
            // second.
            p = WalkToLoopStatement(run, p, LoopTarget{EndOfLoop(command), 1, true}, compared);
        } else if (target.direction < 0 && IsLoopEnd(command)) {
            const Text head = command == u"Wend" ? u"While" : command == u"Until" ? u"Repeat" : u"For Each";
            p = WalkToLoopStatement(run, p, LoopTarget{head, -1, true}, compared);
        }
    }
}

// The index of the triple of `name` in ForEachState, -1 when none.
int ForEachTriple(const Text& name) {
    // Each open "For Each" owns three consecutive items: the variable name, the rest of the list
    // and the separator.
    const TStringList& state = Globals().ForEachState;
    for (int i = 0; i + 2 < state.Count(); i += 3)
        if (TextEqual(state[i], name, true)) return i;
    return -1;
}

void DropLastTriple() {
    TStringList& state = Globals().ForEachState;
    // Removes the innermost loop's items from the end. The test for an empty list keeps a short
    // list from being deleted past its start.
    for (int i = 0; i < 3 && !state.Empty(); ++i) state.Delete(state.Count() - 1);
}

void PopLoopStack() {
    TStringList& stack = Globals().LoopStack;
    stack.Delete(stack.Count() - 1);
}

void RunForEach(ExecutorRun& run) {
    const Text name = NamedVariable(Param(run, 1));
    int triple = ForEachTriple(name);
    // No triple for the variable means the loop is being entered; a later pass arrives here
    // through "Next" or "Continue" and finds its triple. The stack entry and the list are
    // therefore set up once, and list and separator are expanded only on entry.
    if (triple < 0) {
        Globals().LoopStack.Add(u"For Each");
        TStringList& state = Globals().ForEachState;
        triple = state.Add(name);
        state.Add(ExpandVariables(Param(run, 3)));
        state.Add(ExpandVariables(Param(run, 2)));
    }
    TStringList& state = Globals().ForEachState;
    Text rest = state[triple + 1];
    const Text separator = state[triple + 2];
    // Leading separators are dropped on each pass, so doubled ones give no empty element. A list
    // of nothing but separators ends the loop at once.
    if (!separator.empty())
        while (rest.compare(0, separator.size(), separator) == 0) rest.erase(0, separator.size());
    Text element;
    const size_t at = separator.empty() ? Text::npos : rest.find(separator);
    if (at == Text::npos) {
        element = rest;
        // Leaves a lone separator as the rest after the last element, so the next pass strips it
        // to nothing and ends. "a;b" with ";" gives "a" (rest "b"), then "b" (rest ";"), then the
        // end. With an empty separator the whole list is one element and the rest becomes empty.
        rest = separator;
    } else {
        element = rest.substr(0, at);
        rest.erase(0, at + separator.size());
    }
    state.Put(triple + 1, rest);
    // The landing is on "Next" itself, so the run goes on behind the loop without executing it.
    // The stack entry, the triple and the loop variable go together; a triple left behind would
    // make a later entry look like a further pass.
    if (element.empty()) {
        FindMatchingLoopStatement(run, false, false);
        PopLoopStack();
        DropLastTriple();
        DeleteVariable(name);
        return;
    }
    SetVariableChecked(name, element, u"For Each Action");
}

void RunBreak(ExecutorRun& run) {
    // The kind is copied and the stack popped last, because the search reads the top of the stack
    // to know which end to look for.
    const Text kind = Globals().LoopStack[Globals().LoopStack.Count() - 1];
    FindMatchingLoopStatement(run, false, false);
    if (kind == u"For Each") {
        const TStringList& state = Globals().ForEachState;
        // The innermost triple starts three items before the end, so this is the name of the
        // variable of the loop being left.
        DeleteVariable(state[state.Count() - 3]);
        DropLastTriple();
    }
    PopLoopStack();
}

void RunContinue(ExecutorRun& run) {
    const Text kind = Globals().LoopStack[Globals().LoopStack.Count() - 1];
    FindMatchingLoopStatement(run, false, false);
    // "While" and "Repeat" push their entry again when they run, so the old one must go. "For
    // Each" pushes only on entry and keeps its entry between passes.
    if (kind == u"While" || kind == u"Repeat") PopLoopStack();
}

// --- labels ----------------------------------------------------------------

}  // namespace

void ClearChainAndWizardState(ExecutorRun& run) {
    // Resets the If chain and wizard state to that of a run outside both; LoopStack and
    // ForEachState are not touched.
    run.Skip = PendingSkip::None;
    run.ElseIfReentry = false;
    run.OpenChains = 0;
    run.InWizardLoop = false;
    run.WizardDirection = 1;
    run.WizardEndPending = false;
}

namespace {

// The label's statement index is looked up once a label table: the memo
// keeps the parameter and the table's revision it was found for.
void RunGoToLabel(ExecutorRun& run) {
    const Text& label = Lookups(run).ParamLine(run, run.StatementIndex, 1);
    const TStringList& labels = Run().LabelTable;
    StatementLookups::Memo& memo = Lookups(run).MemoAt(run.StatementIndex, 1);
    if (!memo.valid || memo.revision != labels.Revision() || !SameUnits(memo.text, label)) {
        // Cleared before the search, so that a failed search cannot leave an earlier result marked
        // valid.
        memo.valid = false;
        const Text name = UpperCase(label);
        // The table holds pairs of upper-cased name and index, hence the step of 2. With duplicate
        // labels the first one wins.
        for (int i = 0; i + 1 < labels.Count(); i += 2) {
            if (labels[i] != name) continue;
            memo.number = StrToInt(labels[i + 1]);
            memo.text = label;
            memo.revision = labels.Revision();
            memo.valid = true;
            break;
        }
        if (!memo.valid) throw EStringListError(u"List index out of bounds (-1)");
    }
    // The stored number is one less than the label's index, so the "Label" statement comes next,
    // and it does nothing.
    run.StatementIndex = static_cast<int>(memo.number);
    ClearChainAndWizardState(run);
}

// --- included scripts -------------------------------------------------------


constexpr int kContextItems = 8;

StatementOutcome RunReturnFromInclude(ExecutorRun& run) {
    // UpdateIncludeLevel sets ReturnVariable from the include entry of the upcoming statement;
    // with "0" the word has no effect.
    if (run.ReturnVariable == u"0") return StatementOutcome::Next;
    // Fetched before the search below moves the index that Param reads at.
    const Text value = Param(run, 1);
    const Text variable = run.ReturnVariable;
    const Text& tag = StatementTag(run);
    const int depth = run.IncludeDepth;
    int p = run.StatementIndex + 1;
    for (;; ++p) {
        // Running out of statements while looking for the caller ends the
        // run as if the script had ended there.
        if (p > run.StatementCount() || p > Script().IncludeReturnInfo.Count()) {
            run.StatementIndex = run.StatementCount();
            break;
        }
        // The caller resumes at the first following statement that lies exactly one include level
        // higher. Stopping one before it lets it run next.
        if (Lookups(run).IncludeOf(p).depth == depth - 1) {
            run.StatementIndex = p - 1;
            break;
        }
    }
    if (!variable.empty()) {
        // An undefined variable is created empty first, under its upper-cased name, and then gets
        // the value. This happens even when the search ran out of statements.
        if (!IsVariableDefined(variable)) SetVariable(UpperCase(variable), u"", tag);
        SetVariableChecked(variable, ExpandVariables(value), tag);
    }
    // A caller that was found leaves the index at most at StatementCount() - 1, so only the branch
    // that ran out ends the run.
    return run.StatementIndex >= run.StatementCount() ? StatementOutcome::EndOfRun : StatementOutcome::Next;
}

// One forward walk of a conditional skip from the current statement.
void WalkConditional(ExecutorRun& run, bool toEnd) {
    int nested = 0;
    for (int p = run.StatementIndex + 1;; ++p) {
        const Text& command = run.CommandAt(p);  // past the end: EStringListError
        if (run.IsDisabledAt(p)) continue;
        // "Wizard Loop" is counted with "If" because both are closed by "End"; otherwise its "End"
        // would be taken for that of the chain.
        if (command == u"If" || command == u"Wizard Loop") {
            ++nested;
        } else if (command == u"End") {
            if (nested == 0) {
                // Stops short of "End" so that it still runs and counts OpenChains down again.
                run.StatementIndex = p - 1;
                return;
            }
            --nested;
        } else if (nested == 0 && !toEnd && command == u"Else") {
            // Lands on "Else" itself, so its handler does not run and the branch body comes next.
            // Running the handler would skip that body.
            run.StatementIndex = p;
            return;
        } else if (nested == 0 && !toEnd && command == u"Else If") {
            // "Else If" has to run to test its condition. The flag tells its handler that it was
            // reached by a skip and not by falling out of a taken branch.
            run.StatementIndex = p - 1;
            run.ElseIfReentry = true;
            return;
        }
    }
}

}  // namespace

bool IsControlFlowWord(TextView command) {
    const StatementRow* row = FindStatement(command);
    return row != nullptr && row->role == StatementRole::ControlFlow;
}

namespace {

// The comparison of the expanded operands by the operator code.
bool CompareByOperator(const Text& op, const Text& left, const Text& right) {
    if (op == u"6") return IsNewerVersion(left, right);
    if (op == u"0" || op == u"1" || op == u"2" || op == u"3" || op == u"4") return CompareOperands(op, left, right);
    // An unknown operator code counts as false, before any negation by the caller.
    return false;
}

}  // namespace

bool ConditionHolds(TextView left, TextView op, TextView right, bool negate) {
    bool result = false;
    if (op == u"5") {
        result = IsVariableDefined(left);
    } else {
        // The left operand names a variable, as NAME or $NAME$, and the value found is expanded
        // once more; the right operand is plain text with references.
        result = CompareByOperator(Text(op), ExpandVariables(GetVariable(NamedVariable(Text(left)))),
                                   ExpandVariables(right));
    }
    return negate ? !result : result;
}

bool EvaluateCondition(ExecutorRun& run) {
    Text left = Param(run, 1);
    const Text op = Param(run, 2);
    Text right = Param(run, 3);
    const bool negate = TextToBoolean(Param(run, 4));
    // ConditionHolds, with the translations, the left variable and the
    // right operand's references found once for the statement.
    StatementLookups& lookups = Lookups(run);
    if (!Run().CurrentLanguage.empty()) {
        // Only the two operands are localized; the operator code and the negation are used as
        // written.
        left = lookups.Localized(run.StatementIndex, 1, left, run.CurrentGuid(), 1);
        right = lookups.Localized(run.StatementIndex, 3, right, run.CurrentGuid(), 2);
    }
    bool result = false;
    if (op == u"5") {
        result = IsVariableDefined(lookups.Variable(run.StatementIndex, 1, left));
    } else {
        const Text l = ExpandVariables(GetVariable(lookups.Variable(run.StatementIndex, 1, NamedVariable(left))));
        result = CompareByOperator(op, l, ScriptVariables().Expand(lookups.Expansion(run.StatementIndex, 3, right)));
    }
    return negate ? !result : result;
}

void SkipConditionalBlock(ExecutorRun& run) {
    const PendingSkip skip = run.Skip;
    // Cleared before the walk, which raises when the chain has no "End", so the request is never
    // carried over to a second walk.
    run.Skip = PendingSkip::None;
    if (skip == PendingSkip::None) return;
    WalkConditional(run, skip == PendingSkip::ToEnd);
}

void FindMatchingLoopStatement(ExecutorRun& run, bool loop, bool inner) {
    const LoopTarget target = TargetOf(run.CurrentCommand, loop, inner);
    if (target.direction == 0) return;
    int compared = 0;
    const int found = WalkToLoopStatement(run, run.StatementIndex, target, compared);
    // With "While" at 4 and "Wend" at 9, "Wend" lands on 3 and the condition is tested again; a
    // failed condition lands on 9 and the run goes on at 10.
    run.StatementIndex = target.landBefore ? found - 1 : found;
}

void NavigateWizardLoop(ExecutorRun& run) {
    auto leaveAtEnd = [&run](int from) {
        int p = from;
        // The step comes before the test, so callers pass the index before the first candidate.
        do ++p;
        while (run.IsDisabledAt(p) || run.CommandAt(p) != u"End");
        run.StatementIndex = p;
        run.InWizardLoop = false;
        // Marks the "End" as that of the wizard loop, so that its handler clears the flag and
        // leaves OpenChains alone.
        run.WizardEndPending = true;
    };
    if (run.WizardDirection == 0) {
        leaveAtEnd(run.StatementIndex);
        return;
    }
    // Only dialogs stop the walk; other statements between them are passed over. With the head at
    // 5, dialogs at 6 and 7 and "End" at 8, going back from 7 reaches 6, and going back from 6
    // meets the head and leaves at 8.
    for (int p = run.StatementIndex + run.WizardDirection;; p += run.WizardDirection) {
        if (run.IsDisabledAt(p)) continue;
        const Text& command = run.CommandAt(p);
        if (command == u"Display Dialog") {
            run.StatementIndex = p;
            return;
        }
        if (command == u"End") {
            // One less than p, so that the helper finds this same "End" and not a later one.
            leaveAtEnd(p - 1);
            return;
        }
        if (command == u"Wizard Loop") {
            leaveAtEnd(p);
            return;
        }
    }
}

void UpdateIncludeLevel(ExecutorRun& run) {
    // Looks at the statement about to run, so the level changes before its first statement does.
    // Past the last statement, level and return variable stay as they are.
    const int next = run.StatementIndex + 1;
    if (next > run.StatementCount() || next > Script().IncludeReturnInfo.Count()) return;
    const StatementLookups::Include& include = Lookups(run).IncludeOf(next);
    const int depth = include.depth;
    run.ReturnVariable = include.name;
    TStringList& contexts = Globals().IncludeContextStack;
    if (depth > run.IncludeDepth) {
        // Saves the including script's state as eight items whose order must match the offsets
        // used for restoring, and their number kContextItems. Nothing is reset here, so the
        // included script starts from the current values.
        contexts.Add(Globals().LoopStack.CommaText());
        contexts.Add(Globals().ForEachState.CommaText());
        contexts.Add(IntToText(run.OpenChains));
        contexts.Add(IntToText(static_cast<int>(run.Skip)));
        contexts.Add(BoolToText(run.ElseIfReentry));
        contexts.Add(BoolToText(run.InWizardLoop));
        contexts.Add(IntToText(run.WizardDirection));
        contexts.Add(BoolToText(run.WizardEndPending));
    } else if (depth < run.IncludeDepth && contexts.Count() >= kContextItems) {
        // With 16 items on the stack the base is 8, and items 8 to 15 belong to the innermost
        // include. Restoring discards whatever loops and chains the included script left open.
        const int base = contexts.Count() - kContextItems;
        Globals().LoopStack.SetCommaText(contexts[base]);
        Globals().ForEachState.SetCommaText(contexts[base + 1]);
        run.OpenChains = StrToInt(contexts[base + 2]);
        run.Skip = static_cast<PendingSkip>(StrToInt(contexts[base + 3]));
        run.ElseIfReentry = TextToBoolean(contexts[base + 4]);
        run.InWizardLoop = TextToBoolean(contexts[base + 5]);
        run.WizardDirection = StrToInt(contexts[base + 6]);
        run.WizardEndPending = TextToBoolean(contexts[base + 7]);
        for (int i = 0; i < kContextItems; ++i) contexts.Delete(contexts.Count() - 1);
    }
    run.IncludeDepth = depth;
}

void SetWizardDirection(ExecutorRun& run, int result) {
    // Stores the step NavigateWizardLoop takes: 1 forward, -1 back, 0 to leave the loop. Other
    // results keep the previous direction.
    if (result == 6) run.WizardDirection = 1;
    else if (result == 7) run.WizardDirection = -1;
    else if (result == 2) run.WizardDirection = 0;
}

void BuildLabelTable(ExecutorRun& run) {
    TStringList& labels = Run().LabelTable;
    labels.Clear();
    for (int i = 1; i <= run.StatementCount(); ++i) {
        if (run.CommandAt(i) != u"Label") continue;
        // Statements count from 1 but Guids from 0, hence i - 1. A label at statement 12 is stored
        // as 11, the landing just before it. Disabled labels are entered as well.
        labels.Add(UpperCase(GetStatementParam(*run.ParameterLists, (*run.Guids)[i - 1], 1)));
        labels.Add(IntToText(i - 1));
    }
}

StatementOutcome RunControlWord(ExecutorRun& run, ControlWord word) {
    switch (word) {
    case ControlWord::WebMediaBlock:
        return RunWebMediaBlock(run);
    case ControlWord::ReturnFromInclude:
        return RunReturnFromInclude(run);
    case ControlWord::ElseIf:
        if (!run.ElseIfReentry) {
            // Reached by falling out of a taken branch, so the remaining branches are skipped
            // without testing this condition.
            run.Skip = PendingSkip::ToEnd;
            return StatementOutcome::Next;
        }
        run.ElseIfReentry = false;
        [[fallthrough]];
    case ControlWord::If:
    case ControlWord::While:
    case ControlWord::Until: {
        const bool holds = EvaluateCondition(run);
        if (word == ControlWord::If) {
            // Counted even when the condition fails, because the skip still ends at an "End" or in
            // a branch that leads to one. "Else If" belongs to the same chain and is not counted
            // again.
            ++run.OpenChains;
            if (!holds) run.Skip = PendingSkip::ToNextBranch;
        } else if (word == ControlWord::ElseIf) {
            if (!holds) run.Skip = PendingSkip::ToNextBranch;
        } else if (word == ControlWord::While) {
            // A failed condition pushes nothing, so there is no entry to pop after the jump behind
            // "Wend".
            if (holds) Globals().LoopStack.Add(u"While");
            else FindMatchingLoopStatement(run, false, false);
        } else {  // Until
            // Popped in either case: a finished loop is closed, and a repeated one passes "Repeat"
            // again, which pushes a new entry.
            PopLoopStack();
            if (!holds) FindMatchingLoopStatement(run, true, false);
        }
        break;
    }
    case ControlWord::Wend:
        PopLoopStack();
        FindMatchingLoopStatement(run, false, false);
        break;
    case ControlWord::Repeat:
        Globals().LoopStack.Add(u"Repeat");
        break;
    case ControlWord::ForEach:
        RunForEach(run);
        break;
    case ControlWord::Next:
        FindMatchingLoopStatement(run, false, false);
        break;
    case ControlWord::Break:
        RunBreak(run);
        break;
    case ControlWord::Continue:
        RunContinue(run);
        break;
    case ControlWord::WizardLoop:
        run.InWizardLoop = true;
        run.WizardDirection = 1;
        break;
    case ControlWord::GoToLabel:
        RunGoToLabel(run);
        break;
    case ControlWord::End:
        if (run.WizardEndPending) run.WizardEndPending = false;
        else if (run.OpenChains > 0) --run.OpenChains;
        break;
    case ControlWord::Else:
        // "Else" runs only after a taken branch, since a skip that selects it lands past its
        // handler.
        run.Skip = PendingSkip::ToEnd;
        break;
    }
    return StatementOutcome::Next;
}

}  // namespace qiv
