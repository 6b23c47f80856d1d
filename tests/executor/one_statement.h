// One statement of a script, ready for DispatchStatement: its command, its
// GUID and its parameter block in the run's parameter lists.
#pragma once

#include <initializer_list>
#include <vector>

#include "core/string_list.h"
#include "executor/executor_run.h"

namespace qiv::test {

struct OneStatement {
    TStringList commands;
    TStringList guids;
    TStringList flags;
    TStringList mediaFolders;
    TStringList block;
    std::vector<const TStringList*> lists;
    ExecutorRun run{ScriptStatements{commands, guids, flags, mediaFolders, lists}};

    OneStatement(const Text& command, std::initializer_list<Text> params,
                 const Text& guid = u"{0A1B2C3D-0000-4000-8000-000000000001}") {
        commands.Add(command);
        guids.Add(guid);
        block.Add(guid);
        for (const Text& p : params) block.Add(p);
        lists.push_back(&block);
        run.StatementIndex = 1;
        run.CurrentCommand = command;
    }
};

}  // namespace qiv::test
