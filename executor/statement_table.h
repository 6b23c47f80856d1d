// The statement table: one row for every statement name the engine knows,
// with how the dispatch runs it, whether it can change the system, whether
// it is an installation statement and its script-check rule. The command
// chain and its handlers (executor/command_table.h), the control-flow
// words, LeavesSystemAlone and the check's rules of single statements are
// all read from these rows; a new statement is one new row.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <span>

#include "core/text.h"
#include "executor/executor_run.h"
#include "executor/statement_check.h"

namespace qiv {

// How the dispatch runs a statement.
enum class StatementRole : uint8_t {
    Command,      // a command of the chain: its handler, or the not-built error naming it
    ControlFlow,  // a control-flow word: the row's handler
    CheckOnly,    // known to the script check only: runs nothing
};

enum StatementFlag : uint8_t {
    // Runs the handler of the next row, a command too.
    kSharesNext = 1,
    // Leaves the system alone (reads it at most): works on variables,
    // texts, the component lists or the control flow.
    kSystemNeutral = 2,
    // Queued for an installation engine: its line of
    // Run().InstallStatementFlags starts as "FALSE".
    kInstallation = 4,
};

struct StatementRow {
    const char16_t* name;
    StatementRole role;
    // The handler; null for a command that this build does not have yet
    // and for a check-only name.
    StatementOutcome (*handler)(ExecutorRun& run);
    CheckRule check;
    uint8_t flags;

    bool Has(StatementFlag flag) const { return (flags & flag) != 0; }
};

// Every row; the commands in the order the chain compares them.
std::span<const StatementRow> StatementTable();

// The row named `name` (compared exactly), null for an unknown name.
const StatementRow* FindStatement(TextView name);

}  // namespace qiv
