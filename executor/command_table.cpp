#include "executor/command_table.h"

#include <memory>
#include <span>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/script_model.h"
#include "executor/plugin_statements.h"
#include "executor/statement_lookups.h"
#include "executor/statement_table.h"

namespace qiv {

namespace {

Text NotBuiltMessage(TextView command) {
    return u"Statement \"" + Text(command) + u"\" is not supported by this build";
}

// The handler of a statement that this build does not have yet. It names
// its own entry, so a dispatch that lands on the wrong entry shows.
StatementHandler NotBuilt(TextView name) {
    return [name = Text(name)](ExecutorRun&) -> StatementOutcome { throw ENotSupportedException(NotBuiltMessage(name)); };
}

// A handler shared by two names tells them apart by the current command.
StatementHandler NotBuiltShared() {
    return [](ExecutorRun& run) -> StatementOutcome {
        throw ENotSupportedException(NotBuiltMessage(run.CurrentCommand));
    };
}

// The command chain, read from the command rows of the statement table.
struct CommandChain {
    std::vector<Text> names;  // in comparison order
    // One slot a row of the table; null outside the chain. A row that
    // shares the next row's handler holds the same slot.
    std::vector<std::shared_ptr<StatementHandler>> slots;

    CommandChain() {
        const std::span<const StatementRow> rows = StatementTable();
        slots.resize(rows.size());
        // From the end, so that a row that shares the next row's handler
        // finds it made.
        for (size_t i = rows.size(); i-- > 0;) {
            const StatementRow& row = rows[i];
            if (row.role != StatementRole::Command) continue;
            if (row.Has(kSharesNext)) {
                slots[i] = slots[i + 1];
                if (rows[i + 1].handler == nullptr) *slots[i] = NotBuiltShared();
            } else if (row.handler != nullptr) {
                slots[i] = std::make_shared<StatementHandler>(row.handler);
            } else {
                slots[i] = std::make_shared<StatementHandler>(NotBuilt(row.name));
            }
        }
        for (const StatementRow& row : rows)
            if (row.role == StatementRole::Command) names.emplace_back(row.name);
    }
};

CommandChain& Chain() {
    static CommandChain chain;
    return chain;
}

// The chain slot of `row`, null outside the chain.
StatementHandler* SlotOf(const StatementRow& row) {
    return Chain().slots[static_cast<size_t>(&row - StatementTable().data())].get();
}

StatementHandler* Slot(TextView command) {
    const StatementRow* row = FindStatement(command);
    return row == nullptr ? nullptr : SlotOf(*row);
}

}  // namespace

bool IsPluginCommand(TextView command) {
    const TStringList& plugins = Script().PluginCommandNames;
    for (int i = 0; i < plugins.Count(); ++i)
        if (TextEqual(plugins[i], command, true)) return true;
    return false;
}

StatementOutcome DispatchStatement(ExecutorRun& run) {
    const Text& command = run.CurrentCommand;
    const StatementLookups::Dispatch facts = Lookups(run).DispatchOf(run, run.StatementIndex, command);
    if (facts.plugin) return RunPluginStatement(run);
    // A name that runs nothing ("Label", a name only the script check
    // knows, an editor-only statement, an unknown name) does nothing.
    const StatementRow* row = facts.row;
    if (row == nullptr) return StatementOutcome::Next;
    switch (row->role) {
    case StatementRole::ControlFlow:
        return row->handler(run);
    case StatementRole::Command:
        return (*SlotOf(*row))(run);
    case StatementRole::CheckOnly:
        break;
    }
    return StatementOutcome::Next;
}

bool LeavesSystemAlone(TextView command) {
    if (IsPluginCommand(command)) return false;
    const StatementRow* row = FindStatement(command);
    return row == nullptr || row->Has(kSystemNeutral);
}

bool LeavesSystemAlone(const ExecutorRun& run) {
    const StatementLookups::Dispatch facts = Lookups(run).DispatchOf(run, run.StatementIndex, run.CurrentCommand);
    return !facts.plugin && (facts.row == nullptr || facts.row->Has(kSystemNeutral));
}

const std::vector<Text>& CommandChainNames() { return Chain().names; }

const StatementHandler* FindCommandHandler(TextView command) { return Slot(command); }

ScopedStatementHandler::ScopedStatementHandler(TextView command, StatementHandler handler) : slot_(Slot(command)) {
    if (slot_ == nullptr)
        throw EArgumentException(u"\"" + Text(command) + u"\" is not a command of the command chain");
    saved_ = std::move(*slot_);
    *slot_ = std::move(handler);
}

ScopedStatementHandler::~ScopedStatementHandler() { *slot_ = std::move(saved_); }

}  // namespace qiv
