// The script check: see executor/script_check.h.
#include "executor/script_check.h"

#include <array>
#include <cstddef>

#include "core/case_map.h"
#include "core/expression.h"
#include "core/run_state.h"
#include "core/setter_tags.h"
#include "core/statement_params.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "executor/statement_check.h"
#include "executor/statement_table.h"

namespace qiv {
namespace {

// Checks a script before it runs: block nesting and totals, label names, kept variables, the rules
// of single statements and the contents of wizard loops, stopping at the first failure. Checker
// drives these steps and hands a statement to StatementCheck::Apply, which picks the rule from the
// statement's table row, either a common one or one of the Check functions further down. The steps
// share the label table, the installation flags and the script variables in qiv::Run() and the
// variable store, so their order matters: labels and kept variables must be in place before the
// statement rules look them up.
struct Predefined {
    TextView name;
    TextView value;
};

// The variables every script may use from its first statement, declared in
// this order. QUAV_COMPRESSCACHE, QUAV_DISABLEROLLBACK and
// QUAV_DISABLEVISTARESTARTMANAGER are spelled without the underscores of
// the control variables that the executor declares at its start.
constexpr Predefined kPredefinedVariables[] = {
    {u"CHARSET_OVERRIDE", u""},
    {u"QUAV_TIMEOUT", u"FALSE"},
    {u"GPOPATH", u"FALSE"},
    {u"SETUPPATH", u"FALSE"},
    {u"NATIVE_ENGINE", u"FALSE"},
    {u"NATIVE_OLDLOG", u""},
    {u"NATIVE_LOGGING", u""},
    {u"NATIVE_ROLLBACK", u"TRUE"},
    {u"NATIVE_HARDLINK", u"TRUE"},
    {u"NATIVE_ERROR", u"PROMPT"},
    {u"NATIVE_OVERWRITE", u"PROMPT"},
    {u"NATIVE_OVERWRITE_OLDER", u"FALSE"},
    {u"NATIVE_OVERRIDE_PERMISSIONS", u"FALSE"},
    {u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", u"FALSE"},
    {u"NATIVE_PROGRESS", u"0"},
    {u"DELAYUNTIL_APPLYCHANGES", u"FALSE"},
    {u"QUAV_COMPRESSCACHE", u""},
    {u"QUAV_DISABLEROLLBACK", u""},
    {u"QUAV_DISABLEVISTARESTARTMANAGER", u""},
    {u"IISHOST", u""},
    {u"OVERRIDECACHE", u""},
    {u"QUAVLOGO", u""},
    {u"TIME", u""},
    {u"DATE", u""},
    {u"DATESEPARATOR", u""},
    {u"TIMESEPARATOR", u""},
    {u"DATEFORMAT", u""},
    {u"TIMEFORMAT", u""},
    {u"NEWINSTANCE", u""},
    {u"SELECTED", u""},
    {u"WINDOWHANDLE", u""},
    {u"EXEDIR", u""},
    {u"EXEFILE", u""},
    {u"UNINSTALLLINK", u""},
    {u"ENGINECACHE", u""},
    {u"COPYWEBLOCK", u""},
    {u"ABORT", u""},
    {u"SILENT", u""},
    {u"LOGGED", u""},
    {u"CMDLINE", u""},
    {u"REBOOTNOW", u""},
    {u"SFXPATH", u""},
    {u"SFXFILE", u""},
    {u"LASTERROR", u""},
    {u"PROGRESSMODE", u""},
    {u"CUSTOM_TASKBAR_PROGRESS_ENABLED", u""},
    {u"CUSTOM_TASKBAR_PROGRESS_PERCENT", u""},
    {u"CUSTOM_TASKBAR_PROGRESS_MAX", u""},
    {u"PROGRESSTEXT", u""},
    {u"PROGRESS", u""},
    {u"LICENSE", u""},
    {u"USERNAME", u""},
    {u"USERCOMPANY", u""},
    {u"REBOOTCOMPUTER", u""},
    {u"RUNAPP", u""},
    {u"WIZARD", u""},
    {u"FX", u""},
    {u"FXGROUND", u""},
    {u"FXTIME", u""},
    {u"VERSION", u""},
    {u"TARGETDIR", u""},
    {u"STARTMENU", u""},
    {u"ADVERTISE", u""},
    {u"ALLUSERS", u""},
    {u"COMPLETE", u""},
    {u"MINIMUM", u""},
    {u"PERSONALIZED", u""},
    {u"GLASS", u""},
    {u"MODIFY", u""},
    {u"REPAIR", u""},
    {u"REMOVE", u""},
    {u"DATADIR", u""},
    {u"PRODUCTCODE", u""},
    {u"REVISIONCODE", u""},
    {u"ROOTDIR", u""},
    {u"MAINTENANCE", u""},
    {u"NEWLINE", u""},
    {u"NEEDSUPGRADE", u""},
    {u"RECOMMENDEDUPGRADE", u""},
    {u"TITLE", u""},
    {u"COMPANY", u""},
    {u"TEMPDIR", u""},
    {u"SUPPORTDIR", u""},
    {u"MSIFILE", u""},
    {u"LANGUAGE", u""},
    {u"ABORTONERROR", u""},
    {u"ABORTEDONERROR", u""},
    {u"SAVEDATA", u""},
    {u"QZ_VERSION", u""},
};
// Adding or removing a row means changing this count too, otherwise the build stops here.
static_assert(std::size(kPredefinedVariables) == 89);

// Separates a kept variable's name from its keep flag in Set Variable.
constexpr TextView kKeepMarker = u"$QUAV$QUAV$";

constexpr TextView kVariableRequired = u"Variable required";
// Ends in a blank because NotDefined appends the parameter directly.
constexpr TextView kVariableNotDefined = u"Variable not defined: ";
constexpr TextView kPathRequired = u"File or folder path required";

// "Variable not defined: " and the offending parameter.
Text NotDefined(TextView parameter) {
    Text message(kVariableNotDefined);
    message += parameter;
    return message;
}

// The text before the first `separator`, all of it when there is none.
Text TextBefore(TextView text, TextView separator) {
    Text head;
    Text tail;
    SplitAtSeparator(text, head, tail, separator);
    return head;
}

// One run of the check over one script.
class Checker {
public:
    Checker(const TStringList& commands, const TStringList& guids, const TStringList& flags,
            const std::vector<const TStringList*>& parameterLists)
        : commands_(commands), guids_(guids), flags_(flags), lists_(parameterLists) {}

    // Returns kScriptCheckPassed, kScriptCheckUnbalanced or the zero-based index of the failing
    // statement, with the matching text in `message`. CheckTotals needs the counters that
    // CheckNesting leaves behind, and the chain of && keeps later steps from running on a script
    // whose structure is already wrong.
    int Run(Text& message) {
        Prepare();
        if (CheckNesting() && CheckTotals() && CheckLabels()) {
            // Has to come before CheckStatements, whose rules would otherwise report a kept
            // variable as undefined when it is used above its Set Variable.
            KeepVariables();
            if (CheckStatements() && CheckWizardLoops()) {
                result_ = kScriptCheckPassed;
                message_ = Text(kScriptCheckSuccess);
            }
        }
        message = message_;
        return result_;
    }

private:
    int Count() const { return commands_.Count(); }
    const Text& Command(int i) const { return commands_.Get(i); }
    // Nesting, statement rules and the wizard loop check pass over such a statement; CheckLabels
    // and KeepVariables still read it.
    bool Disabled(int i) const { return flags_.Get(i) == u"C"; }
    Text Param(int i, int n) const { return GetStatementParam(lists_, guids_.Get(i), n); }

    // Returns false in every case, so a step can record the failure and leave with one `return
    // Fail(...)`.
    bool Fail(int result, Text message) {
        result_ = result;
        message_ = std::move(message);
        return false;
    }

    // Step 1: empty the outputs and declare the predefined variables.
    void Prepare() {
        // Qualified because plain Run() inside this class would name the member function above.
        // The label table and the flags live outside the Checker, so entries of an earlier check
        // must go first: an old label would be reported as re-defined.
        qiv::Run().LabelTable.Clear();
        qiv::Run().InstallStatementFlags.Clear();
        // Must precede the loop below, which would otherwise have its declarations wiped. Clearing
        // also keeps a variable of a previously checked script from satisfying this one.
        ClearVariables();
        for (const Predefined& v : kPredefinedVariables) SetVariable(v.name, v.value, kTagCompilation);
        result_ = kScriptCheckPassed;
        message_ = Text(kScriptCheckSuccess);
    }

    // The depths of the four kinds of block, as a snapshot pushed when a
    // block opens and compared when it closes. The closing kind's own depth
    // is not part of the comparison.
    struct Depths {
        int ifs = 0, whiles = 0, repeats = 0, forEachs = 0;
    };
    // The own depth is left out because the snapshot is taken after the opening statement raised
    // it, while `close` has already lowered it again: for a plain While and Wend the two values
    // are 1 and 0. Zeroing it in copies lets one comparison serve the four kinds.
    static bool OthersEqual(const Depths& a, const Depths& b, int Depths::*own) {
        Depths x = a;
        Depths y = b;
        x.*own = 0;
        y.*own = 0;
        return x.ifs == y.ifs && x.whiles == y.whiles && x.repeats == y.repeats && x.forEachs == y.forEachs;
    }

    // Step 2: the blocks open and close in the right order.
    bool CheckNesting() {
        Depths depth;
        std::vector<Depths> ifStack, whileStack, repeatStack, forEachStack;
        TStringList loopVariables;
        bool inWizardLoop = false;

        // Closes a block of the kind `own`: fails when none is open or when
        // another kind of block opened since.
        auto close = [&](int i, std::vector<Depths>& stack, int Depths::*own, TextView outsideScope,
                         TextView outsideOther) {
            --(depth.*own);
            if (stack.empty()) return Fail(i, Text(outsideScope));
            // Example: While, If, Wend. The While stored ifs 0; at the Wend ifs is 1, so the loop
            // is closed across an open If and the check fails with index 2.
            if (!OthersEqual(stack.back(), depth, own)) return Fail(i, Text(outsideOther));
            stack.pop_back();
            return true;
        };

        for (int i = 0; i < Count(); ++i) {
            if (Disabled(i)) continue;
            const Text& command = Command(i);
            if (command == u"If") {
                // The member totals only grow and serve CheckTotals and the Break test; the local
                // depths rise and fall with the blocks and serve `close`.
                ++ifOpen_;
                ++depth.ifs;
                // An If inside a wizard loop takes over the next End. After Wizard Loop, If, End
                // the flag is still false, so a second End looks for an open If and fails when
                // there is none.
                inWizardLoop = false;
                ifStack.push_back(depth);
            } else if (command == u"Wizard Loop") {
                // Counts towards the END total but leaves depth.ifs and ifStack alone, so its End
                // must be recognised by the flag and must not reach `close`, which would pop the
                // snapshot of an enclosing If.
                ++ifOpen_;
                inWizardLoop = true;
            } else if (command == u"End") {
                ++ends_;
                if (inWizardLoop) {
                    inWizardLoop = false;
                } else if (!close(i, ifStack, &Depths::ifs, u"IF conditional closed outside of IF conditional scope",
                                  u"IF conditional closed outside of LOOP scope")) {
                    return false;
                }
            } else if (command == u"Break" || command == u"Continue") {
                // Equal totals for the three loop kinds mean that no loop is open at this point:
                // after While, Wend the counts are 1 and 1, so a Break there fails, while between
                // the two they are 1 and 0 and it passes.
                if (whiles_ == wends_ && repeats_ == untils_ && forEachs_ == nexts_)
                    return Fail(i, command + u" not allowed outside of LOOP scope");
            } else if (command == u"While") {
                ++whiles_;
                ++depth.whiles;
                whileStack.push_back(depth);
            } else if (command == u"Wend") {
                ++wends_;
                if (!close(i, whileStack, &Depths::whiles, u"WHILE loop closed outside of WHILE loop scope",
                           u"WHILE loop closed outside of CONDITIONAL or REPEAT or FOR EACH loop scope"))
                    return false;
            } else if (command == u"Repeat") {
                ++repeats_;
                ++depth.repeats;
                repeatStack.push_back(depth);
            } else if (command == u"Until") {
                ++untils_;
                if (!close(i, repeatStack, &Depths::repeats, u"REPEAT loop closed outside of REPEAT loop scope",
                           u"REPEAT loop closed outside of CONDITIONAL or WHILE or FOR EACH loop scope"))
                    return false;
            } else if (command == u"For Each") {
                // The list holds the variables of the loops open at this point. Since Next removes
                // its entry, two loops one after the other may use the same variable, but a loop
                // inside another may not.
                const Text variable = Param(i, 1);
                if (loopVariables.IndexOf(variable) >= 0)
                    return Fail(i, u"FOR EACH variable re-used inside nested FOR EACH loop");
                loopVariables.Add(variable);
                ++forEachs_;
                ++depth.forEachs;
                forEachStack.push_back(depth);
            } else if (command == u"Next") {
                ++nexts_;
                if (!close(i, forEachStack, &Depths::forEachs, u"FOR EACH loop closed outside of FOR EACH loop scope",
                           u"FOR EACH loop closed outside of CONDITIONAL or REPEAT or WHILE loop scope"))
                    return false;
                // The list and forEachStack grow and shrink together, so after a successful
                // `close` there is an entry to delete, and the last one belongs to the innermost
                // loop.
                loopVariables.Delete(loopVariables.Count() - 1);
            }
        }
        return true;
    }

    // Step 3: as many closing statements as opening ones of each kind.
    bool CheckTotals() {
        struct Pair {
            int opened, closed;
            TextView insufficient, tooMany;
        };
        const Pair pairs[] = {
            {ifOpen_, ends_, u"Insufficient END statements", u"Too many END statements"},
            {whiles_, wends_, u"Insufficient WEND statements", u"Too many WEND statements"},
            {repeats_, untils_, u"Insufficient UNTIL statements", u"Too many UNTIL statements"},
            {forEachs_, nexts_, u"Insufficient NEXT statements", u"Too many NEXT statements"},
        };
        for (const Pair& p : pairs) {
            // Reports kScriptCheckUnbalanced and not an index, since no single statement is to
            // blame. If, While, Wend gives 1 opened and 0 closed in the first pair, hence
            // "Insufficient END statements". With several kinds unbalanced, the first pair in the
            // table is reported.
            if (p.closed < p.opened) return Fail(kScriptCheckUnbalanced, Text(p.insufficient));
            if (p.closed > p.opened) return Fail(kScriptCheckUnbalanced, Text(p.tooMany));
        }
        return true;
    }

    // Step 4: every label name once; disabled Label statements count, so a
    // jump to them passes.
    bool CheckLabels() {
        TStringList& labels = qiv::Run().LabelTable;
        for (int i = 0; i < Count(); ++i) {
            if (Command(i) != u"Label") continue;
            const Text name = Param(i, 1);
            // Stored in upper case, the form CheckGoToLabel looks up, so names that differ only in
            // case are duplicates. The message shows the name as the script spells it.
            const Text upper = UpperCase(name);
            if (labels.IndexOf(upper) >= 0) return Fail(i, u"LABEL re-defined: " + name);
            labels.Add(upper);
        }
        return true;
    }

    // Step 5: a Set Variable whose variable is kept between runs (NAME,
    // the marker, "TRUE") makes the variable defined from the first
    // statement on, since the state file restores it.
    void KeepVariables() {
        for (int i = 0; i < Count(); ++i) {
            if (Command(i) != u"Set Variable") continue;
            const Text param = Param(i, 1);
            // A parameter without the marker has no keep flag, so the variable becomes defined
            // only when its own statement is checked.
            if (FindOrdinal(param, kKeepMarker) == TextView::npos) continue;
            Text name;
            Text keep;
            SplitAtSeparator(param, name, keep, kKeepMarker);
            // For COUNT$QUAV$QUAV$TRUE the split gives COUNT and TRUE. Variables that are already
            // defined are left out because Declare sets an empty value, which would replace that
            // of a predefined variable.
            if (keep == u"TRUE" && !IsVariableDefined(name)) StatementCheck::Declare(name);
        }
    }

    // Step 6: the rules of the single statements.
    bool CheckStatements() {
        // Statements are taken in script order without following branches or jumps. A variable set
        // inside an If counts as defined for what follows, while one used at statement 3 and first
        // set at statement 5 fails at 3. This list carries the open For Each variables from
        // CheckForEach to CheckNext.
        TStringList loopVariables;
        for (int i = 0; i < Count(); ++i) {
            // Added before the test for disabled statements so that entry i belongs to statement
            // i. StatementCheck::Apply overwrites the entry by index and relies on it being there.
            qiv::Run().InstallStatementFlags.Add(u"SKIP");
            if (Disabled(i)) continue;
            if (!CheckStatement(i, loopVariables)) return false;
        }
        return true;
    }

    // A statement's rule is that of its row; a name without a row has
    // nothing to check.
    bool CheckStatement(int i, TStringList& loopVariables) {
        const StatementRow* row = FindStatement(Command(i));
        if (row == nullptr) return true;
        StatementCheck statement(lists_, guids_.Get(i), i, loopVariables);
        if (!statement.Apply(row->check, row->Has(kInstallation))) return Fail(i, statement.Failure());
        return true;
    }

    // Step 7: a wizard loop holds only dialogs (and comments).
    bool CheckWizardLoops() {
        // Needs no nesting depth: an End seen while the flag is set closes the wizard loop, and an
        // If inside the loop is itself rejected below.
        bool inWizardLoop = false;
        for (int i = 0; i < Count(); ++i) {
            if (Disabled(i)) continue;
            const Text& command = Command(i);
            if (command == u"Wizard Loop") {
                inWizardLoop = true;
            } else if (command == u"End" && inWizardLoop) {
                inWizardLoop = false;
            } else if (inWizardLoop && command != u"Display Dialog" && command != u"Comment" && command != u"Ignore") {
                return Fail(i, u"Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP");
            }
        }
        return true;
    }

    // References, not copies: the caller's lists must outlive the Checker, which ScriptCheck
    // creates as a temporary for a single Run.
    const TStringList& commands_;
    const TStringList& guids_;
    const TStringList& flags_;
    const std::vector<const TStringList*>& lists_;

    // Zero-based index of the failing statement, or one of the kScriptCheck constants.
    int result_ = kScriptCheckPassed;
    Text message_;
    // Totals of step 2, compared in step 3; Wizard Loop counts with If.
    int ifOpen_ = 0, ends_ = 0, whiles_ = 0, wends_ = 0, repeats_ = 0, untils_ = 0, forEachs_ = 0, nexts_ = 0;
};

}  // namespace

// Carries out the rule of a table row. `passed` starts as true, so kNothing and kOptionalOutput
// cannot fail; the other kinds leave their message in failure_, from where CheckStatement fetches
// it.
bool StatementCheck::Apply(const CheckRule& rule, bool installation) {
    bool passed = true;
    switch (rule.kind) {
    case CheckRule::kNothing:
        break;
    case CheckRule::kRequiredOutput:
        passed = RequiredOutputIn(rule.param);
        break;
    case CheckRule::kOptionalOutput:
        OptionalOutputIn(rule.param);
        break;
    case CheckRule::kDefinedVariable:
        passed = DefinedVariableIn(rule.param);
        break;
    case CheckRule::kRequiredPath:
        passed = PathIn(rule.param);
        break;
    case CheckRule::kIrregular:
        // The row must supply a function for this kind, as it is called without a test. It works
        // on this object and so reaches the same parameters, failure text and loop variables.
        passed = rule.irregular(*this);
        break;
    }
    // Replaces the "SKIP" that CheckStatements added for this statement. Statements that are
    // disabled or do not install keep "SKIP".
    if (passed && installation) qiv::Run().InstallStatementFlags.Put(index_, u"FALSE");
    return passed;
}

Text StatementCheck::Param(int n) const { return GetStatementParam(lists_, guid_, n); }

bool StatementCheck::Fail(Text message) {
    failure_ = std::move(message);
    return false;
}

// Converts the name to upper case and sets an empty value. The check cares about whether a
// variable exists, not about what it will hold at run time.
void StatementCheck::Declare(TextView name) { SetVariable(UpperCase(name), u"", kTagCompilation); }

// The variable need not exist before: naming it here defines it for the statements that follow.
// Only an empty name fails.
bool StatementCheck::RequiredOutput(TextView name) {
    if (name.empty()) return Fail(Text(kVariableRequired));
    Declare(name);
    return true;
}

void StatementCheck::OptionalOutputIn(int n) {
    const Text name = Param(n);
    if (!name.empty()) Declare(name);
}

// For a variable the statement works on rather than creates: it must have been declared by an
// earlier statement, by KeepVariables or by the predefined table.
bool StatementCheck::DefinedVariableIn(int n) {
    const Text name = Param(n);
    if (!IsVariableDefined(name)) return Fail(NotDefined(name));
    return true;
}

// Tests only that something was entered; whether the path exists is not looked at.
bool StatementCheck::PathIn(int n) {
    if (Param(n).empty()) return Fail(Text(kPathRequired));
    return true;
}

// The variable name ends at the first "|": "VALUE|X" declares VALUE. A parameter that starts with
// "|" leaves an empty name and fails.
bool CheckReadRegistry(StatementCheck& s) { return s.RequiredOutput(TextBefore(s.Param(1), u"|")); }

bool CheckSetVariable(StatementCheck& s) { return s.RequiredOutput(TextBefore(s.Param(1), kKeepMarker)); }

// Operations 13 and 14 may leave their result unnamed.
bool CheckMathematics(StatementCheck& s) {
    const Text op = s.Param(3);
    if (op == u"13" || op == u"14") {
        s.OptionalOutputIn(4);
        return true;
    }
    return s.RequiredOutputIn(4);
}

// The result variable in parameter 3 is required only when parameter 1 is true; otherwise the
// statement passes and declares nothing.
bool CheckSystemRestore(StatementCheck& s) { return !TextToBoolean(s.Param(1)) || s.RequiredOutputIn(3); }

bool CheckReadFromTextFile(StatementCheck& s) {
    if (!s.RequiredOutputIn(2)) return false;
    s.OptionalOutputIn(3);
    return true;
}

// One of the two results is enough: with parameter 3 empty and parameter 4 set to REST, the check
// passes and declares REST alone.
bool CheckParseString(StatementCheck& s) {
    const Text first = s.Param(3);
    const Text second = s.Param(4);
    if (first.empty() && second.empty()) return s.Fail(Text(kVariableRequired));
    if (!first.empty()) StatementCheck::Declare(first);
    if (!second.empty()) StatementCheck::Declare(second);
    return true;
}

bool CheckEvaluateExpression(StatementCheck& s) {
    // Comes first, so a statement with both faults reports the missing variable and not the syntax
    // error.
    if (!s.RequiredOutputIn(2)) return false;
    if (!IsValidExpression(s.Param(1)))
        return s.Fail(
            u"Syntax error in expression. Please review the help topic \"Evaluate Expression\" for "
            u"the correct syntax.");
    return true;
}

bool CheckTaskDialog(StatementCheck& s) {
    for (int n : {15, 6, 8, 12}) s.OptionalOutputIn(n);
    return true;
}

bool CheckGetFileSize(StatementCheck& s) {
    if (!s.PathIn(2)) return false;
    s.OptionalOutputIn(1);
    return true;
}

// The path is tested first; when it is empty, its message is reported and the variable is not
// declared.
bool CheckReadFromBinaryFile(StatementCheck& s) { return s.PathIn(1) && s.RequiredOutputIn(2); }

bool CheckGoToLabel(StatementCheck& s) {
    const Text name = s.Param(1);
    // CheckLabels filled the table from the whole script before this step, so a jump to a label
    // further down passes.
    if (qiv::Run().LabelTable.IndexOf(UpperCase(name)) < 0) return s.Fail(u"LABEL undefined: " + name);
    return true;
}

// The loop variable is new: declared here, deleted again at its Next.
bool CheckForEach(StatementCheck& s) {
    const Text name = s.Param(1);
    if (name.empty()) return s.Fail(Text(kVariableRequired));
    // CheckNext deletes the variable, so a second loop over the same name passes once the first
    // has ended. A name that a Set Variable declared earlier fails here.
    if (IsVariableDefined(name)) return s.Fail(u"FOR EACH variable previously defined outside FOR EACH loop");
    const Text upper = UpperCase(name);
    StatementCheck::Declare(upper);
    // Remembered for CheckNext, which has no parameter to tell it which variable to delete.
    s.LoopVariables().Add(upper);
    return true;
}

bool CheckNext(StatementCheck& s) {
    TStringList& loopVariables = s.LoopVariables();
    if (!loopVariables.Empty()) {
        // Deletes the variable before the list entry, because the name is read from that entry.
        // From here on the loop variable is undefined, and a later statement that needs it fails.
        DeleteVariable(loopVariables[loopVariables.Count() - 1]);
        loopVariables.Delete(loopVariables.Count() - 1);
    }
    return true;
}

// Operator 5 asks whether the subject is defined, so it need not be; else
// the subject and the operand must be defined, and the operand is named
// when both are not.
bool CheckCondition(StatementCheck& s) {
    const Text subject = s.Param(1);
    if (subject.empty()) return s.Fail(Text(kVariableRequired));
    // Returns before the operand is read, so with this operator an undefined operand passes too.
    if (s.Param(2) == u"5") return true;
    Text offender;
    bool undefined = false;
    if (!IsVariableReferenceDefined(subject, false)) {
        offender = subject;
        undefined = true;
    }
    const Text operand = s.Param(3);
    if (!IsVariableReferenceDefined(operand, true)) {
        offender = operand;
        undefined = true;
    }
    if (undefined) return s.Fail(NotDefined(offender));
    return true;
}

bool CheckDisplayDialog(StatementCheck& s) {
    if (s.Param(1).empty()) return s.Fail(u"Dialog name not specified");
    // Declared before the handle is tested, so a handle that refers to this same variable finds it
    // defined.
    s.OptionalOutputIn(2);
    const Text handle = s.Param(4);
    if (!handle.empty() && !IsVariableReferenceDefined(handle, false)) return s.Fail(NotDefined(handle));
    return true;
}

// A named block without a URL is the later, and so the reported, problem.
bool CheckWebMediaBlock(StatementCheck& s) {
    const Text name = s.Param(1);
    Text problem;
    if (!IsLegalFileName(name)) problem = u"Web Media Block name must be a legal file name";
    // Applies to named blocks only; a block without a name is judged by the file name test alone.
    if (!name.empty() && s.Param(2).empty()) problem = u"Web Media Block must have at least one download URL";
    if (!problem.empty()) return s.Fail(problem);
    return true;
}

// Fails whenever it is reached, so an enabled Halt Compilation stops the check at its own index.
// With the reason "Stop" the message reads "Aborted by Halt Compilation: Stop"; newline tokens in
// the reason become line breaks.
bool CheckHaltCompilation(StatementCheck& s) {
    Text message = u"Aborted by Halt Compilation";
    const Text reason = s.Param(1);
    if (!reason.empty()) message += u": " + ReplaceAll(reason, kNewlineToken, u"\r\n");
    return s.Fail(message);
}

bool CheckDeleteFiles(StatementCheck& s) {
    if (!TextToBoolean(s.Param(3)) && !TextToBoolean(s.Param(4)))
        return s.Fail(u"At least one delete mode must be selected");
    return true;
}

bool CheckInstallFiles(StatementCheck& s) {
    if (s.Param(3).empty())
        return s.Fail(
            u"A target folder must be specified for files that are being installed.\r"
            u"The value $TARGETDIR$ represents the destination folder chosen by the user.");
    return true;
}

// A new Checker for each call starts the block totals at zero. The label table, the installation
// flags and the declared variables stay behind in the run state after the call, until the next
// check clears them.
int ScriptCheck(ScriptStatements statements, Text& message) {
    return Checker(statements.Commands, statements.Guids, statements.Flags, statements.ParameterLists).Run(message);
}

int RunScriptCheck(ScriptStatements statements, Text& message) { return ScriptCheck(statements, message); }

}  // namespace qiv
