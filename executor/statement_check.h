// What the script check tests of one statement: the rule that a row of the
// statement table names. A simple rule is data (CheckRule: a required or
// optional output, a variable that must be defined, a path that must not be
// empty, each in one parameter); an irregular one is a function below that
// sees the statement through StatementCheck. The structural steps of the
// check (blocks, totals, labels, kept variables, wizard loops) stay in the
// checker (executor/script_check.cpp).
// Main thread only: the rules work on the engine-wide store and run state.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

class StatementCheck;

// The script-check rule of a statement.
struct CheckRule {
    enum Kind : uint8_t {
        kNothing,          // nothing to check
        kRequiredOutput,   // parameter `param` names a variable the statement writes; it must not be empty
        kOptionalOutput,   // parameter `param` names a variable the statement writes when it is not empty
        kDefinedVariable,  // parameter `param` names a variable that must be defined
        kRequiredPath,     // parameter `param` is a path that must not be empty
        kIrregular,        // `irregular` checks the statement
    };
    Kind kind = kNothing;
    uint8_t param = 0;
    bool (*irregular)(StatementCheck& statement) = nullptr;

    constexpr CheckRule() = default;
    constexpr CheckRule(Kind k, int n) : kind(k), param(static_cast<uint8_t>(n)) {}
    // An irregular rule: a row names the function alone.
    constexpr CheckRule(bool (*rule)(StatementCheck&)) : kind(kIrregular), irregular(rule) {}
};

constexpr CheckRule RequiresOutput(int n) { return {CheckRule::kRequiredOutput, n}; }
constexpr CheckRule MayOutput(int n) { return {CheckRule::kOptionalOutput, n}; }
constexpr CheckRule RequiresVariable(int n) { return {CheckRule::kDefinedVariable, n}; }
constexpr CheckRule RequiresPath(int n) { return {CheckRule::kRequiredPath, n}; }

// One enabled statement in step 6 of the check, as its rule sees it. An
// output is declared (upper-cased, empty, setter tag "Compilation") as soon
// as its rule finds it, so a later failure of the same rule keeps it.
class StatementCheck {
public:
    // The statement at 0-based `index`, whose parameters are looked up by
    // `guid` in `parameterLists`; `loopVariables` are the For Each variables
    // that step 6 has open.
    StatementCheck(const std::vector<const TStringList*>& parameterLists, const Text& guid, int index,
                   TStringList& loopVariables)
        : lists_(parameterLists), guid_(guid), index_(index), loopVariables_(loopVariables) {}

    // Applies `rule` and then, when it passed and `installation` is set,
    // puts "FALSE" on the statement's line of Run().InstallStatementFlags.
    // False when the rule failed; Failure() tells why.
    bool Apply(const CheckRule& rule, bool installation);

    // Parameter n (GetStatementParam; a line past the end of its list
    // raises EStringListError).
    Text Param(int n) const;
    // Keeps `message` as the failure and answers false.
    bool Fail(Text message);
    const Text& Failure() const { return failure_; }

    // Declares the variable `name`.
    static void Declare(TextView name);
    // Fails with "Variable required" when `name` is empty, else declares it.
    bool RequiredOutput(TextView name);
    bool RequiredOutputIn(int n) { return RequiredOutput(Param(n)); }
    void OptionalOutputIn(int n);
    bool DefinedVariableIn(int n);
    bool PathIn(int n);

    TStringList& LoopVariables() { return loopVariables_; }

private:
    const std::vector<const TStringList*>& lists_;
    const Text& guid_;
    int index_;
    TStringList& loopVariables_;
    Text failure_;
};

// The irregular rules. Each is named after the statements whose rows
// point to it.
bool CheckReadRegistry(StatementCheck& s);       // Read Registry, Check Registry
bool CheckSetVariable(StatementCheck& s);
bool CheckMathematics(StatementCheck& s);
bool CheckSystemRestore(StatementCheck& s);
bool CheckReadFromTextFile(StatementCheck& s);
bool CheckParseString(StatementCheck& s);
bool CheckEvaluateExpression(StatementCheck& s);
bool CheckTaskDialog(StatementCheck& s);
bool CheckGetFileSize(StatementCheck& s);
bool CheckReadFromBinaryFile(StatementCheck& s);
bool CheckGoToLabel(StatementCheck& s);
bool CheckForEach(StatementCheck& s);
bool CheckNext(StatementCheck& s);
bool CheckCondition(StatementCheck& s);           // If, Else If, While, Until
bool CheckDisplayDialog(StatementCheck& s);
bool CheckWebMediaBlock(StatementCheck& s);
bool CheckHaltCompilation(StatementCheck& s);
bool CheckDeleteFiles(StatementCheck& s);
bool CheckInstallFiles(StatementCheck& s);

}  // namespace qiv
