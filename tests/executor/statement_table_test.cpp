// The statement table and what is read from it: every row is found by its
// name, and the chain, the control-flow words, LeavesSystemAlone and the
// script check's rules and installation flags follow the rows.
#include "executor/statement_table.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/string_list.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "executor/control_flow.h"
#include "executor/statement_check.h"
#include "tests/executor/one_statement.h"

namespace qiv {
namespace {

class StatementTableTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        ClearVariables();
        qiv::Run().InstallStatementFlags.Clear();
    }
};

TEST_F(StatementTableTest, EveryRowIsFoundAndTheDerivedListsFollowIt) {
    const std::span<const StatementRow> rows = StatementTable();
    std::vector<Text> commands;
    for (size_t i = 0; i < rows.size(); ++i) {
        const StatementRow& row = rows[i];
        SCOPED_TRACE(ToUtf8(row.name));
        const bool command = row.role == StatementRole::Command;
        if (command) commands.emplace_back(row.name);

        EXPECT_EQ(FindStatement(row.name), &row);
        EXPECT_EQ(IsControlFlowWord(row.name), row.role == StatementRole::ControlFlow);
        EXPECT_EQ(LeavesSystemAlone(row.name), row.Has(kSystemNeutral));
        EXPECT_EQ(FindCommandHandler(row.name) != nullptr, command);
        if (row.role != StatementRole::Command) {
            EXPECT_THROW(ScopedStatementHandler(row.name, {}), EArgumentException);
            EXPECT_EQ(row.handler != nullptr, row.role == StatementRole::ControlFlow);
        }
        if (row.Has(kSharesNext)) {
            ASSERT_TRUE(command);
            ASSERT_LT(i + 1, rows.size());
            EXPECT_EQ(rows[i + 1].role, StatementRole::Command);
            EXPECT_EQ(FindCommandHandler(row.name), FindCommandHandler(rows[i + 1].name));
        }
        if (row.role == StatementRole::CheckOnly) {
            test::OneStatement statement(row.name, {u"1"});
            EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        }
    }
    EXPECT_EQ(CommandChainNames(), commands);
}

// A probe of a simple rule whose parameter is n: either parameter n holds
// the probe name and every other is empty, or n is empty and every other
// holds it.
struct Probe {
    bool inParameterN;
    bool definedBefore;  // the probe variable exists before the check
    TextView failure;    // empty: the rule passes
    bool definedAfter;
};

constexpr TextView kProbe = u"PROBE_VARIABLE";

const std::map<CheckRule::Kind, std::vector<Probe>> kProbes = {
    {CheckRule::kNothing, {{false, false, u"", false}}},
    {CheckRule::kRequiredOutput, {{true, false, u"", true}, {false, false, u"Variable required", false}}},
    {CheckRule::kOptionalOutput, {{true, false, u"", true}, {false, false, u"", false}}},
    {CheckRule::kDefinedVariable,
     {{true, true, u"", true},
      {true, false, u"Variable not defined: PROBE_VARIABLE", false},
      {false, true, u"Variable not defined: ", true}}},
    {CheckRule::kRequiredPath, {{true, false, u"", false}, {false, false, u"File or folder path required", false}}},
};

// One statement checked on its own, as step 6 of the check sees it; the
// statement's line of InstallStatementFlags starts as "SKIP".
struct CheckedAlone {
    bool passed;
    Text failure;
    Text installationFlag;
};

CheckedAlone CheckAlone(const StatementRow& row, const std::vector<Text>& parameters) {
    const Text guid = u"{0A1B2C3D-0000-4000-8000-000000000001}";
    TStringList block;
    block.Add(guid);
    for (const Text& p : parameters) block.Add(p);
    const std::vector<const TStringList*> lists = {&block};
    TStringList loopVariables;
    qiv::Run().InstallStatementFlags.Clear();
    qiv::Run().InstallStatementFlags.Add(u"SKIP");
    StatementCheck statement(lists, guid, 0, loopVariables);
    const bool passed = statement.Apply(row.check, row.Has(kInstallation));
    return {passed, statement.Failure(), qiv::Run().InstallStatementFlags[0]};
}

constexpr int kParameters = 16;

// Each row with a simple rule gets that rule from the check, in its own
// parameter, and its installation flag exactly when the rule passes.
TEST_F(StatementTableTest, TheCheckAppliesEveryRowsSimpleRuleAndInstallationFlag) {
    for (const StatementRow& row : StatementTable()) {
        if (row.check.kind == CheckRule::kIrregular) continue;
        SCOPED_TRACE(ToUtf8(row.name));
        for (const Probe& probe : kProbes.at(row.check.kind)) {
            SCOPED_TRACE(probe.inParameterN ? "probe in parameter n" : "probe in the other parameters");
            Reset();
            if (probe.definedBefore) SetVariable(kProbe, u"", u"Test");
            std::vector<Text> parameters;
            for (int n = 1; n <= kParameters; ++n)
                parameters.push_back((n == row.check.param) == probe.inParameterN ? Text(kProbe) : Text());

            const CheckedAlone checked = CheckAlone(row, parameters);

            EXPECT_EQ(checked.passed, probe.failure.empty());
            EXPECT_EQ(checked.failure, probe.failure);
            EXPECT_EQ(IsVariableDefined(kProbe), probe.definedAfter);
            EXPECT_EQ(checked.installationFlag, checked.passed && row.Has(kInstallation) ? u"FALSE" : u"SKIP");
        }
    }
}

// An irregular rule too: a statement whose rule fails keeps "SKIP", one
// whose rule passes gets its row's flag.
TEST_F(StatementTableTest, AnIrregularRuleThatFailsLeavesTheInstallationFlagAlone) {
    for (const StatementRow& row : StatementTable()) {
        if (row.check.kind != CheckRule::kIrregular) continue;
        SCOPED_TRACE(ToUtf8(row.name));
        Reset();
        const CheckedAlone checked = CheckAlone(row, std::vector<Text>(kParameters));
        EXPECT_EQ(checked.passed, checked.failure.empty());
        EXPECT_EQ(checked.installationFlag, checked.passed && row.Has(kInstallation) ? u"FALSE" : u"SKIP");
    }
}

}  // namespace
}  // namespace qiv
